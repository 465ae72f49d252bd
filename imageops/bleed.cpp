#include "imageops/bleed.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "imageops/exact_divide.h"
#include "imageops/extended.h"
#include "imageops/parallel.h"
#include "imageops/simd.h"

namespace imageops {

const double BleedStrengths[3] = {static_cast<double>(0.3f), 0.5, 1.0};
const int BleedKernel[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

namespace {
// Total weight of a full neighbourhood stays far below this, so every
// weighted sum fits an int.
constexpr int kMaxCentreWeight = 1 << 20;
}  // namespace

int BleedCentreWeight(double strength) {
  if (strength > 1.0) strength = 1.0;
  if (!(strength > 0.0)) throw std::domain_error("bleed strength must be above 0");
  const double centre = 8.0 / strength;
  if (!(centre < kMaxCentreWeight)) throw std::domain_error("bleed strength too small");
  return static_cast<int>(centre);
}

namespace {

// ---------------------------------------------------------------------------
// Speed-up: the 3 × 3 weighted sum as (sum of the valid 3 × 3 neighbours)
// + (c − 1) × centre. The 3 × 3 sum is formed as column sums of the valid
// rows (16 bits: at most 3 × 255), then the sum of three neighbouring
// column sums. The divisor is valid columns × valid rows − 1 + c; the
// division goes through the exact float reciprocal (exact_divide.h), whose
// operands here are integers below 2^24 and so exact in float.
// ---------------------------------------------------------------------------

// One pixel: bytes 0..2 from the column sums around it and its own bytes.
inline void BleedPixel(const std::uint16_t* columns, const std::uint8_t* p, int extra, float reciprocal, int divisor,
                       bool exact_reciprocal, std::uint8_t* out) {
  for (int ch = 0; ch < 3; ++ch) {
    const int sum = columns[ch - 4] + columns[ch] + columns[ch + 4] + extra * p[ch];
    const int q = exact_reciprocal ? DivideExactly(sum, reciprocal) : sum / divisor;
    out[ch] = static_cast<std::uint8_t>(q);
  }
  out[3] = p[3];
}

// Pixels [from, to) of a row whose neighbours on both sides are inside the
// image, all with the same divisor. columns points at column 0.
void BleedRunBase(const std::uint16_t* columns, const std::uint8_t* row, int from, int to, int extra, float reciprocal,
                  std::uint8_t* out) {
  const __m128 r = _mm_set1_ps(reciprocal);
  const __m128 e = _mm_set1_ps(static_cast<float>(extra));
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int x = from;
  for (; x + 4 <= to; x += 4) {
    __m128i q[4];
    for (int k = 0; k < 4; ++k) {
      const std::uint16_t* c = columns + (x + k) * 4;
      const __m128i three = _mm_add_epi16(_mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c - 4)),
                                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c))),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 4)));
      std::uint32_t w;
      std::memcpy(&w, row + (x + k) * 4, 4);
      const __m128i centre = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w)), zero), zero);
      const __m128 sum =
          _mm_add_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(three, zero)), _mm_mul_ps(e, _mm_cvtepi32_ps(centre)));
      q[k] = _mm_cvttps_epi32(_mm_mul_ps(sum, r));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                     _mm_or_si128(_mm_and_si128(bytes, colour), _mm_andnot_si128(colour, o)));
  }
  for (; x < to; ++x) BleedPixel(columns + x * 4, row + x * 4, extra, reciprocal, 1, true, out + x * 4);
}

IMAGEOPS_TARGET_AVX2
void BleedRunAvx2(const std::uint16_t* columns, const std::uint8_t* row, int from, int to, int extra, float reciprocal,
                  std::uint8_t* out) {
  const __m256 r = _mm256_set1_ps(reciprocal);
  const __m256 e = _mm256_set1_ps(static_cast<float>(extra));
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = from;
  for (; x + 8 <= to; x += 8) {
    __m256i q[4];
    for (int k = 0; k < 2; ++k) {
      const std::uint16_t* c = columns + (x + 4 * k) * 4;
      const __m256i three =
          _mm256_add_epi16(_mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c - 4)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c))),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 4)));
      const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (x + 4 * k) * 4));
      for (int half = 0; half < 2; ++half) {
        const __m128i t = half ? _mm256_extracti128_si256(three, 1) : _mm256_castsi256_si128(three);
        const __m128i p = half ? _mm_srli_si128(centre, 8) : centre;
        const __m256 sum = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(t)),
                                         _mm256_mul_ps(e, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(p))));
        q[2 * k + half] = _mm256_cvttps_epi32(_mm256_mul_ps(sum, r));
      }
    }
    const __m256i low = _mm256_packus_epi32(q[0], q[1]);
    const __m256i high = _mm256_packus_epi32(q[2], q[3]);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4),
                        _mm256_or_si256(_mm256_and_si256(bytes, colour), _mm256_andnot_si256(colour, o)));
  }
  for (; x < to; ++x) BleedPixel(columns + x * 4, row + x * 4, extra, reciprocal, 1, true, out + x * 4);
}

class BleedPass {
 public:
  BleedPass(const PictureRows& in, Image* out, int centre)
      : in_(in),
        out_(out),
        centre_(centre),
        width_(in.width),
        height_(in.height),
        run_(ChoosePath<RunFn>({.baseline = BleedRunBase, .avx2 = BleedRunAvx2})) {
    // Divisors: valid neighbours (1..9) − 1 + c.
    for (int n = 1; n <= 9; ++n) {
      divisor_[n] = n - 1 + centre_;
      reciprocal_[n] = ExactReciprocal(divisor_[n]);
    }
  }

  void ComputeRows(int y0, int y1) {
    const int grain = std::max(1, 16384 / std::max(width_, 1));
    ParallelRanges(y1 - y0, grain, [&](int b, int e) {
      std::vector<std::uint16_t> columns = ColumnScratch();
      for (int y = y0 + b; y < y0 + e; ++y) EmitRow(columns.data() + 4, y, 0, width_, out_->Row(y));
    });
  }

  // Columns -1 .. width, zero outside the image; 4 lanes a column.
  std::vector<std::uint16_t> ColumnScratch() const {
    return std::vector<std::uint16_t>(static_cast<std::size_t>(width_ + 2) * 4, 0);
  }

  // Columns [x0, x1) of row y into `out` (pixel x at out + 4x); `c` points
  // at column 0 of the column sums.
  void EmitRow(std::uint16_t* c, int y, int x0, int x1, std::uint8_t* out) const {
    const int top = std::max(0, y - 1), bottom = std::min(height_ - 1, y + 1);
    const int valid_rows = bottom - top + 1;
    const int lane0 = std::max(0, x0 - 1) * 4, lane1 = std::min(width_, x1 + 1) * 4;
    {
      const std::uint8_t* p = in_.Row(top);
      for (int i = lane0; i < lane1; ++i) c[i] = p[i];
    }
    for (int yy = top + 1; yy <= bottom; ++yy) {
      const std::uint8_t* p = in_.Row(yy);
      for (int i = lane0; i < lane1; ++i) c[i] = static_cast<std::uint16_t>(c[i] + p[i]);
    }
    const std::uint8_t* row = in_.Row(y);
    const int extra = centre_ - 1;
    auto pixel = [&](int x) {
      const int n = (std::min(width_ - 1, x + 1) - std::max(0, x - 1) + 1) * valid_rows;
      BleedPixel(c + x * 4, row + x * 4, extra, reciprocal_[n], divisor_[n], reciprocal_exact_, out + x * 4);
    };
    if (width_ < 3 || !reciprocal_exact_) {
      for (int x = x0; x < x1; ++x) pixel(x);
      return;
    }
    // Pixels with both neighbours inside the image, and the edge columns.
    const int inner0 = std::max(x0, 1), inner1 = std::min(x1, width_ - 1);
    if (x0 == 0) pixel(0);
    if (inner0 < inner1) run_(c, row, inner0, inner1, extra, reciprocal_[3 * valid_rows], out);
    if (x1 == width_) pixel(width_ - 1);
  }

 private:
  const PictureRows in_;
  Image* out_;
  const int centre_;
  const int width_, height_;
  // Pixels [from, to) of a row whose neighbours are all inside the image.
  using RunFn = void (*)(const std::uint16_t* columns, const std::uint8_t* row, int from, int to, int extra,
                         float reciprocal, std::uint8_t* out);
  const RunFn run_;
  // The float reciprocal is exact for divisors up to 1024 (exact_divide.h).
  const bool reciprocal_exact_ = centre_ <= 1000;
  int divisor_[10] = {};
  float reciprocal_[10] = {};
};

}  // namespace

class BleedRows::Pass : public BleedPass {
 public:
  using BleedPass::BleedPass;
};

BleedRows::BleedRows(const Image& in, Image& out, int centre)
    : pass_(std::make_unique<Pass>(PictureRows::Of(in), &out, centre)) {}
BleedRows::~BleedRows() = default;
void BleedRows::ComputeRows(int y0, int y1) { pass_->ComputeRows(y0, y1); }

class BleedSegments::Pass : public BleedPass {
 public:
  Pass(const PictureRows& in, int centre) : BleedPass(in, nullptr, centre), columns(ColumnScratch()) {}
  std::vector<std::uint16_t> columns;
};

BleedSegments::BleedSegments(const PictureRows& in, int centre) : pass_(std::make_unique<Pass>(in, centre)) {}
BleedSegments::~BleedSegments() = default;
void BleedSegments::Row(int y, int x0, int x1, std::uint8_t* out) {
  pass_->EmitRow(pass_->columns.data() + 4, y, x0, x1, out);
}

}  // namespace imageops
