// Linear gradient fill: overwrites bytes 0, 1 and 2 of every pixel with a
// two-colour gradient between two points; byte 3 keeps its value.
//
// Colours are 0x00BBGGRR (red in bits 0-7, green 8-15, blue 16-23; bits
// 24-31 ignored). The pixel in column x, row y stands for the point (x, y).
// Real arithmetic is extended precision (imageops/extended.h).
//
//   dx = x1 − x0, dy = y1 − y0         integers (formed in 64 bits), as doubles
//   g  = dx·dx + dy·dy                  extended, stored as double
//   t  = 0 if g = 0; otherwise
//        N = (x − x0)·dx + (y − y0)·dy  extended, stored as double
//        t = N / g                      extended, stored as double
//   t ≤ 0: start colour; t ≥ 1: end colour;
//   else each channel = trunc(s + (e − s)·t), s and e that channel's values.
//
// Any 32-bit coordinates are accepted, inside or outside the image.
//
// Speed-up: when every N of the image is an integer below 2^53 (all but
// astronomically distant points), the colour is a monotone step function
// of the integer N. Its steps are found with the formula itself, and each
// row is filled run by run as N moves along it by dx a pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "imageops/image.h"

namespace imageops {

using Colour = std::uint32_t;

void FillGradient(Image& image, int x0, int y0, int x1, int y1, Colour start, Colour end);

// The gradient of a width × height picture a row segment at a time, for
// work that goes down a picture in bands (what FillGradient writes there).
class GradientRows {
 public:
  GradientRows(int width, int height, int x0, int y0, int x1, int y1, Colour start, Colour end);
  ~GradientRows();
  GradientRows(const GradientRows&) = delete;
  GradientRows& operator=(const GradientRows&) = delete;

  // Calls run(x, n, colour) for columns [xa, xb) of row y, left to right,
  // in runs of pixels of one colour (the word 0x00RRGGBB, byte 0 blue).
  using RunFn = std::function<void(int x, int n, std::uint32_t colour)>;
  void ForEachRun(int y, int xa, int xb, const RunFn& run) const;
  // Bytes 0..2 of pixels [xa, xb) of row y, pixel x at row + 4x; byte 3
  // kept.
  void FillRow(std::uint8_t* row, int y, int xa, int xb) const;

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

namespace formula {
// The colour of one point (0x00RRGGBB word order as stored: byte 0 blue),
// computed exactly as stated.
std::uint32_t GradientPixel(int x, int y, int x0, int y0, int x1, int y1, Colour start, Colour end);
}  // namespace formula

}  // namespace imageops
