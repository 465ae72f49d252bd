#include "imageops/pixel_ops.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "imageops/byte_line.h"
#include "imageops/extended.h"
#include "imageops/parallel.h"
#include "imageops/simd.h"

namespace imageops {

// ---------------------------------------------------------------------------
// The formulas, one channel at a time, exactly as stated in the header.
// ---------------------------------------------------------------------------
namespace {

const Extended kH = 1.0L / 100.0L;  // nearest extended to 0.01
const Extended kK = 1.0L / 255.0L;  // nearest extended to 1/255
const Extended k255 = static_cast<Extended>(255.0f);

const double kE1 = static_cast<double>(2.2f);
const double kE2 = static_cast<double>(0.45454545f);
const Extended kWB = static_cast<Extended>(0.222015f);
const Extended kWG = static_cast<Extended>(0.706655f);
const Extended kWR = static_cast<Extended>(0.07133f);

// The three steps of the luminance: a byte's weighted power, their sum, and
// the luminance of a sum.
double WeightedPower(int v, Extended weight) {
  return static_cast<double>(static_cast<Extended>(std::pow(static_cast<double>(v), kE1)) * weight);
}
double LuminanceSum(double a, double b, double c) { return static_cast<double>((static_cast<Extended>(a) + b) + c); }
int LuminanceOfSum(double s) { return Trunc(std::pow(s, kE2)); }

}  // namespace

namespace formula {

double PercentFraction(int percent) {
  double f = static_cast<double>(static_cast<Extended>(percent) * kH);
  if (f < 0.0) return 0.0;
  if (f > 1.0) return 1.0;
  return f;
}

int Mix(int t, int l, double f) {
  Extended value = static_cast<Extended>(t) + static_cast<Extended>(l - t) * f;
  return Trunc(value);
}

int Multiply(int t, int l) { return t * l / 255; }

int Screen(int t, int l, double f) {
  Extended a = k255 - static_cast<Extended>(l) * f;
  Extended b = a * static_cast<Extended>(255 - t);
  Extended c = b * kK;
  Extended value = k255 - c;
  return Trunc(value);
}

int Lighten(int t, int l) { return t > l ? t : l; }

int Add(int t, int l, double f) {
  Extended value = static_cast<Extended>(t) + static_cast<Extended>(l) * f;
  int v = Trunc(value);
  return v > 255 ? 255 : v;
}

int LinearBurn(int t, int l, double f) {
  Extended sum = static_cast<Extended>(t + l);
  Extended value = (sum + static_cast<Extended>(255 - l) * f) - k255;
  int v = Trunc(value);
  return v < 0 ? 0 : v;
}

void LevelsTable(int low, int high, int table[256]) {
  bool ramp = low < high;
  double scale = 0.0;
  if (ramp) {
    scale = static_cast<double>(k255 / static_cast<Extended>(static_cast<long long>(high) - low));
  }
  for (int i = 0; i < 256; ++i) {
    if (i < low) {
      table[i] = 0;
    } else if (ramp && i < high) {
      table[i] = Trunc(static_cast<Extended>(static_cast<long long>(i) - low) * scale);
    } else {
      table[i] = 255;
    }
  }
}

int Luminance(int b, int g, int r) {
  return LuminanceOfSum(LuminanceSum(WeightedPower(b, kWB), WeightedPower(g, kWG), WeightedPower(r, kWR)));
}

}  // namespace formula

// ---------------------------------------------------------------------------
// Speed-ups. Every path below gives the bytes the formulas give.
// ---------------------------------------------------------------------------
namespace {

constexpr std::uint32_t kColourMask = 0x00FFFFFFu;

// Rows per parallel task: enough pixels that a task outweighs its hand-off.
int RowGrain(int width) { return std::max(1, 32768 / std::max(width, 1)); }

}  // namespace

// A blend t, l → value tabulated for all 65536 pairs with its own formula.
class PairTable {
 public:
  template <typename ChannelFn>
  explicit PairTable(ChannelFn fn) : table_(65536 + 4) {
    ParallelRanges(256, 16, [&](int t0, int t1) {
      for (int t = t0; t < t1; ++t)
        for (int l = 0; l < 256; ++l) table_[t * 256 + l] = static_cast<std::uint8_t>(fn(t, l));
    });
  }
  const std::uint8_t* Data() const { return table_.data(); }

 private:
  std::vector<std::uint8_t> table_;
};

namespace {

// Looks up bytes 0..2 of n target pixels, paired with the layer's, in a
// 65536-entry table (index t × 256 + l) with AVX2 gathers, eight pixels at a
// time. The table has four bytes of padding: a gather reads a dword.
IMAGEOPS_TARGET_AVX2
int TableRowAvx2(std::uint32_t* t, const std::uint32_t* l, int n, const std::uint8_t* table) {
  const __m256i ff = _mm256_set1_epi32(0xFF), ff00 = _mm256_set1_epi32(0xFF00);
  const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const int* base = reinterpret_cast<const int*>(table);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x));
    const __m256i lv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + x));
    const __m256i i0 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(tv, 8), ff00), _mm256_and_si256(lv, ff));
    const __m256i i1 = _mm256_or_si256(_mm256_and_si256(tv, ff00), _mm256_and_si256(_mm256_srli_epi32(lv, 8), ff));
    const __m256i i2 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(tv, 8), ff00),
                                       _mm256_and_si256(_mm256_srli_epi32(lv, 16), ff));
    const __m256i v0 = _mm256_and_si256(_mm256_i32gather_epi32(base, i0, 1), ff);
    const __m256i v1 = _mm256_and_si256(_mm256_i32gather_epi32(base, i1, 1), ff);
    const __m256i v2 = _mm256_and_si256(_mm256_i32gather_epi32(base, i2, 1), ff);
    const __m256i result = _mm256_or_si256(_mm256_or_si256(v0, _mm256_slli_epi32(v1, 8)),
                                           _mm256_or_si256(_mm256_slli_epi32(v2, 16), _mm256_and_si256(tv, top)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + x), result);
  }
  return x;  // pixels done
}

// The same with AVX-512 gathers, sixteen pixels at a time. (GCC 12 takes
// the undefined start values inside its own AVX-512 shift and gather
// intrinsics for uninitialised uses.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
IMAGEOPS_TARGET_AVX512
int TableRowAvx512(std::uint32_t* t, const std::uint32_t* l, int n, const std::uint8_t* table) {
  const __m512i ff = _mm512_set1_epi32(0xFF), ff00 = _mm512_set1_epi32(0xFF00);
  const __m512i top = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i tv = _mm512_loadu_si512(t + x);
    const __m512i lv = _mm512_loadu_si512(l + x);
    const __m512i i0 = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi32(tv, 8), ff00), _mm512_and_si512(lv, ff));
    const __m512i i1 = _mm512_or_si512(_mm512_and_si512(tv, ff00), _mm512_and_si512(_mm512_srli_epi32(lv, 8), ff));
    const __m512i i2 = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(tv, 8), ff00),
                                       _mm512_and_si512(_mm512_srli_epi32(lv, 16), ff));
    const __m512i v0 = _mm512_and_si512(_mm512_i32gather_epi32(i0, table, 1), ff);
    const __m512i v1 = _mm512_and_si512(_mm512_i32gather_epi32(i1, table, 1), ff);
    const __m512i v2 = _mm512_and_si512(_mm512_i32gather_epi32(i2, table, 1), ff);
    const __m512i result = _mm512_or_si512(_mm512_or_si512(v0, _mm512_slli_epi32(v1, 8)),
                                           _mm512_or_si512(_mm512_slli_epi32(v2, 16), _mm512_and_si512(tv, top)));
    _mm512_storeu_si512(t + x, result);
  }
  return x;
}
#pragma GCC diagnostic pop

// A path that looks up pixels in the pair table with gathers; returns the
// pixels done.
using GatherFn = int (*)(std::uint32_t* t, const std::uint32_t* l, int n, const std::uint8_t* table);

int NoGather(std::uint32_t*, const std::uint32_t*, int, const std::uint8_t*) { return 0; }

// A row through the pair table: as many pixels as kGather does, then the
// others one at a time.
template <GatherFn kGather>
void TableRow(std::uint32_t* t, const std::uint32_t* l, int width, const std::uint8_t* data) {
  const int done = kGather(t, l, width, data);
  for (int x = done; x < width; ++x) {
    const std::uint32_t tw = t[x], lw = l[x];
    const std::uint32_t b = data[(tw & 0xFF) << 8 | (lw & 0xFF)];
    const std::uint32_t g = data[(tw & 0xFF00) | (lw >> 8 & 0xFF)];
    const std::uint32_t r = data[(tw >> 8 & 0xFF00) | (lw >> 16 & 0xFF)];
    t[x] = (tw & 0xFF000000u) | b | g << 8 | r << 16;
  }
}

// The formula on every channel, for rows of images too small to be worth a
// table.
template <typename ChannelFn>
void ChannelRow(std::uint32_t* t, const std::uint32_t* l, int width, ChannelFn fn) {
  // Whole-word loads and stores: byte stores would make the compiler
  // reload everything they might alias.
  for (int x = 0; x < width; ++x) {
    const std::uint32_t tw = t[x], lw = l[x];
    const std::uint32_t b = fn(static_cast<int>(tw & 0xFF), static_cast<int>(lw & 0xFF));
    const std::uint32_t g = fn(static_cast<int>(tw >> 8 & 0xFF), static_cast<int>(lw >> 8 & 0xFF));
    const std::uint32_t r = fn(static_cast<int>(tw >> 16 & 0xFF), static_cast<int>(lw >> 16 & 0xFF));
    t[x] = (tw & 0xFF000000u) | b | g << 8 | r << 16;
  }
}

// Applies a byte-parallel operation to whole pixels with SSE2, then restores
// byte 3 of each target pixel.
template <typename VectorFn, typename ScalarFn>
void WordsRow(std::uint32_t* target, const std::uint32_t* layer, int width, VectorFn vfn, ScalarFn sfn) {
  auto* t = reinterpret_cast<std::uint8_t*>(target);
  const auto* l = reinterpret_cast<const std::uint8_t*>(layer);
  const __m128i colour = _mm_set1_epi32(static_cast<int>(kColourMask));
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x * 4));
    __m128i lv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + x * 4));
    __m128i r = vfn(tv, lv);
    r = _mm_or_si128(_mm_and_si128(r, colour), _mm_andnot_si128(colour, tv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x * 4), r);
  }
  for (; x < width; ++x) {
    for (int c = 0; c < 3; ++c) t[x * 4 + c] = static_cast<std::uint8_t>(sfn(t[x * 4 + c], l[x * 4 + c]));
  }
}

// A 256-entry byte table in four registers, looked up 64 bytes at a time.
struct ByteTable {
  __m512i q[4];
};

IMAGEOPS_TARGET_VBMI
inline ByteTable LoadByteTable(const std::uint8_t* table) {
  ByteTable t;
  for (int i = 0; i < 4; ++i) t.q[i] = _mm512_loadu_si512(table + 64 * i);
  return t;
}

IMAGEOPS_TARGET_VBMI
inline __m512i LookUp(const ByteTable& t, __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(t.q[0], index, t.q[1]);   // entries 0..127
  const __m512i high = _mm512_permutex2var_epi8(t.q[2], index, t.q[3]);  // entries 128..255
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// Bytes 0..2 of each pixel: the mask of a register's colour bytes.
constexpr __mmask64 kColourBytes = 0x7777777777777777ULL;

// Bytes 0..2 of n pixels looked up in a byte table, 16 pixels at a time
// with VBMI; returns the pixels done (the others are looked up one at a
// time).
IMAGEOPS_TARGET_VBMI
int LookUpRowVbmi(std::uint32_t* p, int n, const std::uint8_t* table) {
  const ByteTable t = LoadByteTable(table);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i v = _mm512_loadu_si512(p + x);
    _mm512_storeu_si512(p + x, _mm512_mask_blend_epi8(kColourBytes, v, LookUp(t, v)));
  }
  return x;
}

// floor(v / 255) for 0 ≤ v ≤ 65025 in 16-bit lanes: (v + 1 + (v >> 8)) >> 8.
inline __m128i DivideBy255(__m128i v) {
  __m128i one = _mm_set1_epi16(1);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, one), _mm_srli_epi16(v, 8)), 8);
}

// Bytes 0..2 of each pixel.
IMAGEOPS_TARGET_AVX2
inline __m256i ColourBytes256() { return _mm256_set1_epi32(static_cast<int>(kColourMask)); }

// A line's constants in every 16-bit lane.
struct LineRegs {
  __m256i c, g, d;
};

IMAGEOPS_TARGET_AVX2
inline LineRegs LoadLine(const ByteLine& line) {
  return {_mm256_set1_epi16(line.c), _mm256_set1_epi16(static_cast<short>(line.g)),
          _mm256_set1_epi16(static_cast<short>(line.d))};
}

// The line's values at the 32 bytes of k, for a line of shift 8: the even
// bytes and the odd ones each as the high byte of a 16-bit lane (c its low
// byte), multiplied, d added; the value is then the high byte of the lane.
// (imageops/byte_line.h: no lane can overflow.)
IMAGEOPS_TARGET_AVX2
inline __m256i LineBytes(const LineRegs& line, __m256i k) {
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i even = _mm256_or_si256(_mm256_slli_epi16(k, 8), line.c);
  const __m256i odd = _mm256_or_si256(_mm256_and_si256(k, high), line.c);
  const __m256i even_value = _mm256_add_epi16(_mm256_mulhi_epu16(even, line.g), line.d);
  const __m256i odd_value = _mm256_add_epi16(_mm256_mulhi_epu16(odd, line.g), line.d);
  return _mm256_or_si256(_mm256_srli_epi16(even_value, 8), _mm256_and_si256(odd_value, high));
}

// The same for a line of any shift, given as a count in the low quadword.
IMAGEOPS_TARGET_AVX2
inline __m256i LineBytes(const LineRegs& line, __m128i shift, __m256i k) {
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF00)), low = _mm256_set1_epi16(0x00FF);
  const __m256i even = _mm256_or_si256(_mm256_slli_epi16(k, 8), line.c);
  const __m256i odd = _mm256_or_si256(_mm256_and_si256(k, high), line.c);
  const __m256i even_value = _mm256_srl_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(even, line.g), line.d), shift);
  const __m256i odd_value = _mm256_srl_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(odd, line.g), line.d), shift);
  // A value past the table's end may pass 255: only its low byte is kept.
  return _mm256_or_si256(_mm256_and_si256(even_value, low), _mm256_slli_epi16(odd_value, 8));
}

// The same three with SSE2, 16 bytes at a time.
struct LineRegs128 {
  __m128i c, g, d;
};

inline LineRegs128 LoadLine128(const ByteLine& line) {
  return {_mm_set1_epi16(line.c), _mm_set1_epi16(static_cast<short>(line.g)),
          _mm_set1_epi16(static_cast<short>(line.d))};
}

inline __m128i LineBytes(const LineRegs128& line, __m128i k) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i even = _mm_or_si128(_mm_slli_epi16(k, 8), line.c);
  const __m128i odd = _mm_or_si128(_mm_and_si128(k, high), line.c);
  const __m128i even_value = _mm_add_epi16(_mm_mulhi_epu16(even, line.g), line.d);
  const __m128i odd_value = _mm_add_epi16(_mm_mulhi_epu16(odd, line.g), line.d);
  return _mm_or_si128(_mm_srli_epi16(even_value, 8), _mm_and_si128(odd_value, high));
}

inline __m128i LineBytes(const LineRegs128& line, __m128i shift, __m128i k) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00)), low = _mm_set1_epi16(0x00FF);
  const __m128i even = _mm_or_si128(_mm_slli_epi16(k, 8), line.c);
  const __m128i odd = _mm_or_si128(_mm_and_si128(k, high), line.c);
  const __m128i even_value = _mm_srl_epi16(_mm_add_epi16(_mm_mulhi_epu16(even, line.g), line.d), shift);
  const __m128i odd_value = _mm_srl_epi16(_mm_add_epi16(_mm_mulhi_epu16(odd, line.g), line.d), shift);
  return _mm_or_si128(_mm_and_si128(even_value, low), _mm_slli_epi16(odd_value, 8));
}

// --- Luminance --------------------------------------------------------------
//
// The luminance of a pixel is trunc(pow(S, E2)) with S the double-rounded
// extended sum of three tabled weighted powers. Because pow and every
// rounding are monotone, the luminance is the number of levels k ≥ 1 whose
// threshold T[k] (the least double S with trunc(pow(S, E2)) ≥ k, found by
// bisection over doubles with the formula itself) is at most S.
//
// The sum is first formed in integers: each weighted power rounded to the
// nearest multiple of 2^-13 and held as the count of them (the powers are
// below 2^18, so every sum of three stays below 2^31), the three added
// exactly. That sum S_f lies within 3 × 2^-14 of the sum of the three
// doubles, and so within m = 2^-12 of S. Its bin, S_f shifted down to a
// width of 2, is looked up in a table of how many thresholds lie below the
// bin's window (the bin widened by m on each side) and whether one lies in
// it; the thresholds are more than 3.5 apart, so a window holds at most one.
// For a pixel whose window holds none, the count is its luminance. The rest
// (about 1 pixel in 400 of a photo-like picture) are measured afterwards: S
// lies in the window, above the thresholds counted and below any after the
// one in it, so the luminance is the count, plus 1 when S is at least that
// threshold. S is formed in plain double arithmetic for this (S_d, within
// 2^-33 of S for every S below 2^18) and compared with it; a pixel whose
// S_d comes within 2^-30 of the threshold is computed with the formula
// instead.
class LuminanceTables {
 public:
  LuminanceTables() {
    for (int v = 0; v < 256; ++v) {
      a_[v] = WeightedPower(v, kWB);
      b_[v] = WeightedPower(v, kWG);
      c_[v] = WeightedPower(v, kWR);
      fixed_[0][v] = static_cast<std::uint32_t>(std::llround(a_[v] * 0x1p13));
      fixed_[1][v] = static_cast<std::uint32_t>(std::llround(b_[v] * 0x1p13));
      fixed_[2][v] = static_cast<std::uint32_t>(std::llround(c_[v] * 0x1p13));
    }
    const double s_max = LuminanceSum(a_[255], b_[255], c_[255]);
    const int top = LuminanceOfSum(s_max);
    for (int k = 1; k <= top; ++k) thresholds_[k] = Threshold(k, s_max);
    for (int k = top + 1; k <= 256; ++k) thresholds_[k] = HUGE_VAL;

    const std::uint32_t fixed_max = fixed_[0][255] + fixed_[1][255] + fixed_[2][255];
    const int bins = static_cast<int>(fixed_max >> kBinShift) + 1;
    bins_.assign(bins, 0);
    int k = 1;  // first threshold not below the current bin's window
    for (int j = 0; j < bins; ++j) {
      const double window_low = 2.0 * j - kFixedMargin;
      const double window_high = 2.0 * j + 2.0 + kFixedMargin;
      while (k <= top && thresholds_[k] < window_low) ++k;
      const bool inside = k <= top && thresholds_[k] <= window_high;
      if (inside && k < top && thresholds_[k + 1] <= window_high) usable_ = false;
      bins_[j] = static_cast<std::uint16_t>((k - 1) | (inside ? kInside : 0));
    }
  }

  // False if two thresholds lie in one window (never with these exponents
  // and weights); then the tables are not used.
  bool Usable() const { return usable_; }

  // The bins: entry j the luminance of the sums in bin j, or where its window
  // holds a threshold the count of those below the window | kInside.
  const std::uint16_t* BinData() const { return bins_.data(); }
  std::size_t BinCount() const { return bins_.size(); }

  // out[x] = the entry in `bins` (BinData() or a copy with other values in
  // place of the luminance) of the bin of from[x], for x in [0, n).
  [[gnu::always_inline]] void Bins(const std::uint16_t* bins, std::uint16_t* out, const std::uint32_t* from,
                                   int n) const {
    const std::uint32_t *a = fixed_[0], *b = fixed_[1], *c = fixed_[2];
    for (std::size_t x = 0; x < static_cast<std::size_t>(n); ++x) {
      const std::uint32_t w = from[x];
      out[x] = bins[(a[w & 0xFF] + b[w >> 8 & 0xFF] + c[w >> 16 & 0xFF]) >> kBinShift];
    }
  }

  // Each out[x] with kInside becomes levels[the luminance of from[x]].
  void MeasureInside(std::uint16_t* out, const std::uint32_t* from, int n, const std::uint8_t* levels) const {
    for (int x = 0; x < n; ++x) {
      if (!(out[x] & kInside)) continue;
      const std::uint32_t w = from[x];
      const int b = static_cast<int>(w & 0xFF), g = static_cast<int>(w >> 8 & 0xFF),
                r = static_cast<int>(w >> 16 & 0xFF);
      const int below = out[x] & 0xFF;
      const double d = ((a_[b] + b_[g]) + c_[r]) - thresholds_[below + 1];
      out[x] = levels[std::fabs(d) <= kMargin ? formula::Luminance(b, g, r) : below + (d >= 0.0 ? 1 : 0)];
    }
  }

  static constexpr unsigned kInside = 0x100;

 private:
  static constexpr int kBinShift = 14;  // 2^-13 units to bins of width 2
  static constexpr double kFixedMargin = 0x1p-12;
  static constexpr double kMargin = 0x1p-30;

  // The least double S in [0, s_max] with trunc(pow(S, E2)) ≥ level.
  static double Threshold(int level, double s_max) {
    std::uint64_t lo = 0, hi;
    std::memcpy(&hi, &s_max, sizeof hi);
    // Non-negative doubles order like their bit patterns.
    while (lo < hi) {
      std::uint64_t mid = lo + (hi - lo) / 2;
      double s;
      std::memcpy(&s, &mid, sizeof s);
      if (LuminanceOfSum(s) >= level)
        hi = mid;
      else
        lo = mid + 1;
    }
    double s;
    std::memcpy(&s, &lo, sizeof s);
    return s;
  }

  double a_[256], b_[256], c_[256];
  std::uint32_t fixed_[3][256];
  double thresholds_[257] = {};
  std::vector<std::uint16_t> bins_;
  bool usable_ = true;
};

}  // namespace

namespace {

// Bytes 0..2 of to[x] = the luminance of from[x], byte 3 kept.
template <typename LuminanceFn>
void LuminancePixels(std::uint32_t* to, const std::uint32_t* from, int n, LuminanceFn luminance) {
  for (int x = 0; x < n; ++x) {
    const std::uint32_t w = from[x];
    const auto v = static_cast<std::uint32_t>(
        luminance(static_cast<int>(w & 0xFF), static_cast<int>(w >> 8 & 0xFF), static_cast<int>(w >> 16 & 0xFF)));
    to[x] = (to[x] & 0xFF000000u) | v * 0x010101u;
  }
}

// Pictures smaller than this are measured with the formula: the tables
// cost more to make.
constexpr long long kLuminanceTablePixels = 4096;

const LuminanceTables& SharedLuminanceTables() {
  // Built once per process, by the first call on a picture this large.
  static const LuminanceTables tables;
  return tables;
}

// The tables' rows go a piece at a time: the entry of each pixel of the
// piece into a buffer (in a loop of its own, kept apart so that it has the
// registers to itself), the pixels near a threshold measured, then the
// buffer spread over bytes 0..2 of the piece's pixels with vectors. Every
// pixel of a piece is read before any is written, so `to` may be `from`.
constexpr int kLuminancePiece = 64;

[[gnu::noinline]] void LuminanceBins(const std::uint16_t* bins, std::uint16_t* out, const std::uint32_t* from, int n) {
  SharedLuminanceTables().Bins(bins, out, from, n);
}

[[gnu::noinline]] IMAGEOPS_TARGET_AVX2 void LuminanceBinsAvx2(const std::uint16_t* bins, std::uint16_t* out,
                                                              const std::uint32_t* from, int n) {
  SharedLuminanceTables().Bins(bins, out, from, n);
}

}  // namespace

struct RowLuminance::Paths {
  static void Formula(const RowLuminance& luminance, std::uint32_t* to, const std::uint32_t* from, int n) {
    const std::uint8_t* levels = luminance.levels_;
    LuminancePixels(to, from, n, [levels](int b, int g, int r) { return levels[formula::Luminance(b, g, r)]; });
  }

  static void Tables(const RowLuminance& luminance, std::uint32_t* to, const std::uint32_t* from, int n) {
    const LuminanceTables& tables = SharedLuminanceTables();
    alignas(16) std::uint16_t bins[kLuminancePiece] = {};
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i inside = _mm_set1_epi16(static_cast<short>(LuminanceTables::kInside));
    for (int x0 = 0; x0 < n; x0 += kLuminancePiece) {
      const int m = std::min(kLuminancePiece, n - x0);
      LuminanceBins(luminance.bins_, bins, from + x0, m);
      // (Past m the entries of an earlier piece, already measured, or 0s.)
      __m128i any = _mm_setzero_si128();
      for (int i = 0; i < kLuminancePiece; i += 8)
        any = _mm_or_si128(any, _mm_load_si128(reinterpret_cast<const __m128i*>(bins + i)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, inside), inside)))
        tables.MeasureInside(bins, from + x0, m, luminance.levels_);
      std::uint32_t* row = to + x0;
      int x = 0;
      for (; x + 4 <= m; x += 4) {
        __m128i v =
            _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bins + x)), _mm_setzero_si128());
        v = _mm_or_si128(v, _mm_or_si128(_mm_slli_epi32(v, 8), _mm_slli_epi32(v, 16)));
        auto* out = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(out), alpha), v));
      }
      for (; x < m; ++x) row[x] = (row[x] & 0xFF000000u) | bins[x] * 0x010101u;
    }
  }

  IMAGEOPS_TARGET_AVX2
  static void TablesAvx2(const RowLuminance& luminance, std::uint32_t* to, const std::uint32_t* from, int n) {
    const LuminanceTables& tables = SharedLuminanceTables();
    alignas(32) std::uint16_t bins[kLuminancePiece] = {};
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i inside = _mm256_set1_epi16(static_cast<short>(LuminanceTables::kInside));
    // Byte 0 of each 32-bit lane into bytes 0..2, 0 into byte 3.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1, 4, 4, 4,
                                            -1, 8, 8, 8, -1, 12, 12, 12, -1);
    for (int x0 = 0; x0 < n; x0 += kLuminancePiece) {
      const int m = std::min(kLuminancePiece, n - x0);
      LuminanceBinsAvx2(luminance.bins_, bins, from + x0, m);
      // (Past m the entries of an earlier piece, already measured, or 0s.)
      __m256i any = _mm256_setzero_si256();
      for (int i = 0; i < kLuminancePiece; i += 16)
        any = _mm256_or_si256(any, _mm256_load_si256(reinterpret_cast<const __m256i*>(bins + i)));
      if (!_mm256_testz_si256(any, inside)) tables.MeasureInside(bins, from + x0, m, luminance.levels_);
      std::uint32_t* row = to + x0;
      int x = 0;
      for (; x + 8 <= m; x += 8) {
        const __m256i v = _mm256_shuffle_epi8(
            _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(bins + x))), spread);
        auto* out = reinterpret_cast<__m256i*>(row + x);
        _mm256_storeu_si256(out, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(out), alpha), v));
      }
      for (; x < m; ++x) row[x] = (row[x] & 0xFF000000u) | bins[x] * 0x010101u;
    }
  }
};

RowLuminance::RowLuminance(long long pixels) : row_(Paths::Formula) {
  for (int i = 0; i < 256; ++i) levels_[i] = static_cast<std::uint8_t>(i);
  if (pixels < kLuminanceTablePixels || !SharedLuminanceTables().Usable()) return;
  bins_ = SharedLuminanceTables().BinData();
  row_ = ChoosePath<decltype(row_)>({.baseline = Paths::Tables, .avx2 = Paths::TablesAvx2});
}

RowLuminance::RowLuminance(long long pixels, int low, int high) : RowLuminance(pixels) {
  int table[256];
  formula::LevelsTable(low, high, table);
  for (int i = 0; i < 256; ++i) levels_[i] = static_cast<std::uint8_t>(table[i]);
  if (!bins_) return;
  // The bins through the levels table, but for those still to be measured.
  const LuminanceTables& tables = SharedLuminanceTables();
  auto bins = std::make_shared<std::uint16_t[]>(tables.BinCount());
  for (std::size_t j = 0; j < tables.BinCount(); ++j) {
    const std::uint16_t entry = bins_[j];
    bins[j] = entry & LuminanceTables::kInside ? entry : levels_[entry];
  }
  bins_ = bins.get();
  own_bins_ = std::move(bins);
}

void MakeLuminanceAndCopies(Image& target, const Image& source, std::span<Image* const> copies) {
  const int width = source.Width();
  const std::size_t stride = source.Stride();
  const RowLuminance luminance(static_cast<long long>(width) * source.Height());
  ParallelRanges(source.Height(), RowGrain(width), [&](int y0, int y1) {
    // The band is read from memory once: copied while it is in the cache,
    // then measured.
    const std::size_t bytes = stride * static_cast<std::size_t>(y1 - y0);
    for (Image* copy : copies) std::memcpy(copy->Row(y0), source.Row(y0), bytes);
    for (int y = y0; y < y1; ++y)
      luminance.Apply(reinterpret_cast<std::uint32_t*>(target.Row(y)),
                      reinterpret_cast<const std::uint32_t*>(source.Row(y)), width);
  });
}

void MakeLuminance(Image& target, const Image& source) { MakeLuminanceAndCopies(target, source, {}); }

namespace {

// Bytes 0..2 of n pixels through a levels table as a line (RowLevels), 8
// pixels at a time; returns the pixels done.
IMAGEOPS_TARGET_AVX2
int LevelsLineRowAvx2(std::uint32_t* p, int n, const ByteLine& ramp, int ramp_from, int ramp_last) {
  const LineRegs line = LoadLine(ramp);
  const __m128i shift = _mm_cvtsi32_si128(ramp.shift);
  const __m256i from = _mm256_set1_epi8(static_cast<char>(ramp_from));
  // Bytes compared as signed once their top bits are flipped.
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(ramp_last ^ 0x80));
  const __m256i colour = ColourBytes256();
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
    const __m256i on_ramp = LineBytes(line, shift, _mm256_subs_epu8(v, from));
    const __m256i past = _mm256_cmpgt_epi8(_mm256_xor_si256(v, flip), last);
    const __m256i r = _mm256_or_si256(on_ramp, past);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), _mm256_blendv_epi8(v, r, colour));
  }
  return x;
}

// The same with SSE2, 4 pixels at a time.
int LevelsLineRowSse2(std::uint32_t* p, int n, const ByteLine& ramp, int ramp_from, int ramp_last) {
  const LineRegs128 line = LoadLine128(ramp);
  const __m128i shift = _mm_cvtsi32_si128(ramp.shift);
  const __m128i from = _mm_set1_epi8(static_cast<char>(ramp_from));
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i last = _mm_set1_epi8(static_cast<char>(ramp_last ^ 0x80));
  const __m128i colour = _mm_set1_epi32(static_cast<int>(kColourMask));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
    const __m128i on_ramp = LineBytes(line, shift, _mm_subs_epu8(v, from));
    const __m128i past = _mm_cmpgt_epi8(_mm_xor_si128(v, flip), last);
    const __m128i r = _mm_or_si128(on_ramp, past);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x),
                     _mm_or_si128(_mm_and_si128(r, colour), _mm_andnot_si128(colour, v)));
  }
  return x;
}

}  // namespace

struct RowLevels::Paths {
  static int Bytes(const RowLevels&, std::uint32_t*, int) { return 0; }
  static int Vbmi(const RowLevels& levels, std::uint32_t* p, int n) { return LookUpRowVbmi(p, n, levels.bytes_); }
  static int LineSse2(const RowLevels& levels, std::uint32_t* p, int n) {
    return LevelsLineRowSse2(p, n, levels.ramp_, levels.ramp_from_, levels.ramp_last_);
  }
  static int LineAvx2(const RowLevels& levels, std::uint32_t* p, int n) {
    return LevelsLineRowAvx2(p, n, levels.ramp_, levels.ramp_from_, levels.ramp_last_);
  }
};

RowLevels::RowLevels(int low, int high) {
  int table[256];
  formula::LevelsTable(low, high, table);
  for (int i = 0; i < 256; ++i) bytes_[i] = static_cast<std::uint8_t>(table[i]);

  // The table as 0s, a ramp and 255s: the ramp from the last of the leading
  // 0s (or 0) to just before the closing run of 255s (or to the end).
  int zeros = 0;
  while (zeros < 256 && bytes_[zeros] == 0) ++zeros;
  int top = 256;  // first entry of the closing 255s
  while (top > 0 && bytes_[top - 1] == 255) --top;
  if (top == 0) top = 256;  // all 255: a flat ramp
  ramp_from_ = std::max(zeros - 1, 0);
  ramp_last_ = top - 1;
  bool line = false;
  if (auto ramp = FitByteLine(bytes_ + ramp_from_, top - ramp_from_)) {
    ramp_ = *ramp;
    line = true;
    for (int i = 0; i < 256 && line; ++i)
      line = (i > ramp_last_ ? 255 : ramp_.Value(std::max(i - ramp_from_, 0))) == bytes_[i];
  }
  look_up_ = ChoosePath<decltype(look_up_)>({.baseline = line ? Paths::LineSse2 : Paths::Bytes,
                                             .avx2 = line ? Paths::LineAvx2 : nullptr,
                                             .avx512vbmi = Paths::Vbmi});
}

void RowLevels::Apply(std::uint32_t* p, int n) const {
  for (int x = look_up_(*this, p, n); x < n; ++x) {
    const std::uint32_t w = p[x];
    p[x] = (w & 0xFF000000u) | bytes_[w & 0xFF] | static_cast<std::uint32_t>(bytes_[w >> 8 & 0xFF]) << 8 |
           static_cast<std::uint32_t>(bytes_[w >> 16 & 0xFF]) << 16;
  }
}

namespace {

// The rows [y0, y1) of `image` through the levels table.
void LevelsRows(Image& image, const RowLevels& levels, int y0, int y1) {
  for (int y = y0; y < y1; ++y) levels.Apply(reinterpret_cast<std::uint32_t*>(image.Row(y)), image.Width());
}

}  // namespace

void ApplyLevels(Image& image, int low, int high) {
  const RowLevels levels(low, high);
  ParallelRanges(image.Height(), RowGrain(image.Width()), [&](int y0, int y1) { LevelsRows(image, levels, y0, y1); });
}

void ApplyLevelsFrom(Image& target, const Image& from, int low, int high, const Image* times) {
  const RowLevels levels(low, high);
  const int width = from.Width();
  const long long pixels = static_cast<long long>(width) * from.Height();
  const RowBlend multiply(RowBlend::Kind::kMultiply, 0, pixels);
  ParallelRanges(from.Height(), RowGrain(width), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      if (&target != &from) std::memcpy(target.Row(y), from.Row(y), from.Stride());
      LevelsRows(target, levels, y, y + 1);
      if (times)
        multiply.Apply(reinterpret_cast<std::uint32_t*>(target.Row(y)),
                       reinterpret_cast<const std::uint32_t*>(times->Row(y)), width);
    }
  });
}

// --- Blends ---------------------------------------------------------------------

namespace {

bool IsPercentKind(RowBlend::Kind kind) {
  return kind == RowBlend::Kind::kMix || kind == RowBlend::Kind::kScreen || kind == RowBlend::Kind::kAdd ||
         kind == RowBlend::Kind::kLinearBurn;
}

int PercentFormula(RowBlend::Kind kind, int t, int l, double f) {
  switch (kind) {
    case RowBlend::Kind::kMix:
      return formula::Mix(t, l, f);
    case RowBlend::Kind::kScreen:
      return formula::Screen(t, l, f);
    case RowBlend::Kind::kAdd:
      return formula::Add(t, l, f);
    default:
      return formula::LinearBurn(t, l, f);
  }
}

}  // namespace

// The blend of one kind and fraction as lookups of the layer's channel
// alone (or of the difference of the two, or of a quotient), where that
// gives every pair what the pair table gives; checked over all 65536 pairs
// when made.
//   Add          min(255, t + add[l])
//   LinearBurn   max(0, t − sub[l])
//   Mix          t + add[l − t] for l ≥ t, t − sub[t − l] for l < t
//   Screen       at 100 % only: with v = (255 − l)(255 − t) and q = ⌊v / 255⌋,
//                254 − q where 255 does not divide v, else max(0, 255 − q − sub[q])
struct ByteTables {
  std::uint8_t add[256] = {};
  std::uint8_t sub[256] = {};
};

namespace {

// Screen at 100 % as ByteTables states it.
int ScreenByQuotient(int t, int l, const ByteTables& tables) {
  const int v = (255 - l) * (255 - t);
  const int q = v / 255;
  return v % 255 ? 254 - q : std::max(0, 255 - q - tables.sub[q]);
}

std::optional<ByteTables> Decompose(RowBlend::Kind kind, double f, const std::uint8_t* pairs) {
  auto pair = [pairs](int t, int l) { return static_cast<int>(pairs[t * 256 + l]); };
  ByteTables tables;
  std::function<int(int, int)> model;
  switch (kind) {
    case RowBlend::Kind::kAdd:
      for (int l = 0; l < 256; ++l) tables.add[l] = static_cast<std::uint8_t>(pair(0, l));
      model = [&tables](int t, int l) { return std::min(255, t + tables.add[l]); };
      break;
    case RowBlend::Kind::kLinearBurn:
      for (int l = 0; l < 256; ++l) tables.sub[l] = static_cast<std::uint8_t>(255 - pair(255, l));
      model = [&tables](int t, int l) { return std::max(0, t - tables.sub[l]); };
      break;
    case RowBlend::Kind::kMix:
      for (int k = 0; k < 256; ++k) {
        tables.add[k] = static_cast<std::uint8_t>(pair(0, k));
        tables.sub[k] = static_cast<std::uint8_t>(k - pair(k, 0));
      }
      model = [&tables](int t, int l) { return l >= t ? t + tables.add[l - t] : t - tables.sub[t - l]; };
      break;
    case RowBlend::Kind::kScreen:
      if (f != 1.0) return std::nullopt;
      // With a black layer v = 255 (255 − t): q = 255 − t, and every q once.
      for (int q = 0; q < 256; ++q) tables.sub[q] = static_cast<std::uint8_t>(255 - q - pair(255 - q, 0));
      model = [&tables](int t, int l) { return ScreenByQuotient(t, l, tables); };
      break;
    default:
      return std::nullopt;
  }
  for (int t = 0; t < 256; ++t)
    for (int l = 0; l < 256; ++l)
      if (model(t, l) != pair(t, l)) return std::nullopt;
  return tables;
}

// floor(v / 255) for 0 ≤ v ≤ 65025 in 16-bit lanes, as DivideBy255.
IMAGEOPS_TARGET_AVX512
inline __m512i DivideBy255Avx512(__m512i v) {
  const __m512i one = _mm512_set1_epi16(1);
  return _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(v, one), _mm512_srli_epi16(v, 8)), 8);
}

// Rows of a decomposed blend, 16 pixels at a time; returns the pixels done.
// One function a kind, each loading only the tables it reads: the compositor
// calls these on short pieces of rows, where anything done once a call
// counts.
template <RowBlend::Kind kKind>
IMAGEOPS_TARGET_VBMI int ByteTablesRowVbmi(std::uint32_t* t, const std::uint32_t* l, int n, const ByteTables& tables) {
  constexpr bool kReadsAdd = kKind == RowBlend::Kind::kAdd || kKind == RowBlend::Kind::kMix;
  constexpr bool kReadsSub = kKind != RowBlend::Kind::kAdd;
  ByteTable add{}, sub{};
  if constexpr (kReadsAdd) add = LoadByteTable(tables.add);
  if constexpr (kReadsSub) sub = LoadByteTable(tables.sub);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i tv = _mm512_loadu_si512(t + x);
    const __m512i lv = _mm512_loadu_si512(l + x);
    __m512i r;
    if constexpr (kKind == RowBlend::Kind::kAdd) {
      r = _mm512_adds_epu8(tv, LookUp(add, lv));
    } else if constexpr (kKind == RowBlend::Kind::kLinearBurn) {
      r = _mm512_subs_epu8(tv, LookUp(sub, lv));
    } else if constexpr (kKind == RowBlend::Kind::kScreen) {
      // v = (255 − l)(255 − t) in 16-bit lanes, the even and the odd bytes
      // apart. q = ⌊v / 255⌋ is the high word of v · 0x8081 shifted right
      // by 7 (exact for every 16-bit v); 255 divides v exactly when
      // v · 255⁻¹ (mod 2¹⁶, 255⁻¹ = 65279) is at most ⌊65535 / 255⌋ = 257.
      const __m512i ones = _mm512_set1_epi8(-1), low_bytes = _mm512_set1_epi16(0x00FF);
      const __m512i a = _mm512_xor_si512(lv, ones), u = _mm512_xor_si512(tv, ones);
      const __m512i v_even = _mm512_mullo_epi16(_mm512_and_si512(a, low_bytes), _mm512_and_si512(u, low_bytes));
      const __m512i v_odd = _mm512_mullo_epi16(_mm512_srli_epi16(a, 8), _mm512_srli_epi16(u, 8));
      const __m512i magic = _mm512_set1_epi16(static_cast<short>(0x8081));
      const __m512i q_even = _mm512_srli_epi16(_mm512_mulhi_epu16(v_even, magic), 7);
      const __m512i q_odd = _mm512_srli_epi16(_mm512_mulhi_epu16(v_odd, magic), 7);
      const __m512i q = _mm512_or_si512(q_even, _mm512_slli_epi16(q_odd, 8));
      const __m512i inverse = _mm512_set1_epi16(static_cast<short>(65279)), most = _mm512_set1_epi16(257);
      const __m512i divides_even =
          _mm512_movm_epi16(_mm512_cmple_epu16_mask(_mm512_mullo_epi16(v_even, inverse), most));
      const __m512i divides_odd = _mm512_movm_epi16(_mm512_cmple_epu16_mask(_mm512_mullo_epi16(v_odd, inverse), most));
      const __mmask64 divides =
          _mm512_movepi8_mask(_mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAULL, divides_even, divides_odd));
      const __m512i plain = _mm512_sub_epi8(_mm512_set1_epi8(static_cast<char>(254)), q);
      const __m512i tied = _mm512_subs_epu8(_mm512_sub_epi8(ones, q), LookUp(sub, q));
      r = _mm512_mask_blend_epi8(divides, plain, tied);
    } else {
      const __m512i up = _mm512_subs_epu8(lv, tv);    // l − t where l ≥ t, else 0
      const __m512i down = _mm512_subs_epu8(tv, lv);  // t − l where l < t, else 0
      // add[0] and sub[0] are 0 (the blend of equal values keeps them).
      r = _mm512_subs_epu8(_mm512_adds_epu8(tv, LookUp(add, up)), LookUp(sub, down));
    }
    _mm512_storeu_si512(t + x, _mm512_mask_blend_epi8(kColourBytes, tv, r));
  }
  return x;
}

}  // namespace

// The byte tables of a blend as lines (imageops/byte_line.h), for vector
// code without byte permutes across a register: a table's entry for every k
// is its line's value at k, checked entry by entry when the lines are made.
// Screen at 100 % keeps its sub table, whose entries there are 0 and 1, as a
// set of 256 bits instead.
//   Add          add[l] = add line at l
//   LinearBurn   sub[l] = sub line at 255 − l (sub falls as l rises; a line
//                rises)
//   Mix          add[k] = add line at k, sub[k] = sub line at k
//   Screen       sub[q] = bit q of `bits`; made only where every sub[q] is 0
//                or 1 and sub[255] is 0, so that with v, q as ByteTables
//                states, the value is 254 − q, plus 1 where 255 divides v
//                and bit q is clear, modulo 256 (checked over all pairs)
struct ByteLines {
  ByteLine add;
  ByteLine sub;
  std::uint8_t bits[32] = {};
};

namespace {

bool Bit(const std::uint8_t* bits, int i) { return bits[i >> 3] >> (i & 7) & 1; }

// Screen at 100 % with the bits, as the vector code works it out.
int ScreenByBits(int t, int l, const ByteLines& lines) {
  const int v = (255 - l) * (255 - t);
  const int q = v / 255;
  const int one_more = v % 255 == 0 && !Bit(lines.bits, q) ? 1 : 0;
  return (254 - q + one_more) & 0xFF;
}

std::optional<ByteLines> FitLines(RowBlend::Kind kind, const ByteTables& tables, const std::uint8_t* pairs) {
  ByteLines lines;
  std::optional<ByteLine> add, sub;
  switch (kind) {
    case RowBlend::Kind::kAdd:
      if (!(add = FitByteLine(tables.add, 256, 8))) return std::nullopt;
      lines.add = *add;
      return lines;
    case RowBlend::Kind::kLinearBurn: {
      std::uint8_t by_inverse[256];
      for (int u = 0; u < 256; ++u) by_inverse[u] = tables.sub[255 - u];
      if (!(sub = FitByteLine(by_inverse, 256, 8))) return std::nullopt;
      lines.sub = *sub;
      return lines;
    }
    case RowBlend::Kind::kMix:
      if (!(add = FitByteLine(tables.add, 256, 8)) || !(sub = FitByteLine(tables.sub, 256, 8))) return std::nullopt;
      lines.add = *add;
      lines.sub = *sub;
      return lines;
    case RowBlend::Kind::kScreen:
      for (int q = 0; q < 256; ++q) {
        if (tables.sub[q] > 1) return std::nullopt;
        lines.bits[q >> 3] = static_cast<std::uint8_t>(lines.bits[q >> 3] | tables.sub[q] << (q & 7));
      }
      if (tables.sub[255]) return std::nullopt;
      for (int t = 0; t < 256; ++t)
        for (int l = 0; l < 256; ++l)
          if (ScreenByBits(t, l, lines) != pairs[t * 256 + l]) return std::nullopt;
      return lines;
    default:
      return std::nullopt;
  }
}

// Screen at 100 % of 32 bytes as ByteLines states it (see ByteTablesRowVbmi
// for q and the test of 255 dividing v). Bit q of the set is byte q >> 3 of
// it, looked up in its two halves by shuffles, then the bit (q & 7) of that.
IMAGEOPS_TARGET_AVX2
inline __m256i ScreenBytes(__m256i tv, __m256i lv, __m256i bits_low, __m256i bits_high) {
  const __m256i ones = _mm256_set1_epi8(-1), low_bytes = _mm256_set1_epi16(0x00FF);
  const __m256i a = _mm256_xor_si256(lv, ones), u = _mm256_xor_si256(tv, ones);
  const __m256i v_even = _mm256_mullo_epi16(_mm256_and_si256(a, low_bytes), _mm256_and_si256(u, low_bytes));
  const __m256i v_odd = _mm256_mullo_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(u, 8));
  const __m256i magic = _mm256_set1_epi16(static_cast<short>(0x8081));
  const __m256i q_even = _mm256_srli_epi16(_mm256_mulhi_epu16(v_even, magic), 7);
  const __m256i q_odd = _mm256_srli_epi16(_mm256_mulhi_epu16(v_odd, magic), 7);
  const __m256i q = _mm256_or_si256(q_even, _mm256_slli_epi16(q_odd, 8));
  const __m256i inverse = _mm256_set1_epi16(static_cast<short>(65279)), most = _mm256_set1_epi16(257);
  const __m256i w_even = _mm256_mullo_epi16(v_even, inverse), w_odd = _mm256_mullo_epi16(v_odd, inverse);
  const __m256i divides_even = _mm256_cmpeq_epi16(_mm256_min_epu16(w_even, most), w_even);
  const __m256i divides_odd = _mm256_cmpeq_epi16(_mm256_min_epu16(w_odd, most), w_odd);
  const __m256i divides = _mm256_blendv_epi8(divides_even, divides_odd, _mm256_set1_epi16(static_cast<short>(0xFF00)));
  const __m256i index = _mm256_and_si256(_mm256_srli_epi16(q, 3), _mm256_set1_epi8(0x1F));
  const __m256i set_byte =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(bits_low, index), _mm256_shuffle_epi8(bits_high, index), q);
  const __m256i powers = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                          32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i bit = _mm256_shuffle_epi8(powers, _mm256_and_si256(q, _mm256_set1_epi8(7)));
  const __m256i in_set = _mm256_cmpeq_epi8(_mm256_and_si256(set_byte, bit), bit);
  const __m256i plain = _mm256_sub_epi8(_mm256_set1_epi8(static_cast<char>(254)), q);
  // + 1 is − (−1).
  return _mm256_sub_epi8(plain, _mm256_andnot_si256(in_set, divides));
}

// Rows of a blend through its lines, 8 pixels at a time; returns the pixels
// done. With kConstant every layer pixel is l[0].
template <RowBlend::Kind kKind, bool kConstant>
IMAGEOPS_TARGET_AVX2 int ByteLinesRowAvx2(std::uint32_t* t, const std::uint32_t* l, int n, const ByteLines& lines) {
  const __m256i colour = ColourBytes256();
  LineRegs add{}, sub{};
  if constexpr (kKind == RowBlend::Kind::kAdd || kKind == RowBlend::Kind::kMix) add = LoadLine(lines.add);
  if constexpr (kKind == RowBlend::Kind::kLinearBurn || kKind == RowBlend::Kind::kMix) sub = LoadLine(lines.sub);
  __m256i bits_low{}, bits_high{};
  if constexpr (kKind == RowBlend::Kind::kScreen) {
    bits_low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lines.bits)));
    bits_high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lines.bits + 16)));
  }
  const __m256i constant = kConstant ? _mm256_set1_epi32(static_cast<int>(l[0])) : _mm256_setzero_si256();
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x));
    const __m256i lv = kConstant ? constant : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + x));
    __m256i r;
    if constexpr (kKind == RowBlend::Kind::kAdd) {
      r = _mm256_adds_epu8(tv, _mm256_and_si256(LineBytes(add, lv), colour));
    } else if constexpr (kKind == RowBlend::Kind::kLinearBurn) {
      const __m256i inverse = _mm256_xor_si256(lv, _mm256_set1_epi8(-1));
      r = _mm256_subs_epu8(tv, _mm256_and_si256(LineBytes(sub, inverse), colour));
    } else if constexpr (kKind == RowBlend::Kind::kMix) {
      // add[0] and sub[0] are 0: byte 3, whose differences are taken as 0,
      // keeps its value.
      const __m256i up = _mm256_and_si256(_mm256_subs_epu8(lv, tv), colour);
      const __m256i down = _mm256_and_si256(_mm256_subs_epu8(tv, lv), colour);
      r = _mm256_subs_epu8(_mm256_adds_epu8(tv, LineBytes(add, up)), LineBytes(sub, down));
    } else {
      r = _mm256_blendv_epi8(tv, ScreenBytes(tv, lv, bits_low, bits_high), colour);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + x), r);
  }
  return x;
}

// The same with SSE2, 4 pixels at a time, but for screen (which looks up
// its bits with byte shuffles, which SSE2 has not).
template <RowBlend::Kind kKind, bool kConstant>
int ByteLinesRowSse2(std::uint32_t* t, const std::uint32_t* l, int n, const ByteLines& lines) {
  static_assert(kKind != RowBlend::Kind::kScreen);
  const __m128i colour = _mm_set1_epi32(static_cast<int>(kColourMask));
  LineRegs128 add{}, sub{};
  if constexpr (kKind == RowBlend::Kind::kAdd || kKind == RowBlend::Kind::kMix) add = LoadLine128(lines.add);
  if constexpr (kKind == RowBlend::Kind::kLinearBurn || kKind == RowBlend::Kind::kMix) sub = LoadLine128(lines.sub);
  const __m128i constant = kConstant ? _mm_set1_epi32(static_cast<int>(l[0])) : _mm_setzero_si128();
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x));
    const __m128i lv = kConstant ? constant : _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + x));
    __m128i r;
    if constexpr (kKind == RowBlend::Kind::kAdd) {
      r = _mm_adds_epu8(tv, _mm_and_si128(LineBytes(add, lv), colour));
    } else if constexpr (kKind == RowBlend::Kind::kLinearBurn) {
      const __m128i inverse = _mm_xor_si128(lv, _mm_set1_epi8(-1));
      r = _mm_subs_epu8(tv, _mm_and_si128(LineBytes(sub, inverse), colour));
    } else {
      const __m128i up = _mm_and_si128(_mm_subs_epu8(lv, tv), colour);
      const __m128i down = _mm_and_si128(_mm_subs_epu8(tv, lv), colour);
      r = _mm_subs_epu8(_mm_adds_epu8(tv, LineBytes(add, up)), LineBytes(sub, down));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x), r);
  }
  return x;
}

// Every colour byte of n pixels from x on plus (kAdd) or minus `amount`'s,
// held to 0..255, 4 pixels at a time; returns the pixels done.
template <bool kAdd>
int SaturateRowSse2(std::uint32_t* t, int n, std::uint32_t amount, int x = 0) {
  const __m128i a = _mm_set1_epi32(static_cast<int>(amount & kColourMask));
  for (; x + 4 <= n; x += 4) {
    const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x), kAdd ? _mm_adds_epu8(tv, a) : _mm_subs_epu8(tv, a));
  }
  return x;
}

// The same from 0, 8 pixels at a time with AVX2, then 4 with SSE2.
template <bool kAdd>
IMAGEOPS_TARGET_AVX2 int SaturateRowAvx2(std::uint32_t* t, int n, std::uint32_t amount) {
  const __m256i a = _mm256_set1_epi32(static_cast<int>(amount & kColourMask));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + x), kAdd ? _mm256_adds_epu8(tv, a) : _mm256_subs_epu8(tv, a));
  }
  return SaturateRowSse2<kAdd>(t, n, amount, x);
}

// Lighten sixteen pixels at a time; returns the pixels done.
IMAGEOPS_TARGET_AVX512
int LightenRowAvx512(std::uint32_t* t, const std::uint32_t* l, int n) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i tv = _mm512_loadu_si512(t + x);
    _mm512_storeu_si512(t + x, _mm512_mask_max_epu8(tv, kColourBytes, tv, _mm512_loadu_si512(l + x)));
  }
  return x;
}

// The tables of the last few kinds and fractions used: a slider that goes
// back and forth, or a render that uses the same opacities again, finds its
// table made.
class TableCache {
 public:
  struct Tables {
    std::shared_ptr<const PairTable> pairs;
    std::shared_ptr<const ByteTables> bytes;  // null when the blend does not decompose
    std::shared_ptr<const ByteLines> lines;   // null when its tables are not lines
  };
  Tables Get(RowBlend::Kind kind, double f) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->kind == kind && it->f == f) {
        std::rotate(entries_.begin(), it, it + 1);
        return entries_.front().tables;
      }
    }
    Tables tables;
    tables.pairs = std::make_shared<const PairTable>([kind, f](int t, int l) { return PercentFormula(kind, t, l, f); });
    if (auto bytes = Decompose(kind, f, tables.pairs->Data()))
      tables.bytes = std::make_shared<const ByteTables>(*bytes);
    if (tables.bytes)
      if (auto lines = FitLines(kind, *tables.bytes, tables.pairs->Data()))
        tables.lines = std::make_shared<const ByteLines>(*lines);
    if (entries_.size() == kKept) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{kind, f, tables});
    return tables;
  }

 private:
  static constexpr std::size_t kKept = 8;
  struct Entry {
    RowBlend::Kind kind;
    double f;
    Tables tables;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

TableCache& Tables() {
  static TableCache cache;
  return cache;
}

__m128i MultiplyWords(__m128i t, __m128i l) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = DivideBy255(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(l, zero)));
  __m128i hi = DivideBy255(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(l, zero)));
  return _mm_packus_epi16(lo, hi);
}

__m128i LightenWords(__m128i t, __m128i l) { return _mm_max_epu8(t, l); }

// floor(v / 255) for 0 ≤ v ≤ 65025 in 16-bit lanes, as DivideBy255.
IMAGEOPS_TARGET_AVX2
inline __m256i DivideBy255Avx2(__m256i v) {
  const __m256i one = _mm256_set1_epi16(1);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, one), _mm256_srli_epi16(v, 8)), 8);
}

// Eight pixels at a time with AVX2: t·l / 255 rounded down as
// MultiplyWords does it; byte 3 of the target kept. Returns the pixels done.
IMAGEOPS_TARGET_AVX2
int MultiplyRowAvx2(std::uint32_t* t, const std::uint32_t* l, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i colour = _mm256_set1_epi32(static_cast<int>(kColourMask));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x));
    const __m256i lv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + x));
    const __m256i lo =
        DivideBy255Avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(tv, zero), _mm256_unpacklo_epi8(lv, zero)));
    const __m256i hi =
        DivideBy255Avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(tv, zero), _mm256_unpackhi_epi8(lv, zero)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + x), _mm256_blendv_epi8(tv, _mm256_packus_epi16(lo, hi), colour));
  }
  return x;
}

// Lighten eight pixels at a time with AVX2; returns the pixels done.
IMAGEOPS_TARGET_AVX2
int LightenRowAvx2(std::uint32_t* t, const std::uint32_t* l, int n) {
  const __m256i colour = _mm256_set1_epi32(static_cast<int>(kColourMask));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x));
    const __m256i lv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + x), _mm256_blendv_epi8(tv, _mm256_max_epu8(tv, lv), colour));
  }
  return x;
}

// Sixteen pixels at a time with AVX-512 (BW): t·l / 255 rounded down as
// MultiplyWords does it; byte 3 of the target kept. Returns the pixels done.
IMAGEOPS_TARGET_AVX512
int MultiplyRowAvx512(std::uint32_t* t, const std::uint32_t* l, int n) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i tv = _mm512_loadu_si512(t + x);
    const __m512i lv = _mm512_loadu_si512(l + x);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo =
        DivideBy255Avx512(_mm512_mullo_epi16(_mm512_unpacklo_epi8(tv, zero), _mm512_unpacklo_epi8(lv, zero)));
    const __m512i hi =
        DivideBy255Avx512(_mm512_mullo_epi16(_mm512_unpackhi_epi8(tv, zero), _mm512_unpackhi_epi8(lv, zero)));
    _mm512_storeu_si512(t + x, _mm512_mask_blend_epi8(kColourBytes, tv, _mm512_packus_epi16(lo, hi)));
  }
  return x;
}

}  // namespace

// The ways a row blend works, one function a path.
struct RowBlend::Rows {
  static void Multiply(const RowBlend&, std::uint32_t* t, const std::uint32_t* l, int width) {
    WordsRow(t, l, width, MultiplyWords, formula::Multiply);
  }
  static void MultiplyAvx512(const RowBlend&, std::uint32_t* t, const std::uint32_t* l, int width) {
    const int done = MultiplyRowAvx512(t, l, width);
    if (done < width) WordsRow(t + done, l + done, width - done, MultiplyWords, formula::Multiply);
  }
  static void Lighten(const RowBlend&, std::uint32_t* t, const std::uint32_t* l, int width) {
    WordsRow(t, l, width, LightenWords, formula::Lighten);
  }
  static void MultiplyAvx2(const RowBlend&, std::uint32_t* t, const std::uint32_t* l, int width) {
    const int done = MultiplyRowAvx2(t, l, width);
    if (done < width) WordsRow(t + done, l + done, width - done, MultiplyWords, formula::Multiply);
  }
  static void LightenAvx2(const RowBlend&, std::uint32_t* t, const std::uint32_t* l, int width) {
    const int done = LightenRowAvx2(t, l, width);
    if (done < width) WordsRow(t + done, l + done, width - done, LightenWords, formula::Lighten);
  }
  static void LightenAvx512(const RowBlend&, std::uint32_t* t, const std::uint32_t* l, int width) {
    const int done = LightenRowAvx512(t, l, width);
    if (done < width) WordsRow(t + done, l + done, width - done, LightenWords, formula::Lighten);
  }
  static void Formula(const RowBlend& blend, std::uint32_t* t, const std::uint32_t* l, int width) {
    const Kind kind = blend.kind_;
    const double f = blend.f_;
    ChannelRow(t, l, width, [kind, f](int a, int b) { return PercentFormula(kind, a, b, f); });
  }
  template <GatherFn kGather>
  static void PairTableRow(const RowBlend& blend, std::uint32_t* t, const std::uint32_t* l, int width) {
    TableRow<kGather>(t, l, width, blend.table_->Data());
  }
  template <Kind kKind>
  static void ByteTablesRow(const RowBlend& blend, std::uint32_t* t, const std::uint32_t* l, int width) {
    const int done = ByteTablesRowVbmi<kKind>(t, l, width, *blend.bytes_);
    if (done < width) TableRow<NoGather>(t + done, l + done, width - done, blend.table_->Data());
  }
  template <Kind kKind, bool kAvx2>
  static void ByteLinesRow(const RowBlend& blend, std::uint32_t* t, const std::uint32_t* l, int width) {
    int done;
    if constexpr (kAvx2)
      done = ByteLinesRowAvx2<kKind, false>(t, l, width, *blend.lines_);
    else
      done = ByteLinesRowSse2<kKind, false>(t, l, width, *blend.lines_);
    if (done < width) TableRow<NoGather>(t + done, l + done, width - done, blend.table_->Data());
  }
  static RowFn ByteLinesRowAvx2Of(Kind kind) {
    switch (kind) {
      case Kind::kAdd:
        return ByteLinesRow<Kind::kAdd, true>;
      case Kind::kLinearBurn:
        return ByteLinesRow<Kind::kLinearBurn, true>;
      case Kind::kScreen:
        return ByteLinesRow<Kind::kScreen, true>;
      default:
        return ByteLinesRow<Kind::kMix, true>;
    }
  }
  // Null for screen.
  static RowFn ByteLinesRowSse2Of(Kind kind) {
    switch (kind) {
      case Kind::kAdd:
        return ByteLinesRow<Kind::kAdd, false>;
      case Kind::kLinearBurn:
        return ByteLinesRow<Kind::kLinearBurn, false>;
      case Kind::kMix:
        return ByteLinesRow<Kind::kMix, false>;
      default:
        return nullptr;
    }
  }

  // ApplyConstant through Apply, a piece of the row at a time.
  static void RepeatedRow(const RowBlend& blend, std::uint32_t* t, std::uint32_t layer_pixel, int n) {
    constexpr int kPiece = 64;
    std::uint32_t layer[kPiece];
    std::fill_n(layer, kPiece, layer_pixel);
    for (int x = 0; x < n; x += kPiece) blend.Apply(t + x, layer, std::min(kPiece, n - x));
  }
  // Add (kAdd) or linear burn: the same amount on every pixel.
  template <bool kAdd, bool kAvx2>
  static void SaturatedRow(const RowBlend& blend, std::uint32_t* t, std::uint32_t layer_pixel, int n) {
    const std::uint8_t* table = kAdd ? blend.bytes_->add : blend.bytes_->sub;
    const std::uint32_t amount = table[layer_pixel & 0xFF] |
                                 static_cast<std::uint32_t>(table[layer_pixel >> 8 & 0xFF]) << 8 |
                                 static_cast<std::uint32_t>(table[layer_pixel >> 16 & 0xFF]) << 16;
    if (amount == 0) return;
    int x = kAvx2 ? SaturateRowAvx2<kAdd>(t, n, amount) : SaturateRowSse2<kAdd>(t, n, amount);
    for (; x < n; ++x) {
      std::uint32_t word = t[x] & 0xFF000000u;
      for (int c = 0; c < 24; c += 8) {
        const int v = static_cast<int>(t[x] >> c & 0xFF), a = static_cast<int>(amount >> c & 0xFF);
        word |= static_cast<std::uint32_t>(kAdd ? std::min(255, v + a) : std::max(0, v - a)) << c;
      }
      t[x] = word;
    }
  }
  // Mix or screen through the lines, the layer pixel in a register.
  template <Kind kKind, bool kAvx2>
  static void LinesConstantRow(const RowBlend& blend, std::uint32_t* t, std::uint32_t layer_pixel, int n) {
    int done;
    if constexpr (kAvx2)
      done = ByteLinesRowAvx2<kKind, true>(t, &layer_pixel, n, *blend.lines_);
    else
      done = ByteLinesRowSse2<kKind, true>(t, &layer_pixel, n, *blend.lines_);
    if (done < n) {
      std::uint32_t layer[8];  // the rest is less than a vector
      std::fill_n(layer, 8, layer_pixel);
      TableRow<NoGather>(t + done, layer, n - done, blend.table_->Data());
    }
  }
  static ConstantFn ConstantRowOf(const RowBlend& blend) {
    const Kind kind = blend.kind_;
    if (blend.bytes_ && kind == Kind::kAdd)
      return ChoosePath<ConstantFn>({.baseline = SaturatedRow<true, false>, .avx2 = SaturatedRow<true, true>});
    if (blend.bytes_ && kind == Kind::kLinearBurn)
      return ChoosePath<ConstantFn>({.baseline = SaturatedRow<false, false>, .avx2 = SaturatedRow<false, true>});
    if (blend.lines_ && kind == Kind::kMix)
      return ChoosePath<ConstantFn>(
          {.baseline = LinesConstantRow<Kind::kMix, false>, .avx2 = LinesConstantRow<Kind::kMix, true>});
    if (blend.lines_ && kind == Kind::kScreen)
      return ChoosePath<ConstantFn>({.baseline = RepeatedRow, .avx2 = LinesConstantRow<Kind::kScreen, true>});
    return RepeatedRow;
  }

  static RowFn ByteTablesRowOf(Kind kind) {
    switch (kind) {
      case Kind::kAdd:
        return ByteTablesRow<Kind::kAdd>;
      case Kind::kLinearBurn:
        return ByteTablesRow<Kind::kLinearBurn>;
      case Kind::kScreen:
        return ByteTablesRow<Kind::kScreen>;
      default:
        return ByteTablesRow<Kind::kMix>;
    }
  }
};

RowBlend::RowBlend(Kind kind, int percent, long long pixels) : kind_(kind) {
  if (!IsPercentKind(kind)) {
    row_ = kind == Kind::kMultiply
               ? ChoosePath<RowFn>(
                     {.baseline = Rows::Multiply, .avx2 = Rows::MultiplyAvx2, .avx512 = Rows::MultiplyAvx512})
               : ChoosePath<RowFn>({.baseline = Rows::Lighten, .avx2 = Rows::LightenAvx2, .avx512 = Rows::LightenAvx512});
    constant_ = Rows::RepeatedRow;
    return;
  }
  f_ = formula::PercentFraction(percent);
  row_ = Rows::Formula;
  // Images small enough that building a 256 × 256 table costs more than the
  // formula on every channel go without.
  if (pixels >= 16384) {
    auto tables = Tables().Get(kind, f_);
    table_ = std::move(tables.pairs);
    bytes_ = std::move(tables.bytes);
    lines_ = std::move(tables.lines);
    RowFn baseline = lines_ ? Rows::ByteLinesRowSse2Of(kind) : nullptr;
    row_ = ChoosePath<RowFn>({.baseline = baseline ? baseline : Rows::PairTableRow<NoGather>,
                              .avx2 = lines_ ? Rows::ByteLinesRowAvx2Of(kind) : Rows::PairTableRow<TableRowAvx2>,
                              .avx512 = Rows::PairTableRow<TableRowAvx512>,
                              .avx512vbmi = bytes_ ? Rows::ByteTablesRowOf(kind) : nullptr});
  }
  constant_ = Rows::ConstantRowOf(*this);
}

RowBlend::~RowBlend() = default;

namespace {
IMAGEOPS_TARGET_AVX512
int CopyOpaqueAvx512(std::uint32_t* to, const std::uint32_t* from, int n) {
  const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 16 <= n; x += 16) _mm512_storeu_si512(to + x, _mm512_or_si512(_mm512_loadu_si512(from + x), opaque));
  return x;
}

int NoWideCopy(std::uint32_t*, const std::uint32_t*, int) { return 0; }

// Its paths by level: it is called a row at a time, with nothing kept
// between calls.
const SimdPaths<int (*)(std::uint32_t*, const std::uint32_t*, int)> kCopyOpaquePaths{.baseline = NoWideCopy,
                                                                                     .avx512 = CopyOpaqueAvx512};
}  // namespace

void CopyOpaque(std::uint32_t* to, const std::uint32_t* from, int n) {
  int x = kCopyOpaquePaths.For(ActiveSimd())(to, from, n);
  for (; x < n; ++x) to[x] = from[x] | 0xFF000000u;
}

void BlendRows(Image& target, const Image& layer, const RowBlend& blend) {
  const int width = layer.Width();
  ParallelRanges(layer.Height(), RowGrain(width), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      blend.Apply(reinterpret_cast<std::uint32_t*>(target.Row(y)), reinterpret_cast<const std::uint32_t*>(layer.Row(y)),
                  width);
  });
}

namespace {
long long Pixels(const Image& image) { return static_cast<long long>(image.Width()) * image.Height(); }
}  // namespace

void BlendMix(Image& target, const Image& layer, int percent) {
  BlendRows(target, layer, RowBlend(RowBlend::Kind::kMix, percent, Pixels(layer)));
}

void BlendMultiply(Image& target, const Image& layer) {
  BlendRows(target, layer, RowBlend(RowBlend::Kind::kMultiply, 0, Pixels(layer)));
}

void BlendScreen(Image& target, const Image& layer, int percent) {
  BlendRows(target, layer, RowBlend(RowBlend::Kind::kScreen, percent, Pixels(layer)));
}

void BlendLighten(Image& target, const Image& layer) {
  BlendRows(target, layer, RowBlend(RowBlend::Kind::kLighten, 0, Pixels(layer)));
}

void BlendAdd(Image& target, const Image& layer, int percent) {
  BlendRows(target, layer, RowBlend(RowBlend::Kind::kAdd, percent, Pixels(layer)));
}

void BlendLinearBurn(Image& target, const Image& layer, int percent) {
  BlendRows(target, layer, RowBlend(RowBlend::Kind::kLinearBurn, percent, Pixels(layer)));
}

}  // namespace imageops
