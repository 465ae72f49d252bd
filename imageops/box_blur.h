// The box blur: two passes of a square averaging window over one image.
//
// Algorithm (per pass):
//   R = min(radius, 10), and 0 for a negative radius; window side S = 2R + 1.
//   Each output pixel's bytes 0, 1 and 2 are the sums of that byte over the
//   pixels of the window centred on it that lie inside the image, divided by
//   the number of those pixels (integer division, rounded down). Pass 1 reads
//   what pass 0 wrote, so the result is the box average applied twice. Byte
//   3 of every pixel keeps the image's own value.
//
// The kernel computes a pass a range of rows at a time, so that a caller can
// let other work run between the ranges (the job that runs it in the
// program, with its progress and supersession, is document/jobs.h).
//
// Speed-up: each pass is computed with exact running sums (column sums over
// the valid rows, moved down a row at a time, and window sums along the row
// as differences of their prefix sums; the divisor is valid columns × valid
// rows), so its cost does not grow with the radius. The rows of a range are
// computed one column stripe per core.
#pragma once

#include <memory>

#include "imageops/image.h"

namespace imageops {

// The radius R a blur of `radius` works with: 0 below 0, 10 above 10.
int EffectiveRadius(int radius);

// One pass of the blur, a range of rows at a time. Its instruction-set path
// and working memory are chosen when it is made and kept from pass to pass.
class BoxBlurRows {
 public:
  // For images of width × height; `radius` as EffectiveRadius gives it, at
  // least 1 (with R = 0 a pass changes nothing).
  BoxBlurRows(int width, int height, int radius);
  ~BoxBlurRows();
  BoxBlurRows(const BoxBlurRows&) = delete;
  BoxBlurRows& operator=(const BoxBlurRows&) = delete;

  // Starts a pass that reads `in` and writes `out` (the kernel's size,
  // distinct images).
  void Start(const Image& in, Image& out);
  // Writes output rows [y0, y1) of the pass; the calls of a pass go down
  // the image without gaps from row 0.
  void ComputeRows(int y0, int y1);

 private:
  class Pass;
  std::unique_ptr<Pass> pass_;
};

// One pass on its own: `out` receives the box average of `in` (same size)
// with byte 3 taken from `in`.
void BoxBlurPass(const Image& in, Image& out, int radius);

}  // namespace imageops
