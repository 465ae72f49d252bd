// Plain, direct implementations of the image operations, written from their
// definitions without any speed-up: per-channel formulas evaluated at every
// pixel and window sums formed pixel by pixel. The tests hold the fast
// kernels to these, and the benchmark times the direct box blur.
#pragma once

#include <cstdint>

#include "imageops/image.h"

namespace oracle {

using imageops::Image;

double Fraction(int percent);
int Luminance(int b, int g, int r);
int Level(int i, int low, int high);
int Mix(int t, int l, int percent);
int Multiply(int t, int l);
int Screen(int t, int l, int percent);
int Lighten(int t, int l);
int Add(int t, int l, int percent);
int LinearBurn(int t, int l, int percent);

// Whole-image versions: bytes 0..2 of target's top-left layer-sized region.
void MakeLuminance(Image& target, const Image& source);
void ApplyLevels(Image& image, int low, int high);
enum class Blend { Mix, Multiply, Screen, Lighten, Add, LinearBurn };
void ApplyBlend(Blend blend, Image& target, const Image& layer, int percent);

// Gradient colour of pixel (x, y) as the word 0x00RRGGBB (byte 0 blue).
std::uint32_t Gradient(int x, int y, int x0, int y0, int x1, int y1, std::uint32_t start, std::uint32_t end);
void FillGradient(Image& image, int x0, int y0, int x1, int y1, std::uint32_t start, std::uint32_t end);

// One pass of the direct-sum box average (radius capped at 10; a negative
// radius acts as 0); byte 3 kept.
Image BoxBlurPass(const Image& in, int radius);
// Both passes.
Image BoxBlur(const Image& in, int radius);
// The 3 × 3 weighted bleed at a strength; byte 3 kept.
Image Bleed(const Image& in, double strength);

}  // namespace oracle
