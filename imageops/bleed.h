// The bleed filter: one pass of a 3 × 3 weighted average over one image,
// imitating the smearing of lossy encoding.
//
// Algorithm:
//   strength above 1 counts as 1; centre weight c = trunc(8 ÷ strength); the
//   other eight weights are 1 (BleedKernel with its centre replaced).
//   Each output pixel's bytes 0, 1 and 2 are the weighted sums of that byte
//   over the neighbours inside the image, divided by the sum of their weights
//   (integer division, rounded down). Every output pixel is computed from the
//   unfiltered image. Byte 3 of every pixel keeps the image's own value.
//   BleedStrengths: weak 0.3f (c = 26), normal 0.5 (16), strong 1.0 (8).
//   A strength that is not above 0, or so small that 8 ÷ strength leaves the
//   int range, has no centre weight: BleedCentreWeight raises
//   std::domain_error.
//
// The filter computes a range of rows at a time, so that a caller can let
// other work run between the ranges (the job that runs it in the program,
// with its progress, is document/jobs.h).
//
// Speed-up: column sums of three rows, then row sums of three columns, all
// in exact integers; the rows of a range are shared by the cores.
#pragma once

#include <cstdint>
#include <memory>

#include "imageops/image.h"
#include "imageops/rows.h"

namespace imageops {

extern const double BleedStrengths[3];
extern const int BleedKernel[9];

// The centre weight for a strength: trunc(8 ÷ min(strength, 1)).
int BleedCentreWeight(double strength);

// The filter from one image into another, a range of rows at a time. Its
// instruction-set path is chosen when it is made.
class BleedRows {
 public:
  // Reads `in` and writes `out` (same size, distinct images) with the centre
  // weight `centre` (BleedCentreWeight).
  BleedRows(const Image& in, Image& out, int centre);
  ~BleedRows();
  BleedRows(const BleedRows&) = delete;
  BleedRows& operator=(const BleedRows&) = delete;

  // Writes output rows [y0, y1), in any order.
  void ComputeRows(int y0, int y1);

 private:
  class Pass;
  std::unique_ptr<Pass> pass_;
};

// The filter a row segment at a time, for work that goes down a picture in
// bands: each call reads rows y − 1 .. y + 1 of `in` (wherever they are
// kept) and nothing else. One object serves one thread.
class BleedSegments {
 public:
  BleedSegments(const PictureRows& in, int centre);
  ~BleedSegments();
  BleedSegments(const BleedSegments&) = delete;
  BleedSegments& operator=(const BleedSegments&) = delete;

  // Columns [x0, x1) of output row y into `out`, pixel x at out + 4x:
  // what BleedRows writes there (0 ≤ x0 < x1 ≤ width).
  void Row(int y, int x0, int x1, std::uint8_t* out);

 private:
  class Pass;
  std::unique_ptr<Pass> pass_;
};

}  // namespace imageops
