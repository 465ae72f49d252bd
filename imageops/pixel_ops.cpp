#include "imageops/pixel_ops.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imageops/extended.h"
#include "imageops/parallel.h"

namespace imageops {

// ---------------------------------------------------------------------------
// The formulas, one channel at a time, exactly as stated in the header.
// ---------------------------------------------------------------------------
namespace formula {
namespace {

const Extended kH = 1.0L / 100.0L;  // nearest extended to 0.01
const Extended kK = 1.0L / 255.0L;  // nearest extended to 1/255
const Extended k255 = static_cast<Extended>(255.0f);

const double kE1 = static_cast<double>(2.2f);
const double kE2 = static_cast<double>(0.45454545f);
const Extended kWB = static_cast<Extended>(0.222015f);
const Extended kWG = static_cast<Extended>(0.706655f);
const Extended kWR = static_cast<Extended>(0.07133f);

}  // namespace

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

namespace {
double WeightedPower(int v, Extended weight) {
  return static_cast<double>(static_cast<Extended>(std::pow(static_cast<double>(v), kE1)) * weight);
}
double LuminanceSum(double a, double b, double c) {
  return static_cast<double>((static_cast<Extended>(a) + b) + c);
}
int LuminanceOfSum(double s) { return Trunc(std::pow(s, kE2)); }
}  // namespace

int Luminance(int b, int g, int r) {
  double a = WeightedPower(b, kWB);
  double bb = WeightedPower(g, kWG);
  double c = WeightedPower(r, kWR);
  return LuminanceOfSum(LuminanceSum(a, bb, c));
}

// Exposed to the fast path below (same translation unit).
namespace internal {
double WeightedPowerB(int v) { return WeightedPower(v, kWB); }
double WeightedPowerG(int v) { return WeightedPower(v, kWG); }
double WeightedPowerR(int v) { return WeightedPower(v, kWR); }
double Sum(double a, double b, double c) { return LuminanceSum(a, b, c); }
int OfSum(double s) { return LuminanceOfSum(s); }
}  // namespace internal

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
bool WorthATable(const Image& layer) {
  return static_cast<long long>(layer.Width()) * layer.Height() >= 16384;
}

template <typename ChannelFn>
void ForEachChannelPair(Image& target, const Image& layer, ChannelFn fn) {
  const int width = layer.Width();
  ParallelRanges(layer.Height(), RowGrain(width), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* t = target.Row(y);
      const std::uint8_t* l = layer.Row(y);
      for (int x = 0; x < width; ++x, t += 4, l += 4) {
        t[0] = static_cast<std::uint8_t>(fn(t[0], l[0]));
        t[1] = static_cast<std::uint8_t>(fn(t[1], l[1]));
        t[2] = static_cast<std::uint8_t>(fn(t[2], l[2]));
      }
    }
  });
}

// A blend t, l → value tabulated for all 65536 pairs with its own formula.
class PairTable {
 public:
  template <typename ChannelFn>
  explicit PairTable(ChannelFn fn) : table_(65536) {
    ParallelRanges(256, 16, [&](int t0, int t1) {
      for (int t = t0; t < t1; ++t)
        for (int l = 0; l < 256; ++l) table_[t * 256 + l] = static_cast<std::uint8_t>(fn(t, l));
    });
  }
  std::uint8_t operator()(int t, int l) const { return table_[t * 256 + l]; }

 private:
  std::vector<std::uint8_t> table_;
};

template <typename ChannelFn>
void BlendThroughTable(Image& target, const Image& layer, ChannelFn fn) {
  if (!WorthATable(layer)) {
    ForEachChannelPair(target, layer, fn);
    return;
  }
  const PairTable table(fn);
  ForEachChannelPair(target, layer, [&table](int t, int l) { return table(t, l); });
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
// are more than 3.5 apart, so a bin of width 2 in S_d meets at most one of
// them within the margin m = 2^-30: the bin stores how many thresholds lie
// below it and which one may lie inside it. A pixel whose S_d comes within m
// of that threshold is computed with the formula instead.
class LuminanceTables {
 public:
  LuminanceTables() {
    for (int v = 0; v < 256; ++v) {
      a_[v] = formula::internal::WeightedPowerB(v);
      b_[v] = formula::internal::WeightedPowerG(v);
      c_[v] = formula::internal::WeightedPowerR(v);
    }
    const double s_max = formula::internal::Sum(a_[255], b_[255], c_[255]);
    const int top = formula::internal::OfSum(s_max);
    thresholds_[0] = kInfinity;  // "no threshold here"
    for (int k = 1; k < 256; ++k) thresholds_[k] = k <= top ? Threshold(k, s_max) : kInfinity;

    const int bins = static_cast<int>(s_max * 0.5) + 2;
    below_.assign(bins, 0);
    inside_.assign(bins, 0);
    int k = 1;  // first threshold not yet below the current bin's window
    for (int j = 0; j < bins; ++j) {
      const double window_low = 2.0 * j - kMargin;
      const double window_high = 2.0 * j + 2.0 + kMargin;
      while (k <= top && thresholds_[k] < window_low) ++k;
      below_[j] = static_cast<std::uint8_t>(k - 1);
      inside_[j] = static_cast<std::uint8_t>(k <= top && thresholds_[k] <= window_high ? k : 0);
    }
  }

  int Luminance(int b, int g, int r) const {
    const double s = (a_[b] + b_[g]) + c_[r];
    const int bin = static_cast<int>(s * 0.5);
    const double threshold = thresholds_[inside_[bin]];
    const double d = s - threshold;
    if (std::fabs(d) <= kMargin) return formula::Luminance(b, g, r);
    return below_[bin] + (d >= 0.0 ? 1 : 0);
  }

 private:
  static constexpr double kInfinity = HUGE_VAL;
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
      if (formula::internal::OfSum(s) >= level)
        hi = mid;
      else
        lo = mid + 1;
    }
    double s;
    std::memcpy(&s, &lo, sizeof s);
    return s;
  }

  double a_[256], b_[256], c_[256];
  double thresholds_[256];
  std::vector<std::uint8_t> below_;
  std::vector<std::uint8_t> inside_;
};

}  // namespace

void MakeLuminance(Image& target, const Image& source) {
  const int width = source.Width();
  auto run = [&](auto luminance) {
    ParallelRanges(source.Height(), RowGrain(width), [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        std::uint8_t* t = target.Row(y);
        const std::uint8_t* s = source.Row(y);
        for (int x = 0; x < width; ++x, t += 4, s += 4) {
          const auto v = static_cast<std::uint8_t>(luminance(s[0], s[1], s[2]));
          t[0] = v;
          t[1] = v;
          t[2] = v;
        }
      }
    });
  };
  if (static_cast<long long>(width) * source.Height() < 4096) {
    run([](int b, int g, int r) { return formula::Luminance(b, g, r); });
    return;
  }
  const LuminanceTables tables;
  run([&tables](int b, int g, int r) { return tables.Luminance(b, g, r); });
}

void ApplyLevels(Image& image, int low, int high) {
  int table[256];
  formula::LevelsTable(low, high, table);
  std::uint8_t bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(table[i]);
  const int width = image.Width();
  ParallelRanges(image.Height(), RowGrain(width), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* p = image.Row(y);
      for (int x = 0; x < width; ++x, p += 4) {
        p[0] = bytes[p[0]];
        p[1] = bytes[p[1]];
        p[2] = bytes[p[2]];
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
