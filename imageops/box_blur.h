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

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imageops/image.h"
#include "imageops/rows.h"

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

// One pass of the blur over the output columns [x0, x1) of a width × height
// picture, a row at a time down the picture, for work that keeps only the
// rows it needs (a band of rows going down the picture). Its
// instruction-set path is chosen when it is made.
class BoxBlurStream {
 public:
  // `radius` as EffectiveRadius gives it, at least 1; 0 ≤ x0 < x1 ≤ width.
  BoxBlurStream(int width, int height, int radius, int x0, int x1);
  ~BoxBlurStream();
  BoxBlurStream(const BoxBlurStream&) = delete;
  BoxBlurStream& operator=(const BoxBlurStream&) = delete;

  // The input columns a row reads: [ReadBegin(), ReadEnd()), which holds
  // [x0 − R, x1 + R) within the picture. Their pixels in the input rows
  // must be the pass's input there; the stream reads no other column.
  int ReadBegin() const;
  int ReadEnd() const;

  // Writes columns [x0, x1) of output row y into out.Row(y): bytes 0..2 the
  // box average of the input, byte 3 that of in.Row(y). It reads input rows
  // y + R and y − R − 1 (where inside the picture), y itself, and at row 0
  // rows [0, R). The rows go down from 0 without gaps; row 0 starts the
  // pass again.
  void Row(int y, const RowRing& in, const RowRing& out);
  // Rows [y0, y1), as Row for each in turn (rows y0 − R − 1 … y1 − 1 + R
  // of the input within the picture, so as many as y1 − y0 + 2R + 1, are
  // all read at the call); it may compute them two at a time.
  void Rows(int y0, int y1, const RowRing& in, const RowRing& out);

 private:
  class Stream;
  std::unique_ptr<Stream> stream_;
};

// One pass on its own: `out` receives the box average of `in` (same size)
// with byte 3 taken from `in`.
void BoxBlurPass(const Image& in, Image& out, int radius);

}  // namespace imageops
