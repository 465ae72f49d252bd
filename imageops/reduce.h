// Reduction of a 32-bit picture to a smaller size by area averaging, for
// showing a picture smaller than it is.
//
// Each target pixel (x, y) of a tw × th target covers the source area
// [x·sw/tw, (x+1)·sw/tw) × [y·sh/th, (y+1)·sh/th) of the sw × sh source; its
// value, for each of the four bytes of a pixel alike, is the mean of the
// source pixels there, each weighted by the part of it the area covers.
//
// In integers: the weights along each side are in 1/16384, rounded from the
// running sum of the covered parts so that a target pixel's weights add up to
// exactly 16384; the column sums V = Σ wy·byte are kept as (V + 64) >> 7
// (0..32640), and the result is (Σ wx·that + 2^20) >> 21. A uniform area
// gives its own value and every result lies within 1 of the exact mean.
// Requires 1 ≤ tw ≤ sw and 1 ≤ th ≤ sh.
//
// Speed-up: rows of the target are shared by the cores; each makes its
// column sums for one target row at a time, two source rows per step, and
// sums them along the row two source pixels per step (SSE2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace imageops {

// 32-bit pixels owned elsewhere: `height` rows of `width` pixels, `stride`
// bytes from the start of one row to the next.
struct PixelRows {
  const std::uint8_t* bits = nullptr;
  std::size_t stride = 0;
  int width = 0;
  int height = 0;
};

struct MutablePixelRows {
  std::uint8_t* bits = nullptr;
  std::size_t stride = 0;
  int width = 0;
  int height = 0;
};

// False (and nothing written) when the target is empty or larger than the
// source on either side.
bool ReduceArea(const PixelRows& source, const MutablePixelRows& target);

// The same, one target pixel at a time, exactly as stated above; for
// checking the fast path.
bool ReduceAreaPlain(const PixelRows& source, const MutablePixelRows& target);

// ReduceArea a target row at a time, for work that writes the source's rows
// itself and reduces them while they are still in the cache. Whatever order
// and threads the rows are made in, the result is ReduceArea's.
class AreaReduction {
 public:
  // Working memory of one thread.
  struct Scratch {
    std::vector<std::int16_t> columns;
    std::vector<const std::uint8_t*> rows;
  };

  // Requires what ReduceArea checks: 1 ≤ tw ≤ sw and 1 ≤ th ≤ sh.
  static bool Possible(const PixelRows& source, const MutablePixelRows& target);
  AreaReduction(const PixelRows& source, const MutablePixelRows& target);
  ~AreaReduction();

  int TargetRows() const;
  // The source rows a target row reads are consecutive and move down with
  // the target row: EndRow(y) is one past the last that row y reads, and
  // FirstRowFrom(row) the first target row that reads none above `row`.
  int EndRow(int y) const;
  int FirstRowFrom(int row) const;
  // Writes target row y.
  void MakeRow(int y, Scratch& scratch) const;

 private:
  struct Maker;
  std::unique_ptr<const Maker> maker_;
};

}  // namespace imageops
