// Rows of a picture wherever they are kept: a whole image, or a ring of a
// few rows that a picture goes through a band at a time (a decoder writes
// rows into it, a render reads them, and rows no longer read are written
// over).
#pragma once

#include <cstddef>
#include <cstdint>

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
};

// A width × height picture's rows.
struct PictureRows {
  int width = 0, height = 0;
  RowRing rows{};
  std::uint8_t* Row(int y) const { return rows.Row(y); }
  // Whether every row has a slot of its own.
  bool Whole() const { return rows.count >= height; }
  // An image's rows (which it keeps; the image is only read through a
  // const one).
  static PictureRows Of(const Image& image) {
    return {image.Width(),
            image.Height(),
            {const_cast<std::uint8_t*>(image.Bits()), image.Stride(), image.Height() > 0 ? image.Height() : 1}};
  }
};

}  // namespace imageops
