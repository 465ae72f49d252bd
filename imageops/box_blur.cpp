#include "imageops/box_blur.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageops/exact_divide.h"
#include "imageops/parallel.h"
#include "imageops/simd.h"

namespace imageops {

bool BlurBusy = false;

namespace {

constexpr int kMaxRadius = 10;
constexpr int kPumpEvery = 100;

int EffectiveRadius(int radius) { return std::clamp(radius, 0, kMaxRadius); }

// ---------------------------------------------------------------------------
// Speed-up: one pass as separable running sums.
//
// The image is cut into column stripes, one per core. For every input row a
// stripe forms the horizontal window sums H of its output columns (over the
// valid columns; at most 21 × 255, so 16 bits hold them); for every output
// row it keeps the vertical sums V of H over the valid rows, adding the H row
// entering the window and subtracting the one leaving it. V / (valid columns
// × valid rows), rounded down, is the box average. All sums are exact
// integers, so the result is the direct definition's.
// ---------------------------------------------------------------------------

// --- Row kernels: baseline (SSE2) and AVX2 ---------------------------------

inline __m128i PixelLanes(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w)), _mm_setzero_si128());
}

// h[(x - x0) * 4 + c] = sum of byte c of row over columns [x - r, x + r]
// inside [0, width), for x in [x0, x1). Running sums, one pixel at a time.
void HorizontalSumsBase(const std::uint8_t* row, int width, int x0, int x1, int r, std::uint16_t* h) {
  __m128i sum = _mm_setzero_si128();
  for (int x = std::max(0, x0 - r); x <= std::min(width - 1, x0 + r); ++x)
    sum = _mm_add_epi16(sum, PixelLanes(row + x * 4));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(h), sum);
  for (int x = x0 + 1; x < x1; ++x) {
    const int enter = x + r, leave = x - r - 1;
    if (enter < width) sum = _mm_add_epi16(sum, PixelLanes(row + enter * 4));
    if (leave >= 0) sum = _mm_sub_epi16(sum, PixelLanes(row + leave * 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(h + (x - x0) * 4), sum);
  }
}

// The same sums as differences of prefix sums: prefix[c] is the sum of the
// valid columns up to c, for c in [x0 - r - 1, x1 + r), kept modulo 2^16;
// a window sum is below 2^16, so the wrapped difference is exact. The
// vector paths scan whole registers of pixels; these two parts around the
// scan are shared.
struct PrefixSpan {
  PrefixSpan(int width, int x0, int x1, int r, std::uint16_t* prefix)
      : first(x0 - r - 1), end(x1 + r), lo(std::max(0, x0 - r)), hi(std::min(width, x1 + r)), p(prefix - first * 4) {
    for (int c = first; c < lo; ++c) std::memset(p + c * 4, 0, 8);
  }
  int first, end;    // columns of the prefix
  int lo, hi;        // columns inside the image
  std::uint16_t* p;  // p[c * 4] is column c
};

// Finishes the prefix from column c (carry: the sum up to column c - 1),
// starts bringing in the next input row, and forms the window sums.
template <typename = void>
inline __attribute__((always_inline)) void FinishHorizontalSums(const PrefixSpan& span, int c, __m128i carry,
                                                                const std::uint8_t* row, std::ptrdiff_t next_row_offset,
                                                                int x0, int x1, int r, const std::uint16_t* prefix,
                                                                std::uint16_t* h) {
  for (; c < span.hi; ++c) {
    carry = _mm_add_epi16(carry, PixelLanes(row + c * 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(span.p + c * 4), carry);
  }
  for (; c < span.end; ++c) _mm_storel_epi64(reinterpret_cast<__m128i*>(span.p + c * 4), carry);
  for (int b = span.lo * 4; b < span.hi * 4; b += 64)
    _mm_prefetch(reinterpret_cast<const char*>(row + next_row_offset + b), _MM_HINT_T0);
  const int lanes = (x1 - x0) * 4;
  const std::uint16_t* leave = prefix;
  const std::uint16_t* enter = prefix + (2 * r + 1) * 4;
  for (int i = 0; i < lanes; ++i) h[i] = static_cast<std::uint16_t>(enter[i] - leave[i]);
}

IMAGEOPS_TARGET_AVX2
void HorizontalSumsAvx2(const std::uint8_t* row, std::ptrdiff_t next_row_offset, int width, int x0, int x1, int r,
                        std::uint16_t* prefix, std::uint16_t* h) {
  const PrefixSpan span(width, x0, x1, r, prefix);
  __m256i carry = _mm256_setzero_si256();
  int c = span.lo;
  for (; c + 4 <= span.hi; c += 4) {
    __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c * 4)));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
    const __m256i second = _mm256_blend_epi32(_mm256_setzero_si256(), _mm256_permute4x64_epi64(v, 0x55), 0xF0);
    v = _mm256_add_epi16(v, second);  // the scan of these four pixels alone
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(span.p + c * 4), _mm256_add_epi16(v, carry));
    // The carry chain is one addition long; the permute stays off it.
    carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(v, 0xFF));
  }
  FinishHorizontalSums(span, c, _mm256_castsi256_si128(carry), row, next_row_offset, x0, x1, r, prefix, h);
}

// GCC 12 reports its own AVX-512 intrinsics' "undefined" operands as
// uninitialized; the operands are never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The same prefix sums, eight pixels a register.
IMAGEOPS_TARGET_AVX512
void HorizontalSumsAvx512(const std::uint8_t* row, std::ptrdiff_t next_row_offset, int width, int x0, int x1, int r,
                          std::uint16_t* prefix, std::uint16_t* h) {
  const PrefixSpan span(width, x0, x1, r, prefix);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i last = _mm512_set1_epi64(7);
  __m512i carry = zero;
  int c = span.lo;
  for (; c + 8 <= span.hi; c += 8) {
    __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c * 4)));
    // Each 64-bit element is a pixel: add the one before it, then the two,
    // then the four before.
    v = _mm512_add_epi16(v, _mm512_alignr_epi64(v, zero, 7));
    v = _mm512_add_epi16(v, _mm512_alignr_epi64(v, zero, 6));
    v = _mm512_add_epi16(v, _mm512_alignr_epi64(v, zero, 4));
    _mm512_storeu_si512(span.p + c * 4, _mm512_add_epi16(v, carry));
    carry = _mm512_add_epi16(carry, _mm512_permutexvar_epi64(last, v));
  }
  FinishHorizontalSums(span, c, _mm512_castsi512_si128(carry), row, next_row_offset, x0, x1, r, prefix, h);
}

// One output row segment of n pixels: the column sums move down a row
// (v += add - sub), and each pixel's bytes 0..2 become v / divisor through
// the exact reciprocal, byte 3 coming from `original`.
inline void StepAndEmitPixel(std::int32_t* v, const std::uint16_t* add, const std::uint16_t* sub, float reciprocal,
                             const std::uint8_t* original, std::uint8_t* out) {
  for (int c = 0; c < 4; ++c) v[c] += static_cast<std::int32_t>(add[c]) - static_cast<std::int32_t>(sub[c]);
  for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(DivideExactly(v[c], reciprocal));
  out[3] = original[3];
}

void StepAndEmitBase(std::int32_t* v, const std::uint16_t* add, const std::uint16_t* sub, int n, float reciprocal,
                     const std::uint8_t* original, std::uint8_t* out) {
  const __m128 r = _mm_set1_ps(reciprocal);
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128i q[4];
    for (int k = 0; k < 4; ++k) {
      const int lane = (x + k) * 4;
      const __m128i a = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(add + lane)), zero);
      const __m128i b = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sub + lane)), zero);
      __m128i* vp = reinterpret_cast<__m128i*>(v + lane);
      const __m128i sum = _mm_sub_epi32(_mm_add_epi32(_mm_loadu_si128(vp), a), b);
      _mm_storeu_si128(vp, sum);
      q[k] = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), r));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(original + x * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                     _mm_or_si128(_mm_and_si128(bytes, colour), _mm_andnot_si128(colour, o)));
  }
  for (; x < n; ++x) StepAndEmitPixel(v + x * 4, add + x * 4, sub + x * 4, reciprocal, original + x * 4, out + x * 4);
}

IMAGEOPS_TARGET_AVX2
void StepAndEmitAvx2(std::int32_t* v, const std::uint16_t* add, const std::uint16_t* sub, int n, float reciprocal,
                     const std::uint8_t* original, std::uint8_t* out) {
  const __m256 r = _mm256_set1_ps(reciprocal);
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i q[4];
    for (int k = 0; k < 2; ++k) {
      const int lane = (x + 4 * k) * 4;  // sixteen lanes: four pixels
      // add - sub lies within ±21 × 255, so 16 bits hold it.
      const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + lane)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sub + lane)));
      for (int half = 0; half < 2; ++half) {
        const __m128i part = half ? _mm256_extracti128_si256(d, 1) : _mm256_castsi256_si128(d);
        __m256i* vp = reinterpret_cast<__m256i*>(v + lane + half * 8);
        const __m256i sum = _mm256_add_epi32(_mm256_loadu_si256(vp), _mm256_cvtepi16_epi32(part));
        _mm256_storeu_si256(vp, sum);
        q[2 * k + half] = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), r));
      }
    }
    // q[0] holds pixels 0,1; q[1] 2,3; q[2] 4,5; q[3] 6,7. The packs work
    // within 128-bit halves; the permute puts the pixels back in order.
    const __m256i low = _mm256_packus_epi32(q[0], q[1]);
    const __m256i high = _mm256_packus_epi32(q[2], q[3]);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(original + x * 4));
    const __m256i pixels = _mm256_or_si256(_mm256_and_si256(bytes, colour), _mm256_andnot_si256(colour, o));
    // The output is not read again in this pass: keep it out of the cache.
    if ((reinterpret_cast<std::uintptr_t>(out + x * 4) & 31) == 0)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x * 4), pixels);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), pixels);
  }
  for (; x < n; ++x) StepAndEmitPixel(v + x * 4, add + x * 4, sub + x * 4, reciprocal, original + x * 4, out + x * 4);
}

IMAGEOPS_TARGET_AVX512
void StepAndEmitAvx512(std::int32_t* v, const std::uint16_t* add, const std::uint16_t* sub, int n, float reciprocal,
                       const std::uint8_t* original, std::uint8_t* out) {
  const __m512 r = _mm512_set1_ps(reciprocal);
  const __mmask64 byte3 = 0x8888888888888888ull;  // the fourth byte of each of sixteen pixels
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    __m512i pixels = _mm512_setzero_si512();
    for (int k = 0; k < 4; ++k) {
      const int lane = (x + 4 * k) * 4;  // sixteen lanes: four pixels
      // add - sub lies within ±21 × 255, so 16 bits hold it.
      const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + lane)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sub + lane)));
      std::int32_t* vp = v + lane;
      const __m512i sum = _mm512_add_epi32(_mm512_loadu_si512(vp), _mm512_cvtepi16_epi32(d));
      _mm512_storeu_si512(vp, sum);
      const __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(sum), r));
      const __m128i bytes = _mm512_cvtusepi32_epi8(q);
      switch (k) {
        case 0:
          pixels = _mm512_castsi128_si512(bytes);
          break;
        case 1:
          pixels = _mm512_inserti32x4(pixels, bytes, 1);
          break;
        case 2:
          pixels = _mm512_inserti32x4(pixels, bytes, 2);
          break;
        default:
          pixels = _mm512_inserti32x4(pixels, bytes, 3);
          break;
      }
    }
    std::uint8_t* o = out + x * 4;
    pixels = _mm512_mask_blend_epi8(byte3, pixels, _mm512_loadu_si512(original + x * 4));
    // The output is not read again in this pass: whole cache lines go
    // straight to memory.
    if ((reinterpret_cast<std::uintptr_t>(o) & 63) == 0)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(o), pixels);
    else
      _mm512_storeu_si512(o, pixels);
  }
  for (; x < n; ++x) StepAndEmitPixel(v + x * 4, add + x * 4, sub + x * 4, reciprocal, original + x * 4, out + x * 4);
}

#pragma GCC diagnostic pop

// --- The pass ---------------------------------------------------------------

class BlurPass {
 public:
  BlurPass(int width, int height, int radius)
      : r_(radius),
        width_(width),
        height_(height),
        avx2_(SimdAtLeast(Simd::kAvx2)),
        avx512_(SimdAtLeast(Simd::kAvx512)) {
    for (int d = 1; d <= kWindowArea; ++d) reciprocal_[d] = ExactReciprocal(d);
    const int stripe_count = std::max(1, std::min(width_ / 64, std::max(ThreadCount(), width_ / kStripeWidth)));
    for (int i = 0; i < stripe_count; ++i) {
      int x0 = static_cast<int>(static_cast<long long>(width_) * i / stripe_count);
      int x1 = static_cast<int>(static_cast<long long>(width_) * (i + 1) / stripe_count);
      stripes_.push_back(std::make_unique<Stripe>(x0, x1, r_));
    }
  }

  // Starts a pass that reads `in` and writes `out` (same size, distinct);
  // the working memory is kept from pass to pass.
  void Start(const Image& in, Image& out) {
    in_ = &in;
    out_ = &out;
    for (auto& stripe : stripes_) {
      stripe->row = INT_MIN;
      stripe->next_input = 0;
    }
  }

  // Computes output rows [y0, y1); rows must come in order within the pass.
  void ComputeRows(int y0, int y1) {
    RunParallel(static_cast<int>(stripes_.size()), [&](int i) {
      Stripe& s = *stripes_[i];
      for (int y = y0; y < y1; ++y) StepRow(s, y);
      _mm_sfence();  // the streamed rows are visible before the part is reported done
    });
  }

 private:
  static constexpr int kWindowArea = (2 * kMaxRadius + 1) * (2 * kMaxRadius + 1);
  // Stripes narrow enough that the H rows of a window stay in the cache.
  static constexpr int kStripeWidth = 480;

  struct Stripe {
    Stripe(int x0_, int x1_, int r)
        : x0(x0_),
          x1(x1_),
          lanes((x1_ - x0_) * 4),
          slots(2 * r + 2),
          rows(static_cast<std::size_t>(slots) * lanes),
          prefix(static_cast<std::size_t>(x1_ - x0_ + 2 * r + 1) * 4),
          columns(lanes),
          zeros(lanes) {}
    int x0, x1;                         // output columns
    int lanes;                          // 4 a column
    int slots;                          // H rows kept: the window and the row leaving it
    std::vector<std::uint16_t> rows;    // H of input rows, row yy in slot yy % slots
    std::vector<std::uint16_t> prefix;  // scratch of the AVX2 horizontal sums
    std::vector<std::int32_t> columns;  // V for the current output row
    std::vector<std::uint16_t> zeros;   // stands for a missing H row
    int row = INT_MIN;                  // output row V stands for (none yet)
    int next_input = 0;                 // first input row without H
  };

  std::uint16_t* HRow(Stripe& s, int yy) { return s.rows.data() + static_cast<std::size_t>(yy % s.slots) * s.lanes; }

  // Makes sure H exists for the input rows from `first` (when the stripe
  // starts afresh) up to `last`.
  void HorizontalUpTo(Stripe& s, int first, int last) {
    if (s.next_input < first) s.next_input = first;
    for (; s.next_input <= last; ++s.next_input) {
      const std::uint8_t* row = in_->Row(s.next_input);
      const std::ptrdiff_t next = s.next_input + 1 < height_ ? static_cast<std::ptrdiff_t>(in_->Stride()) : 0;
      if (avx512_) {
        HorizontalSumsAvx512(row, next, width_, s.x0, s.x1, r_, s.prefix.data(), HRow(s, s.next_input));
      } else if (avx2_) {
        HorizontalSumsAvx2(row, next, width_, s.x0, s.x1, r_, s.prefix.data(), HRow(s, s.next_input));
      } else {
        HorizontalSumsBase(row, width_, s.x0, s.x1, r_, HRow(s, s.next_input));
      }
    }
  }

  // Computes output row y: brings V to the window of row y and emits it.
  void StepRow(Stripe& s, int y) {
    const int top = std::max(0, y - r_), bottom = std::min(height_ - 1, y + r_);
    const std::uint16_t* add = s.zeros.data();
    const std::uint16_t* sub = s.zeros.data();
    if (s.row != y - 1) {
      s.next_input = top;
      HorizontalUpTo(s, top, bottom);
      std::fill(s.columns.begin(), s.columns.end(), 0);
      for (int yy = top; yy <= bottom; ++yy) {
        const std::uint16_t* h = HRow(s, yy);
        for (int i = 0; i < s.lanes; ++i) s.columns[i] += h[i];
      }
    } else {
      HorizontalUpTo(s, top, bottom);
      const int enter = y + r_, leave = y - r_ - 1;
      if (enter < height_) add = HRow(s, enter);
      if (leave >= 0) sub = HRow(s, leave);
    }
    s.row = y;

    const int valid_rows = bottom - top + 1;
    // Columns whose window the image's left or right edge clips have
    // divisors of their own.
    const int inner_begin = std::clamp(r_, s.x0, s.x1);
    const int inner_end = std::clamp(width_ - r_, inner_begin, s.x1);
    const std::uint8_t* in_row = in_->Row(y);
    std::uint8_t* out_row = out_->Row(y);
    auto* kernel = avx512_ ? StepAndEmitAvx512 : avx2_ ? StepAndEmitAvx2 : StepAndEmitBase;
    auto emit = [&](int from, int to, float reciprocal) {
      const int lane = (from - s.x0) * 4;
      kernel(s.columns.data() + lane, add + lane, sub + lane, to - from, reciprocal, in_row + from * 4,
             out_row + from * 4);
    };
    auto clipped = [&](int x) {
      const int valid_columns = std::min(width_ - 1, x + r_) - std::max(0, x - r_) + 1;
      emit(x, x + 1, reciprocal_[valid_columns * valid_rows]);
    };
    for (int x = s.x0; x < inner_begin; ++x) clipped(x);
    emit(inner_begin, inner_end, reciprocal_[(2 * r_ + 1) * valid_rows]);
    for (int x = inner_end; x < s.x1; ++x) clipped(x);
  }

  const Image* in_ = nullptr;
  Image* out_ = nullptr;
  const int r_;
  const int width_, height_;
  const bool avx2_;
  const bool avx512_;
  float reciprocal_[kWindowArea + 1] = {};
  std::vector<std::unique_ptr<Stripe>> stripes_;
};

std::string GiveUpCaption(int low, int high, Bounds now) {
  return std::to_string(low) + "/" + std::to_string(now.low) + " : " + std::to_string(high) + "/" +
         std::to_string(now.high);
}

}  // namespace

void BoxBlurPass(const Image& in, Image& out, int radius) {
  const int r = EffectiveRadius(radius);
  if (r == 0) {
    out.Assign(in);
    return;
  }
  BlurPass pass(in.Width(), in.Height(), r);
  pass.Start(in, out);
  pass.ComputeRows(0, in.Height());
}

JobResult BoxBlur(Image& image, int radius, int low, int high, JobHost& host) {
  if (BlurBusy) return JobResult::kRefused;
  BusyGuard busy(BlurBusy);

  const int width = image.Width();
  const int height = image.Height();
  const int r = EffectiveRadius(radius);
  // Every scratch pixel is written by each pass before the pass is kept.
  Image scratch = r > 0 ? TakeScratchImage(width, height) : Image();
  struct GiveBack {
    Image& image;
    ~GiveBack() { GiveBackScratchImage(std::move(image)); }
  } give_back{scratch};

  host.SetProgressMax(2 * height);

  // The row test of the job: kDone to go on, otherwise how it ends here.
  auto row_test = [&]() {
    const Bounds now = host.CurrentBounds();
    if (now.low != low || now.high != high) {
      host.SetCaption(GiveUpCaption(low, high, now));
      return JobResult::kGaveUp;
    }
    return host.TargetReleased() ? JobResult::kReleased : JobResult::kDone;
  };

  // With R = 0 every window is the pixel itself: the passes change nothing.
  std::unique_ptr<BlurPass> kernel;
  if (r > 0) kernel = std::make_unique<BlurPass>(width, height, r);
  for (int pass = 0; pass < 2; ++pass) {
    if (kernel) kernel->Start(image, scratch);
    for (int chunk = 0; chunk < height; chunk += kPumpEvery) {
      const int chunk_end = std::min(height, chunk + kPumpEvery);
      if (const JobResult end = row_test(); end != JobResult::kDone) {
        host.SetProgressPosition(0);
        return end;
      }
      host.PumpMessages();
      host.SetProgressPosition(pass * height + chunk);
      // The rows up to the next pump are computed ahead of their tests: the
      // scratch rows are only copied back once the whole pass has passed.
      if (kernel && !host.TargetReleased()) kernel->ComputeRows(chunk, chunk_end);
      for (int y = chunk + 1; y < chunk_end; ++y) {
        if (const JobResult end = row_test(); end != JobResult::kDone) {
          host.SetProgressPosition(0);
          return end;
        }
      }
    }
    if (host.TargetReleased()) {
      host.SetProgressPosition(0);
      return JobResult::kReleased;
    }
    if (kernel) image.SwapPixels(scratch);
  }
  host.SetProgressPosition(0);
  return JobResult::kDone;
}

}  // namespace imageops
