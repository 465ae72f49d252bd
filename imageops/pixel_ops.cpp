#include "imageops/pixel_ops.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Images small enough that building a 256 × 256 table costs more than the
// formula on every channel.
bool WorthATable(const Image& layer) { return static_cast<long long>(layer.Width()) * layer.Height() >= 16384; }

template <typename ChannelFn>
void ForEachChannelPair(Image& target, const Image& layer, ChannelFn fn) {
  const int width = layer.Width();
  ParallelRanges(layer.Height(), RowGrain(width), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      // Whole-word loads and stores: byte stores would make the compiler
      // reload everything they might alias.
      auto* t = reinterpret_cast<std::uint32_t*>(target.Row(y));
      const auto* l = reinterpret_cast<const std::uint32_t*>(layer.Row(y));
      for (int x = 0; x < width; ++x) {
        const std::uint32_t tw = t[x], lw = l[x];
        const std::uint32_t b = fn(static_cast<int>(tw & 0xFF), static_cast<int>(lw & 0xFF));
        const std::uint32_t g = fn(static_cast<int>(tw >> 8 & 0xFF), static_cast<int>(lw >> 8 & 0xFF));
        const std::uint32_t r = fn(static_cast<int>(tw >> 16 & 0xFF), static_cast<int>(lw >> 16 & 0xFF));
        t[x] = (tw & 0xFF000000u) | b | g << 8 | r << 16;
      }
    }
  });
}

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

template <typename ChannelFn>
void BlendThroughTable(Image& target, const Image& layer, ChannelFn fn) {
  if (!WorthATable(layer)) {
    ForEachChannelPair(target, layer, fn);
    return;
  }
  const PairTable table(fn);
  const std::uint8_t* const data = table.Data();
  const int width = layer.Width();
  const bool avx2 = SimdAtLeast(Simd::kAvx2);
  ParallelRanges(layer.Height(), RowGrain(width), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      auto* t = reinterpret_cast<std::uint32_t*>(target.Row(y));
      const auto* l = reinterpret_cast<const std::uint32_t*>(layer.Row(y));
      const int done = avx2 ? TableRowAvx2(t, l, width, data) : 0;
      for (int x = done; x < width; ++x) {
        const std::uint32_t tw = t[x], lw = l[x];
        const std::uint32_t b = data[(tw & 0xFF) << 8 | (lw & 0xFF)];
        const std::uint32_t g = data[(tw & 0xFF00) | (lw >> 8 & 0xFF)];
        const std::uint32_t r = data[(tw >> 8 & 0xFF00) | (lw >> 16 & 0xFF)];
        t[x] = (tw & 0xFF000000u) | b | g << 8 | r << 16;
      }
    }
  });
}

// Applies a byte-parallel operation to whole pixels with SSE2, then restores
// byte 3 of each target pixel.
template <typename VectorFn, typename ScalarFn>
void BlendWords(Image& target, const Image& layer, VectorFn vfn, ScalarFn sfn) {
  const int width = layer.Width();
  ParallelRanges(layer.Height(), RowGrain(width), [&](int y0, int y1) {
    const __m128i colour = _mm_set1_epi32(static_cast<int>(kColourMask));
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* t = target.Row(y);
      const std::uint8_t* l = layer.Row(y);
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
  });
}

// floor(v / 255) for 0 ≤ v ≤ 65025 in 16-bit lanes: (v + 1 + (v >> 8)) >> 8.
inline __m128i DivideBy255(__m128i v) {
  __m128i one = _mm_set1_epi16(1);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, one), _mm_srli_epi16(v, 8)), 8);
}

// --- Luminance --------------------------------------------------------------
//
// The luminance of a pixel is trunc(pow(S, E2)) with S the double-rounded
// extended sum of three tabled weighted powers. Because pow and every
// rounding are monotone, the luminance is the number of levels k ≥ 1 whose
// threshold T[k] (the least double S with trunc(pow(S, E2)) ≥ k, found by
// bisection over doubles with the formula itself) is at most S.
//
// S is formed here in plain double arithmetic (S_d), which lies within
// 2^-33 of the extended-precision S for every S below 2^18. The thresholds
// are more than 3.5 apart, so the window of a bin of width 2 in S_d, widened
// by the margin m = 2^-30 on each side, holds at most one of them. A bin
// records how many thresholds lie below its window and whether one lies in
// it; only then is S_d compared with that threshold, and a pixel whose S_d
// comes within m of it is computed with the formula instead.
class LuminanceTables {
 public:
  LuminanceTables() {
    for (int v = 0; v < 256; ++v) {
      a_[v] = WeightedPower(v, kWB);
      b_[v] = WeightedPower(v, kWG);
      c_[v] = WeightedPower(v, kWR);
    }
    const double s_max = LuminanceSum(a_[255], b_[255], c_[255]);
    const int top = LuminanceOfSum(s_max);
    for (int k = 1; k <= top; ++k) thresholds_[k] = Threshold(k, s_max);
    for (int k = top + 1; k <= 256; ++k) thresholds_[k] = HUGE_VAL;

    const int bins = static_cast<int>(s_max * 0.5) + 2;
    bins_.assign(bins, 0);
    int k = 1;  // first threshold not below the current bin's window
    for (int j = 0; j < bins; ++j) {
      const double window_low = 2.0 * j - kMargin;
      const double window_high = 2.0 * j + 2.0 + kMargin;
      while (k <= top && thresholds_[k] < window_low) ++k;
      const bool inside = k <= top && thresholds_[k] <= window_high;
      bins_[j] = static_cast<std::uint16_t>((k - 1) | (inside ? kInside : 0));
    }
    bin_data_ = bins_.data();
  }

  int Luminance(int b, int g, int r) const {
    const double s = (a_[b] + b_[g]) + c_[r];
    const unsigned bin = bin_data_[static_cast<int>(s * 0.5)];
    const int below = static_cast<int>(bin & 0xFF);
    if (!(bin & kInside)) return below;
    const double d = s - thresholds_[below + 1];
    if (std::fabs(d) <= kMargin) return formula::Luminance(b, g, r);
    return below + (d >= 0.0 ? 1 : 0);
  }

 private:
  static constexpr double kMargin = 0x1p-30;
  static constexpr unsigned kInside = 0x100;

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
  double thresholds_[257] = {};
  std::vector<std::uint16_t> bins_;
  const std::uint16_t* bin_data_ = nullptr;
};

}  // namespace

void MakeLuminance(Image& target, const Image& source) {
  const int width = source.Width();
  auto run = [&](auto luminance) {
    ParallelRanges(source.Height(), RowGrain(width), [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        auto* t = reinterpret_cast<std::uint32_t*>(target.Row(y));
        const auto* s = reinterpret_cast<const std::uint32_t*>(source.Row(y));
        for (int x = 0; x < width; ++x) {
          const std::uint32_t w = s[x];
          const auto v = static_cast<std::uint32_t>(
              luminance(static_cast<int>(w & 0xFF), static_cast<int>(w >> 8 & 0xFF), static_cast<int>(w >> 16 & 0xFF)));
          t[x] = (t[x] & 0xFF000000u) | v * 0x010101u;
        }
      }
    });
  };
  if (static_cast<long long>(width) * source.Height() < 4096) {
    run([](int b, int g, int r) { return formula::Luminance(b, g, r); });
    return;
  }
  // Built once per process, by the first call on a picture this large.
  static const LuminanceTables tables;
  run([](int b, int g, int r) { return tables.Luminance(b, g, r); });
}

void ApplyLevels(Image& image, int low, int high) {
  int table[256];
  formula::LevelsTable(low, high, table);
  std::uint8_t bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(table[i]);
  const int width = image.Width();
  ParallelRanges(image.Height(), RowGrain(width), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      auto* p = reinterpret_cast<std::uint32_t*>(image.Row(y));
      for (int x = 0; x < width; ++x) {
        const std::uint32_t w = p[x];
        p[x] = (w & 0xFF000000u) | bytes[w & 0xFF] | static_cast<std::uint32_t>(bytes[w >> 8 & 0xFF]) << 8 |
               static_cast<std::uint32_t>(bytes[w >> 16 & 0xFF]) << 16;
      }
    }
  });
}

void BlendMix(Image& target, const Image& layer, int percent) {
  const double f = formula::PercentFraction(percent);
  BlendThroughTable(target, layer, [f](int t, int l) { return formula::Mix(t, l, f); });
}

void BlendMultiply(Image& target, const Image& layer) {
  BlendWords(
      target, layer,
      [](__m128i t, __m128i l) {
        const __m128i zero = _mm_setzero_si128();
        __m128i lo = DivideBy255(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(l, zero)));
        __m128i hi = DivideBy255(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(l, zero)));
        return _mm_packus_epi16(lo, hi);
      },
      formula::Multiply);
}

void BlendScreen(Image& target, const Image& layer, int percent) {
  const double f = formula::PercentFraction(percent);
  BlendThroughTable(target, layer, [f](int t, int l) { return formula::Screen(t, l, f); });
}

void BlendLighten(Image& target, const Image& layer) {
  BlendWords(
      target, layer, [](__m128i t, __m128i l) { return _mm_max_epu8(t, l); }, formula::Lighten);
}

void BlendAdd(Image& target, const Image& layer, int percent) {
  const double f = formula::PercentFraction(percent);
  BlendThroughTable(target, layer, [f](int t, int l) { return formula::Add(t, l, f); });
}

void BlendLinearBurn(Image& target, const Image& layer, int percent) {
  const double f = formula::PercentFraction(percent);
  BlendThroughTable(target, layer, [f](int t, int l) { return formula::LinearBurn(t, l, f); });
}

}  // namespace imageops
