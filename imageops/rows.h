// Rows of a picture wherever they are kept: a whole image, or a ring of a
// few rows that a picture goes through a band at a time (a decoder writes
// rows into it, a render reads them, and rows no longer read are written
// over).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imageops/image.h"

namespace imageops {

// Rows of a picture kept in `count` slots, row y in slot y % count (a whole
// image is its own ring of `height` slots). Pixel x of a row is at Row(y) +
// 4x, whatever columns the ring's user fills.
struct RowRing {
  std::uint8_t* data;
  std::size_t stride;  // bytes from one slot to the next
  int count;
  std::uint8_t* Row(int y) const { return data + stride * static_cast<std::size_t>(y % count); }
  // An image's rows as a ring of its height (which it keeps; the image is
  // only read through a const one).
  static RowRing Of(const Image& image) {
    return {const_cast<std::uint8_t*>(image.Bits()), image.Stride(), std::max(image.Height(), 1)};
  }
};

// A width × height picture's rows.
struct PictureRows {
  int width = 0, height = 0;
  RowRing rows{};
  std::uint8_t* Row(int y) const { return rows.Row(y); }
  // Whether every row has a slot of its own.
  bool Whole() const { return rows.count >= height; }
  // Columns [x0, x1) of row y into `out`, pixel x at out + 4x.
  void CopySegment(int y, int x0, int x1, std::uint8_t* out) const {
    std::memcpy(out + static_cast<std::size_t>(x0) * 4, Row(y) + static_cast<std::size_t>(x0) * 4,
                static_cast<std::size_t>(x1 - x0) * 4);
  }
  // An image's rows.
  static PictureRows Of(const Image& image) { return {image.Width(), image.Height(), RowRing::Of(image)}; }
};

}  // namespace imageops
