// Per-pixel operations from which the effects are built.
//
// Each operation changes a target image in place, touching only bytes 0, 1 and
// 2 (blue, green, red) of each pixel; byte 3 is neither read nor written. In
// the two-image operations the width and height come from the second image
// and the target must be at least as large; only its top-left region of that
// size changes. Nothing is allocated per pixel, and nothing is kept from
// call to call but MakeLuminance's tables, which are built once per process.
//
// Notation: t is the target's channel, l the second image's channel of the
// same byte, f the fraction of a percent. Real arithmetic is extended
// precision (imageops/extended.h); trunc is truncation toward zero.
//
// Fraction of a percent p (any int): f = double(p × h), h the extended value
// nearest to 0.01; then held to 0 ≤ f ≤ 1. For p in 0..100, f is the double
// nearest to p/100.
//
//   MakeLuminance  all of bytes 0..2 = trunc(((b^E1·wB + g^E1·wG) + r^E1·wR)^E2)
//                  b, g, r bytes 0, 1, 2 of the source; powers by std::pow in
//                  double; each product and the sum stored as double;
//                  E1 = double(2.2f), E2 = double(0.45454545f),
//                  wB = 0.222015f, wG = 0.706655f, wR = 0.07133f. Range 0..254.
//   ApplyLevels    channel = table[channel]: 0 below low; for low ≤ i < high
//                  trunc((i − low) × scale), scale = double(255 / (high − low));
//                  255 from high on. With low ≥ high: 0 below low, else 255.
//   BlendMix       trunc(t + (l − t)·f)
//   BlendMultiply  t·l / 255 in integers (rounded down)
//   BlendScreen    trunc(255 − ((255 − l·f)·(255 − t))·K), K the extended
//                  value nearest to 1/255; every step rounded to extended
//   BlendLighten   max(t, l)
//   BlendAdd       min(255, trunc(t + l·f))
//   BlendLinearBurn max(0, trunc(((t + l) + (255 − l)·f) − 255))
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "imageops/byte_line.h"
#include "imageops/image.h"

namespace imageops {

void MakeLuminance(Image& target, const Image& source);
// MakeLuminance, and the source's pixels copied into each of `copies`
// (images of the source's size, none of them the source or the target), in
// one pass: each band of rows is read from memory once, copied while it is
// in the cache, then measured.
void MakeLuminanceAndCopies(Image& target, const Image& source, std::span<Image* const> copies);
void ApplyLevels(Image& image, int low, int high);
// `target` (of `from`'s size, or `from` itself) becomes `from` through
// ApplyLevels, then, when `times` (of the same size) is given, BlendMultiply
// by it: the copy, the levels and the multiply of each row done while it is
// in the cache.
void ApplyLevelsFrom(Image& target, const Image& from, int low, int high, const Image* times = nullptr);
void BlendMix(Image& target, const Image& layer, int percent);
void BlendMultiply(Image& target, const Image& layer);
void BlendScreen(Image& target, const Image& layer, int percent);
void BlendLighten(Image& target, const Image& layer);
void BlendAdd(Image& target, const Image& layer, int percent);
void BlendLinearBurn(Image& target, const Image& layer, int percent);

// One of the blends above made ready for rows: whatever it needs for its
// percent (a table) is made once, and Apply gives each pixel of a row what
// the image operation gives it. `pixels` is the size of the images it will
// be used on (small ones are blended without a table). For work that runs
// several blends over the same rows while they are in the cache.
class PairTable;
struct ByteTables;
struct ByteLines;

class RowBlend {
 public:
  enum class Kind { kMix, kMultiply, kScreen, kLighten, kAdd, kLinearBurn };
  RowBlend(Kind kind, int percent, long long pixels);
  ~RowBlend();
  RowBlend(const RowBlend&) = default;
  RowBlend& operator=(const RowBlend&) = default;

  // Blends `width` pixels of the layer's row onto the target's row.
  void Apply(std::uint32_t* target, const std::uint32_t* layer, int width) const { row_(*this, target, layer, width); }
  // Blends the same layer pixel onto each of `n` target pixels: what Apply
  // gives with a layer row of n copies of it. Add and linear burn (with
  // their tables) add or take away the same amount from every pixel, and
  // return at once where it is 0; mix and screen work as Apply with a layer
  // held in a register; the others go through Apply a piece at a time.
  void ApplyConstant(std::uint32_t* target, std::uint32_t layer_pixel, int n) const {
    constant_(*this, target, layer_pixel, n);
  }

 private:
  // How Apply works, chosen when the blend is made (with the instruction
  // level then in force): the formula on every channel, the pair table
  // (with gathers at AVX2 and AVX-512), the byte tables (AVX-512 VBMI),
  // the byte tables worked out as lines with SSE2 or AVX2 arithmetic where
  // they are lines (add, linear burn and mix at any percent; screen at 100 %
  // with AVX2), or for multiply and lighten plain or AVX-512 arithmetic.
  struct Rows;
  using RowFn = void (*)(const RowBlend& blend, std::uint32_t* target, const std::uint32_t* layer, int width);
  using ConstantFn = void (*)(const RowBlend& blend, std::uint32_t* target, std::uint32_t layer_pixel, int n);
  Kind kind_;
  RowFn row_ = nullptr;
  ConstantFn constant_ = nullptr;
  double f_ = 0.0;
  std::shared_ptr<const PairTable> table_;
  std::shared_ptr<const ByteTables> bytes_;
  std::shared_ptr<const ByteLines> lines_;
};

// MakeLuminance a row at a time: bytes 0..2 of to[x] become the luminance
// of from[x], byte 3 of to[x] is kept, for x in [0, n). `pixels` is the size
// of the pictures it will be used on (small ones are measured with the
// formula, without the tables). Made with a levels window, the luminance
// goes on through the levels table of ApplyLevels(low, high): what
// RowLevels(low, high) gives after it, in the same pass.
class RowLuminance {
 public:
  explicit RowLuminance(long long pixels);
  RowLuminance(long long pixels, int low, int high);
  void Apply(std::uint32_t* to, const std::uint32_t* from, int n) const { row_(*this, to, from, n); }

 private:
  // How Apply works, chosen when made: the formula, or the tables with the
  // buffer spread by SSE2 or AVX2. The tables' paths look up the bins
  // `bins_` (LuminanceTables' own, or with a levels window a copy of them
  // with each luminance through the levels table, held by `own_bins_`) and
  // take the luminance they measure, as the formula's path does, through
  // `levels_`.
  struct Paths;
  void (*row_)(const RowLuminance& luminance, std::uint32_t* to, const std::uint32_t* from, int n);
  const std::uint16_t* bins_ = nullptr;
  std::shared_ptr<const std::uint16_t[]> own_bins_;
  std::uint8_t levels_[256];
};

// ApplyLevels a row at a time: bytes 0..2 of p[x] through the levels table
// of the window, for x in [0, n).
class RowLevels {
 public:
  RowLevels(int low, int high);
  void Apply(std::uint32_t* p, int n) const;

 private:
  // How Apply works, chosen when made: the table looked up a byte at a
  // time, with AVX-512 VBMI permutes, or with SSE2 or AVX2 arithmetic on the
  // table as a line where it is one: entry i is the line at 0 (which is 0)
  // below ramp_from_, the line at i − ramp_from_ up to ramp_last_, and 255
  // after it (checked for all 256 entries when made).
  struct Paths;
  std::uint8_t bytes_[256];
  ByteLine ramp_;
  int ramp_from_ = 0;
  int ramp_last_ = 255;
  int (*look_up_)(const RowLevels& levels, std::uint32_t* p, int n);
};

// to[x] = from[x] with byte 3 set to 0xFF, for x in [0, n): an opaque copy
// of 32-bit pixels (`to` may be `from`).
void CopyOpaque(std::uint32_t* to, const std::uint32_t* from, int n);

// Applies a row blend to every row of the layer's size, in parallel.
void BlendRows(Image& target, const Image& layer, const RowBlend& blend);

// The single-channel formulas above, exactly as stated. The image operations
// are built on these; they are exposed so that the tables and fast paths can
// be checked against them.
namespace formula {

double PercentFraction(int percent);
int Mix(int t, int l, double f);
int Multiply(int t, int l);
int Screen(int t, int l, double f);
int Lighten(int t, int l);
int Add(int t, int l, double f);
int LinearBurn(int t, int l, double f);
// The 256-entry levels table.
void LevelsTable(int low, int high, int table[256]);
// Luminance of one pixel from its bytes 0, 1 and 2.
int Luminance(int b, int g, int r);

}  // namespace formula

}  // namespace imageops
