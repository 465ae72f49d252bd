#include "imageops/box_blur.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imageops/exact_divide.h"
#include "imageops/parallel.h"
#include "imageops/simd.h"

namespace imageops {

constexpr int kMaxRadius = 10;

int EffectiveRadius(int radius) { return std::clamp(radius, 0, kMaxRadius); }

namespace {

// ---------------------------------------------------------------------------
// One pass, plainly.
//
// The image is cut into column stripes, one per core; a stripe computes its
// output columns row by row, top to bottom. Over its columns widened on
// either side it keeps V, the sum of each byte over the valid rows of the
// current row's window: going down a row adds the row that enters the window
// and subtracts the one that leaves it. The prefix sums P of V along the row
// give each output pixel's window sum as P[x + R] − P[x − R − 1]; the columns
// outside the image have V = 0, which clips the window at the left and right
// edges. That sum divided by valid columns × valid rows, rounded down, is the
// box average. All sums are exact integers, so the result is the direct
// definition's.
//
// Widths: one byte summed over a column of the window is at most 21 × 255,
// so V fits 16 bits. P is kept modulo 2^16 as well, and a window sum is taken
// in two parts that each stay below 2^16, so that the wrapped differences are
// exact: columns x − R … x (at most 11 × 21 × 255 = 58905) and x + 1 … x + R.
// Up to R = 7 a whole window's sum (at most 15 × 15 × 255 = 57375) fits 16
// bits, and the AVX2 path takes it as the one difference.
//
// Layout: the sums of a column are kept as two pairs of 16-bit numbers, bytes
// 0 and 2 in one array and bytes 1 and 3 in the other; a vector register then
// takes a pixel's bytes apart with a mask and a shift, and every pair moves
// as one 32-bit element. Byte 3's sums come for free and are never read.
// ---------------------------------------------------------------------------

// Columns are handled in blocks of this many: the stripes start at multiples
// of it, and their arrays hold whole blocks.
constexpr int kBlock = 16;
static_assert(kMaxRadius < kBlock, "a window reaches into the neighbouring block only");

int CeilToBlock(int v) { return (v + kBlock - 1) / kBlock * kBlock; }

// Zero-filled, cache-line aligned storage of a fixed size.
template <typename T>
class AlignedArray {
 public:
  explicit AlignedArray(std::size_t n) : data_(static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{64}))) {
    std::fill_n(data_.get(), n, T{});
  }
  T* get() const { return data_.get(); }

 private:
  struct Free {
    void operator()(T* p) const { ::operator delete (p, std::align_val_t{64}); }
  };
  std::unique_ptr<T, Free> data_;
};

struct Stripe {
  Stripe(int width_, int x0_, int x1_)
      : width(width_),
        x0(x0_),
        x1(x1_),
        base(x0_ - kBlock),
        count(CeilToBlock(x1_) + kBlock - base),
        used0(std::max(base, 0)),
        used1(std::min(base + count, width_)),
        sums{AlignedArray<std::uint16_t>(2 * count), AlignedArray<std::uint16_t>(2 * count)},
        prefix{AlignedArray<std::uint16_t>(2 * count), AlignedArray<std::uint16_t>(2 * count),
               AlignedArray<std::uint16_t>(2 * count)} {}

  // Byte b of column c: element 2 (c − base) + b / 2 of the arrays b % 2.
  std::uint16_t& Sum(int b, int c) { return sums[b & 1].get()[2 * (c - base) + (b >> 1)]; }
  std::uint16_t Prefix(int b, int c) const { return prefix[b & 1].get()[2 * (c - base) + (b >> 1)]; }

  int width;                            // of the image
  int x0, x1;                           // output columns
  int base;                             // column of index 0 of the sums: a block left of x0, so left of x0 − R − 1
  int count;                            // columns of the sums: whole blocks up to a block right of x1, past x1 + R
  int used0, used1;                     // those inside the image; the others stay 0
  AlignedArray<std::uint16_t> sums[2];  // V
  // P, as V: bytes 0 and 2 in the first array, 1 and 3 in the second. Rows
  // computed two at a time (AVX2) keep the first row's bytes 0 and 2 in the
  // first, both rows' byte 1 in the second, and the second row's bytes 0 and
  // 2 in the third.
  AlignedArray<std::uint16_t> prefix[3];
};

// What a stripe needs for one output row.
struct RowTask {
  int r;
  const std::uint8_t* add;       // the input row entering the window, or null
  const std::uint8_t* sub;       // the input row leaving it, or null
  const std::uint8_t* prefetch;  // an input row needed a few rows later, or null
  const float* reciprocal;       // [x − x0]: 1 / (valid columns × valid rows)
  MultiplyShift16 interior;      // for (2R + 1) × valid rows, the divisor away from the left and right edges
  const std::uint8_t* in;        // the input row of the output row, for byte 3
  std::uint8_t* out;             // the output row
  bool past_cache;               // whole aligned vectors of the output may bypass the cache
};

// V += add − sub over the image's columns of the stripe; a null row adds or
// subtracts nothing.
void MoveColumnSums(Stripe& s, const std::uint8_t* add, const std::uint8_t* sub) {
  for (int c = s.used0; c < s.used1; ++c)
    for (int b = 0; b < 4; ++b) {
      std::uint16_t& v = s.Sum(b, c);
      v = static_cast<std::uint16_t>(v + (add ? add[c * 4 + b] : 0) - (sub ? sub[c * 4 + b] : 0));
    }
}

// Output pixels [from, to) of the row, from P: bytes 0..2 the window sums
// divided through the reciprocals, byte 3 from the input row. The second row
// of two computed together reads its P where Stripe::prefix says.
void EmitPixelsPlain(const Stripe& s, const RowTask& t, int from, int to, bool second_of_two = false) {
  const int r = t.r;
  auto prefix = [&](int b, int c) -> int {
    if (!second_of_two) return s.Prefix(b, c);
    return b == 1 ? s.prefix[1].get()[2 * (c - s.base) + 1] : s.prefix[2].get()[2 * (c - s.base) + (b >> 1)];
  };
  for (int x = from; x < to; ++x) {
    for (int b = 0; b < 3; ++b) {
      const int left = static_cast<std::uint16_t>(prefix(b, x) - prefix(b, x - r - 1));
      const int right = static_cast<std::uint16_t>(prefix(b, x + r) - prefix(b, x));
      t.out[x * 4 + b] = static_cast<std::uint8_t>(DivideExactly(left + right, t.reciprocal[x - s.x0]));
    }
    t.out[x * 4 + 3] = t.in[x * 4 + 3];
  }
}

// ---------------------------------------------------------------------------
// Speed-up: the same steps on SSE2, AVX2 and AVX-512 registers.
//
// Moving V down and forming P are one sweep over the blocks, so V is read
// once a row; the prefix sums are formed a register at a time by adding
// shifted copies, then the total of the blocks before. With AVX-512 the
// sweep emits the output too, so that P never goes to memory. Within the
// sweep each block asks for its part of the input row that enters the window
// a few rows later, spreading the prefetches over the row. A whole image's
// pass does not read its output again, so whole aligned vectors of it are
// stored past the cache; a stream's output is read soon after, and stays.
// ---------------------------------------------------------------------------

// How many rows ahead of the entering row the sweep prefetches.
constexpr int kPrefetchRows = 3;

std::uint32_t PixelWord(const std::uint8_t* row, int x) {
  std::uint32_t w;
  std::memcpy(&w, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
  return w;
}

// The entering and leaving pixels of the block of columns [c, c + kBlock):
// the rows themselves inside the image; where the image's edge cuts the
// block, copies in `edge` with zeros for the columns outside; nulls for a
// block outside the image or a null row.
struct BlockInput {
  const std::uint8_t* add;
  const std::uint8_t* sub;
};

inline BlockInput BlockRows(int used0, int used1, const std::uint8_t* add, const std::uint8_t* sub,
                            const std::uint8_t* prefetch, int c, std::uint32_t (&edge)[2][kBlock]) {
  if (c + kBlock <= used0 || c >= used1) return {nullptr, nullptr};
  if (c >= used0 && c + kBlock <= used1) {
    if (prefetch) _mm_prefetch(reinterpret_cast<const char*>(prefetch + c * 4), _MM_HINT_T0);
    return {add ? add + c * 4 : nullptr, sub ? sub + c * 4 : nullptr};
  }
  const std::uint8_t* rows[2] = {add, sub};
  for (int k = 0; k < 2; ++k) {
    if (!rows[k]) continue;
    for (int j = 0; j < kBlock; ++j) edge[k][j] = c + j >= used0 && c + j < used1 ? PixelWord(rows[k], c + j) : 0;
    rows[k] = reinterpret_cast<const std::uint8_t*>(edge[k]);
  }
  return {rows[0], rows[1]};
}

inline BlockInput BlockRows(const Stripe& s, const std::uint8_t* add, const std::uint8_t* sub,
                            const std::uint8_t* prefetch, int c, std::uint32_t (&edge)[2][kBlock]) {
  return BlockRows(s.used0, s.used1, add, sub, prefetch, c, edge);
}

// Where P is read for the two parts of column x's window: at x and at
// distances `before` (to column x − R − 1) and `after` (to column x + R).
struct WindowEnds {
  WindowEnds(const Stripe& s, int r)
      : base(s.base), before(2 * (r + 1)), after(2 * r), prefix{s.prefix[0].get(), s.prefix[1].get()} {}
  const std::uint16_t* At(int k, int x) const { return prefix[k] + 2 * (x - base); }
  int base, before, after;
  const std::uint16_t* prefix[2];
};

// --- SSE2 ------------------------------------------------------------------

void MoveDownSse2(Stripe& s, const RowTask& t) {
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  __m128i carry[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  alignas(64) std::uint32_t edge[2][kBlock];
  for (int i = 0; i < s.count; i += kBlock) {
    const BlockInput in = BlockRows(s, t.add, t.sub, t.prefetch, s.base + i, edge);
    for (int j = 0; j < kBlock; j += 4) {
      __m128i* sum_p[2] = {reinterpret_cast<__m128i*>(s.sums[0].get() + 2 * (i + j)),
                           reinterpret_cast<__m128i*>(s.sums[1].get() + 2 * (i + j))};
      __m128i v[2] = {_mm_load_si128(sum_p[0]), _mm_load_si128(sum_p[1])};
      if (in.add) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.add + 4 * j));
        v[0] = _mm_add_epi16(v[0], _mm_and_si128(p, low_bytes));
        v[1] = _mm_add_epi16(v[1], _mm_srli_epi16(p, 8));
      }
      if (in.sub) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.sub + 4 * j));
        v[0] = _mm_sub_epi16(v[0], _mm_and_si128(p, low_bytes));
        v[1] = _mm_sub_epi16(v[1], _mm_srli_epi16(p, 8));
      }
      for (int k = 0; k < 2; ++k) {
        if (in.add || in.sub) _mm_store_si128(sum_p[k], v[k]);
        __m128i scan = v[k];
        scan = _mm_add_epi16(scan, _mm_slli_si128(scan, 4));
        scan = _mm_add_epi16(scan, _mm_slli_si128(scan, 8));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.prefix[k].get() + 2 * (i + j)), _mm_add_epi16(scan, carry[k]));
        carry[k] = _mm_add_epi16(carry[k], _mm_shuffle_epi32(scan, 0xFF));
      }
    }
  }
}

void EmitSse2(const Stripe& s, const RowTask& t) {
  const WindowEnds ends(s, t.r);
  const __m128i low_half = _mm_set1_epi32(0xFFFF);
  const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  auto load = [](const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  int x = s.x0;
  for (; x + 4 <= s.x1; x += 4) {
    __m128i left[2], right[2];
    for (int k = 0; k < 2; ++k) {
      const std::uint16_t* at = ends.At(k, x);
      const __m128i mid = load(at);
      left[k] = _mm_sub_epi16(mid, load(at - ends.before));
      right[k] = _mm_sub_epi16(load(at + ends.after), mid);
    }
    const __m128i sum[3] = {_mm_add_epi32(_mm_and_si128(left[0], low_half), _mm_and_si128(right[0], low_half)),
                            _mm_add_epi32(_mm_and_si128(left[1], low_half), _mm_and_si128(right[1], low_half)),
                            _mm_add_epi32(_mm_srli_epi32(left[0], 16), _mm_srli_epi32(right[0], 16))};
    const __m128 rec = _mm_loadu_ps(t.reciprocal + (x - s.x0));
    __m128i q[3];
    for (int b = 0; b < 3; ++b) q[b] = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum[b]), rec));
    const __m128i original = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.in + x * 4));
    const __m128i pixels = _mm_or_si128(_mm_or_si128(q[0], _mm_slli_epi32(q[1], 8)),
                                        _mm_or_si128(_mm_slli_epi32(q[2], 16), _mm_and_si128(original, byte3)));
    auto* o = reinterpret_cast<__m128i*>(t.out + x * 4);
    if (t.past_cache && (reinterpret_cast<std::uintptr_t>(o) & 15) == 0)
      _mm_stream_si128(o, pixels);
    else
      _mm_storeu_si128(o, pixels);
  }
  EmitPixelsPlain(s, t, x, s.x1);
}

void RowSse2(Stripe& s, const RowTask& t) {
  MoveDownSse2(s, t);
  EmitSse2(s, t);
}

// --- AVX2 ------------------------------------------------------------------

// Prefix sums of v (eight columns) over the register, plus the carry; the
// carry moves on by v's total. Each half's total goes to its every element,
// then the other half's: the low half's total to the high half, and both to
// the carry. (Broadcasting P's last column with vpermd instead made the
// sweep a sixth slower.)
IMAGEOPS_TARGET_AVX2
inline __m256i ScanAvx2(__m256i v, __m256i& carry) {
  __m256i scan = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
  scan = _mm256_add_epi16(scan, _mm256_slli_si256(scan, 8));
  const __m256i total = _mm256_shuffle_epi32(scan, 0xFF);
  const __m256i swapped = _mm256_permute2x128_si256(total, total, 0x01);
  const __m256i low_total = _mm256_blend_epi32(_mm256_setzero_si256(), swapped, 0xF0);
  scan = _mm256_add_epi16(scan, _mm256_add_epi16(low_total, carry));
  carry = _mm256_add_epi16(carry, _mm256_add_epi16(total, swapped));
  return scan;
}

// Where V and P of a stripe are kept.
struct SumArrays {
  std::uint16_t* sums[2];
  std::uint16_t* prefix[2];
};

// V moved down and P formed over the columns [i, end) of the stripe's arrays
// (whole blocks), the entering and leaving pixels read from add and sub
// (their first pixel that of column i), `prefetch` asked for a block at a
// time. Whether there are pixels to add and to subtract is known for the
// whole run, so that its loop has no branch but its own.
template <bool kAdd, bool kSub>
IMAGEOPS_TARGET_AVX2 inline void MoveDownRunAvx2(const SumArrays& arrays, int i, int end, const std::uint8_t* add,
                                                 const std::uint8_t* sub, const std::uint8_t* prefetch,
                                                 __m256i (&carry_io)[2]) {
  const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
  // The stores below may alias anything: the loop keeps what it reads of
  // its arguments in locals.
  std::uint16_t* const sums[2] = {arrays.sums[0], arrays.sums[1]};
  std::uint16_t* const prefix[2] = {arrays.prefix[0], arrays.prefix[1]};
  __m256i carry[2] = {carry_io[0], carry_io[1]};
  for (; i < end; i += kBlock) {
    if (prefetch) {
      _mm_prefetch(reinterpret_cast<const char*>(prefetch), _MM_HINT_T0);
      prefetch += 4 * kBlock;
    }
    for (int j = 0; j < kBlock; j += 8) {
      __m256i* sum_p[2] = {reinterpret_cast<__m256i*>(sums[0] + 2 * (i + j)),
                           reinterpret_cast<__m256i*>(sums[1] + 2 * (i + j))};
      __m256i v[2] = {_mm256_load_si256(sum_p[0]), _mm256_load_si256(sum_p[1])};
      if constexpr (kAdd) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + 4 * j));
        v[0] = _mm256_add_epi16(v[0], _mm256_and_si256(p, low_bytes));
        v[1] = _mm256_add_epi16(v[1], _mm256_srli_epi16(p, 8));
      }
      if constexpr (kSub) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sub + 4 * j));
        v[0] = _mm256_sub_epi16(v[0], _mm256_and_si256(p, low_bytes));
        v[1] = _mm256_sub_epi16(v[1], _mm256_srli_epi16(p, 8));
      }
      for (int k = 0; k < 2; ++k) {
        if constexpr (kAdd || kSub) _mm256_store_si256(sum_p[k], v[k]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(prefix[k] + 2 * (i + j)), ScanAvx2(v[k], carry[k]));
      }
    }
    if constexpr (kAdd) add += 4 * kBlock;
    if constexpr (kSub) sub += 4 * kBlock;
  }
  carry_io[0] = carry[0];
  carry_io[1] = carry[1];
}

IMAGEOPS_TARGET_AVX2
inline void MoveDownRunAvx2(const SumArrays& arrays, int i, int end, const std::uint8_t* add, const std::uint8_t* sub,
                            const std::uint8_t* prefetch, __m256i (&carry)[2]) {
  if (add && sub)
    MoveDownRunAvx2<true, true>(arrays, i, end, add, sub, prefetch, carry);
  else if (add)
    MoveDownRunAvx2<true, false>(arrays, i, end, add, sub, prefetch, carry);
  else if (sub)
    MoveDownRunAvx2<false, true>(arrays, i, end, add, sub, prefetch, carry);
  else
    MoveDownRunAvx2<false, false>(arrays, i, end, add, sub, prefetch, carry);
}

// The blocks inside the image go in one run; those that the image's edges
// cut or that lie outside it, one at a time.
IMAGEOPS_TARGET_AVX2
void MoveDownAvx2(Stripe& s, const RowTask& t) {
  __m256i carry[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  alignas(64) std::uint32_t edge[2][kBlock];
  const SumArrays arrays{{s.sums[0].get(), s.sums[1].get()}, {s.prefix[0].get(), s.prefix[1].get()}};
  const int count = s.count, base = s.base, used0 = s.used0, used1 = s.used1;
  const std::uint8_t *const add = t.add, *const sub = t.sub, *const prefetch = t.prefetch;
  // The run of blocks [inside0, inside1) lies inside the image.
  const int inside0 = std::min(count, CeilToBlock(used0 - base));
  const int inside1 = std::max(inside0, (used1 - base) / kBlock * kBlock);
  auto one_block = [&](int i) {
    const BlockInput in = BlockRows(used0, used1, add, sub, nullptr, base + i, edge);
    MoveDownRunAvx2(arrays, i, i + kBlock, in.add, in.sub, nullptr, carry);
  };
  for (int i = 0; i < inside0; i += kBlock) one_block(i);
  if (inside1 > inside0) {
    const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(base + inside0) * 4;
    MoveDownRunAvx2(arrays, inside0, inside1, add ? add + from : nullptr, sub ? sub + from : nullptr,
                    prefetch ? prefetch + from : nullptr, carry);
  }
  for (int i = inside1; i < count; i += kBlock) one_block(i);
}

IMAGEOPS_TARGET_AVX2
inline __m256i LoadAvx2(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 32 output bytes, past the cache (to an aligned `out`) with kStream.
template <bool kStream>
IMAGEOPS_TARGET_AVX2 inline void StoreAvx2(std::uint8_t* out, __m256i pixels) {
  auto* o = reinterpret_cast<__m256i*>(out);
  if constexpr (kStream)
    _mm256_stream_si256(o, pixels);
  else
    _mm256_storeu_si256(o, pixels);
}

// Whether a whole window's sum of one byte, at most (2R + 1)² × 255, fits
// 16 bits: then P[x + R] − P[x − R − 1] taken modulo 2^16 is the sum itself,
// with no need to cut it in two parts.
constexpr bool WindowFits16Bits(int r) { return (2 * r + 1) * (2 * r + 1) * 255 <= 0xFFFF; }
static_assert(WindowFits16Bits(7) && !WindowFits16Bits(8));

// Output pixels [x, x + 8 n) of the row: p[k] points at P of column x in
// array k, `reciprocal`, `in` and `out` at column x's entries. Whether the
// stores bypass the cache is the same for the whole run (the pixels go 32
// bytes at a time, so their alignment is that of the first).
//
// With kGreenHigh (the second of two rows computed together), byte 1's sums
// are the high halves of p1's elements.
template <bool kOneDifference, bool kStream, bool kGreenHigh = false>
IMAGEOPS_TARGET_AVX2 void EmitRunAvx2(const std::uint16_t* p0, const std::uint16_t* p1, int before, int after,
                                      const float* reciprocal, const std::uint8_t* in, std::uint8_t* out, int n) {
  const __m256i low_half = _mm256_set1_epi32(0xFFFF);
  const __m256i byte3 = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (int u = 0; u < n; ++u) {
    const std::uint16_t* at[2] = {p0 + 16 * u, p1 + 16 * u};
    __m256i sum[3];
    if constexpr (kOneDifference) {
      __m256i window[2];
      for (int k = 0; k < 2; ++k) window[k] = _mm256_sub_epi16(LoadAvx2(at[k] + after), LoadAvx2(at[k] - before));
      sum[0] = _mm256_and_si256(window[0], low_half);
      sum[1] = kGreenHigh ? _mm256_srli_epi32(window[1], 16) : _mm256_and_si256(window[1], low_half);
      sum[2] = _mm256_srli_epi32(window[0], 16);
    } else {
      __m256i left[2], right[2];
      for (int k = 0; k < 2; ++k) {
        const __m256i mid = LoadAvx2(at[k]);
        left[k] = _mm256_sub_epi16(mid, LoadAvx2(at[k] - before));
        right[k] = _mm256_sub_epi16(LoadAvx2(at[k] + after), mid);
      }
      sum[0] = _mm256_add_epi32(_mm256_and_si256(left[0], low_half), _mm256_and_si256(right[0], low_half));
      sum[1] = kGreenHigh ? _mm256_add_epi32(_mm256_srli_epi32(left[1], 16), _mm256_srli_epi32(right[1], 16))
                          : _mm256_add_epi32(_mm256_and_si256(left[1], low_half), _mm256_and_si256(right[1], low_half));
      sum[2] = _mm256_add_epi32(_mm256_srli_epi32(left[0], 16), _mm256_srli_epi32(right[0], 16));
    }
    const __m256 rec = _mm256_loadu_ps(reciprocal + 8 * u);
    __m256i q[3];
    for (int b = 0; b < 3; ++b) q[b] = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum[b]), rec));
    const __m256i original = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * u));
    const __m256i pixels = _mm256_blendv_epi8(
        _mm256_or_si256(_mm256_or_si256(q[0], _mm256_slli_epi32(q[1], 8)), _mm256_slli_epi32(q[2], 16)), original,
        byte3);
    StoreAvx2<kStream>(out + 32 * u, pixels);
  }
}

// As EmitRunAvx2<true, kStream>, for columns that all have 2R + 1 valid
// columns, so one divisor: the quotients come from a 16-bit multiply and a
// shift (exact_divide.h), sixteen at a time, with no float conversions, and
// are already the bytes' 16-bit halves.
template <bool kStream>
IMAGEOPS_TARGET_AVX2 void EmitInteriorRunAvx2(const std::uint16_t* p0, const std::uint16_t* p1, int before, int after,
                                              MultiplyShift16 divisor, const std::uint8_t* in, std::uint8_t* out,
                                              int n) {
  const __m256i m = _mm256_set1_epi16(static_cast<short>(divisor.m));
  const __m128i shift = _mm_cvtsi32_si128(divisor.shift);
  const __m256i byte3 = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (int u = 0; u < n; ++u) {
    const std::uint16_t* at[2] = {p0 + 16 * u, p1 + 16 * u};
    __m256i q[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i sum = _mm256_sub_epi16(LoadAvx2(at[k] + after), LoadAvx2(at[k] - before));
      q[k] = _mm256_srl_epi16(_mm256_mulhi_epu16(sum, m), shift);
    }
    // Bytes 0 and 2 from the first array's halves, 1 (and 3) from the second.
    const __m256i pixels = _mm256_or_si256(q[0], _mm256_slli_epi16(q[1], 8));
    const __m256i original = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * u));
    StoreAvx2<kStream>(out + 32 * u, _mm256_blendv_epi8(pixels, original, byte3));
  }
}

template <bool kOneDifference>
IMAGEOPS_TARGET_AVX2 void EmitAvx2(const Stripe& s, const RowTask& t) {
  const WindowEnds ends(s, t.r);
  const int x0 = s.x0, n = (s.x1 - x0) / 8;
  std::uint8_t* const out = t.out + x0 * 4;
  const bool stream = t.past_cache && (reinterpret_cast<std::uintptr_t>(out) & 31) == 0;
  const auto run = stream ? EmitRunAvx2<kOneDifference, true> : EmitRunAvx2<kOneDifference, false>;
  // The vectors [first, last) have only columns with 2R + 1 valid columns
  // (x ≥ R and x + R < width).
  int first = 0, last = 0;
  const MultiplyShift16 divisor = t.interior;
  if (kOneDifference && divisor.exact) {
    while (first < n && x0 + 8 * first < t.r) ++first;
    last = std::max(first, std::min(n, (s.width - t.r - x0) / 8));
  }
  auto floats = [&](int from, int to) {
    const int x = x0 + 8 * from;
    run(ends.At(0, x), ends.At(1, x), ends.before, ends.after, t.reciprocal + 8 * from, t.in + x * 4, t.out + x * 4,
        to - from);
  };
  floats(0, first);
  if (last > first) {
    const int x = x0 + 8 * first;
    (stream ? EmitInteriorRunAvx2<true> : EmitInteriorRunAvx2<false>)(ends.At(0, x), ends.At(1, x), ends.before,
                                                                      ends.after, divisor, t.in + x * 4, t.out + x * 4,
                                                                      last - first);
  }
  floats(last, n);
  EmitPixelsPlain(s, t, x0 + 8 * n, s.x1);
}

IMAGEOPS_TARGET_AVX2
void RowAvx2(Stripe& s, const RowTask& t) {
  MoveDownAvx2(s, t);
  if (WindowFits16Bits(t.r))
    EmitAvx2<true>(s, t);
  else
    EmitAvx2<false>(s, t);
}

// --- AVX2, two rows at a time ---------------------------------------------
//
// Two rows y and y + 1 going down together, both with 2R + 1 valid rows: V
// is read and written once for both, and byte 1's sums of the two rows share
// one array (the halves that byte 3 would take), so that three prefix sweeps
// serve two rows, not four; up to R = 7, a vector of those quotients gives
// byte 1 of both rows' pixels. Byte 3 comes from the input rows.

// V of eight columns (both arrays) plus the pixels of `add`, minus those of
// `sub`.
IMAGEOPS_TARGET_AVX2
inline void MoveSumsAvx2(__m256i (&v)[2], const std::uint8_t* add, const std::uint8_t* sub, __m256i low_bytes) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sub));
  v[0] = _mm256_sub_epi16(_mm256_add_epi16(v[0], _mm256_and_si256(a, low_bytes)), _mm256_and_si256(b, low_bytes));
  v[1] = _mm256_sub_epi16(_mm256_add_epi16(v[1], _mm256_srli_epi16(a, 8)), _mm256_srli_epi16(b, 8));
}

// The pixels entering and leaving the window of rows y and y + 1 in one
// block: add[0], sub[0] for row y, add[1], sub[1] for row y + 1.
struct PairInput {
  const std::uint8_t* add[2];
  const std::uint8_t* sub[2];
};

// V moved down two rows and the three arrays of P formed over the blocks
// [i, end) of the stripe, the pixels of each row read from its pointers
// (their first pixel that of column i), `prefetch` (two rows, or nulls) asked
// for a block at a time.
IMAGEOPS_TARGET_AVX2
void MoveDownPairRunAvx2(std::uint16_t* const (&sums)[2], std::uint16_t* const (&prefix)[3], int i, int end,
                         PairInput in, const std::uint8_t* const (&prefetch)[2], bool step, __m256i (&carry_io)[3]) {
  const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
  // The stores below may alias anything: the loop keeps what it reads of
  // its arguments in locals.
  std::uint16_t* const v0 = sums[0];
  std::uint16_t* const v1 = sums[1];
  std::uint16_t* const p0 = prefix[0];
  std::uint16_t* const p1 = prefix[1];
  std::uint16_t* const p2 = prefix[2];
  const std::uint8_t *add0 = in.add[0], *sub0 = in.sub[0], *add1 = in.add[1], *sub1 = in.sub[1];
  const std::uint8_t *fetch0 = prefetch[0], *fetch1 = prefetch[1];
  __m256i carry[3] = {carry_io[0], carry_io[1], carry_io[2]};
  for (; i < end; i += kBlock) {
    if (fetch0) {
      _mm_prefetch(reinterpret_cast<const char*>(fetch0), _MM_HINT_T0);
      fetch0 += 4 * kBlock;
    }
    if (fetch1) {
      _mm_prefetch(reinterpret_cast<const char*>(fetch1), _MM_HINT_T0);
      fetch1 += 4 * kBlock;
    }
    for (int j = 0; j < kBlock; j += 8) {
      const int e = 2 * (i + j);
      __m256i v[2] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(v0 + e)),
                      _mm256_load_si256(reinterpret_cast<const __m256i*>(v1 + e))};
      MoveSumsAvx2(v, add0 + 4 * j, sub0 + 4 * j, low_bytes);
      __m256i w[2] = {v[0], v[1]};
      MoveSumsAvx2(w, add1 + 4 * j, sub1 + 4 * j, low_bytes);
      _mm256_store_si256(reinterpret_cast<__m256i*>(v0 + e), w[0]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(v1 + e), w[1]);
      // Byte 1 of row y in the low halves, of row y + 1 in the high.
      const __m256i green = _mm256_blend_epi16(v[1], _mm256_slli_epi32(w[1], 16), 0xAA);
      _mm256_store_si256(reinterpret_cast<__m256i*>(p0 + e), ScanAvx2(v[0], carry[0]));
      _mm256_store_si256(reinterpret_cast<__m256i*>(p1 + e), ScanAvx2(green, carry[1]));
      _mm256_store_si256(reinterpret_cast<__m256i*>(p2 + e), ScanAvx2(w[0], carry[2]));
    }
    if (step) {
      add0 += 4 * kBlock, sub0 += 4 * kBlock, add1 += 4 * kBlock, sub1 += 4 * kBlock;
    }
  }
  for (int k = 0; k < 3; ++k) carry_io[k] = carry[k];
}

// The blocks inside the image go in one run; those that the image's edges
// cut or that lie outside it (zeros), one at a time.
IMAGEOPS_TARGET_AVX2
void MoveDownPairAvx2(Stripe& s, const RowTask& first, const RowTask& second) {
  __m256i carry[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  alignas(64) std::uint32_t edge[2][2][kBlock];
  alignas(64) static const std::uint32_t kZeros[kBlock] = {};
  std::uint16_t* const sums[2] = {s.sums[0].get(), s.sums[1].get()};
  std::uint16_t* const prefix[3] = {s.prefix[0].get(), s.prefix[1].get(), s.prefix[2].get()};
  const int count = s.count, base = s.base, used0 = s.used0, used1 = s.used1;
  const RowTask* const task[2] = {&first, &second};
  const std::uint8_t* const no_prefetch[2] = {nullptr, nullptr};
  const int inside0 = std::min(count, CeilToBlock(used0 - base));
  const int inside1 = std::max(inside0, (used1 - base) / kBlock * kBlock);
  auto one_block = [&](int i) {
    PairInput in;
    for (int k = 0; k < 2; ++k) {
      const BlockInput rows = BlockRows(used0, used1, task[k]->add, task[k]->sub, nullptr, base + i, edge[k]);
      const auto* zeros = reinterpret_cast<const std::uint8_t*>(kZeros);
      in.add[k] = rows.add ? rows.add : zeros;
      in.sub[k] = rows.sub ? rows.sub : zeros;
    }
    MoveDownPairRunAvx2(sums, prefix, i, i + kBlock, in, no_prefetch, false, carry);
  };
  for (int i = 0; i < inside0; i += kBlock) one_block(i);
  if (inside1 > inside0) {
    const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(base + inside0) * 4;
    const PairInput in{{first.add + from, second.add + from}, {first.sub + from, second.sub + from}};
    const std::uint8_t* const prefetch[2] = {first.prefetch ? first.prefetch + from : nullptr,
                                             second.prefetch ? second.prefetch + from : nullptr};
    MoveDownPairRunAvx2(sums, prefix, inside0, inside1, in, prefetch, true, carry);
  }
  for (int i = inside1; i < count; i += kBlock) one_block(i);
}

// Output pixels [x, x + 8 n) of rows y (out[0], its input in[0]) and y + 1,
// all of whose columns have 2R + 1 valid columns, from the three arrays of P
// (at column x), divided as in EmitInteriorRunAvx2.
template <bool kStream>
IMAGEOPS_TARGET_AVX2 void EmitInteriorPairRunAvx2(const std::uint16_t* const (&p)[3], int before, int after,
                                                  MultiplyShift16 divisor, const std::uint8_t* const (&in)[2],
                                                  std::uint8_t* const (&out)[2], int n) {
  const __m256i m = _mm256_set1_epi16(static_cast<short>(divisor.m));
  const __m128i shift = _mm_cvtsi32_si128(divisor.shift);
  const __m256i byte3 = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (int u = 0; u < n; ++u) {
    __m256i q[3];
    for (int k = 0; k < 3; ++k) {
      const std::uint16_t* at = p[k] + 16 * u;
      const __m256i sum = _mm256_sub_epi16(LoadAvx2(at + after), LoadAvx2(at - before));
      q[k] = _mm256_srl_epi16(_mm256_mulhi_epu16(sum, m), shift);
    }
    // Byte 1: row y's quotient from the low halves of q[1], row y + 1's
    // from the high halves (which the shift right by 8 moves to bits 8..15,
    // leaving zeros around them, as the quotients are below 256).
    const __m256i pixels[2] = {_mm256_or_si256(q[0], _mm256_slli_epi16(q[1], 8)),
                               _mm256_or_si256(q[2], _mm256_srli_epi32(q[1], 8))};
    for (int row = 0; row < 2; ++row) {
      const __m256i original = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[row] + 32 * u));
      StoreAvx2<kStream>(out[row] + 32 * u, _mm256_blendv_epi8(pixels[row], original, byte3));
    }
  }
}

template <bool kOneDifference>
IMAGEOPS_TARGET_AVX2 void EmitPairAvx2(const Stripe& s, const RowTask& first, const RowTask& second) {
  const int r = first.r, x0 = s.x0, n = (s.x1 - x0) / 8;
  const int before = 2 * (r + 1), after = 2 * r;
  auto at = [&](int k, int x) -> const std::uint16_t* { return s.prefix[k].get() + 2 * (x - s.base); };
  auto aligned = [&](const RowTask& t) { return (reinterpret_cast<std::uintptr_t>(t.out + x0 * 4) & 31) == 0; };
  const bool stream = first.past_cache && aligned(first) && aligned(second);
  // As in EmitAvx2: the vectors [inner0, inner1) have only columns with
  // 2R + 1 valid columns; the others, near the picture's left and right
  // edges, and all beyond R = 7, divide through float reciprocals.
  int inner0 = 0, inner1 = 0;
  if (kOneDifference && first.interior.exact) {
    while (inner0 < n && x0 + 8 * inner0 < r) ++inner0;
    inner1 = std::max(inner0, std::min(n, (s.width - r - x0) / 8));
  }
  // The second row's byte 1 sums are the high halves of the shared array.
  const auto run = stream ? EmitRunAvx2<kOneDifference, true> : EmitRunAvx2<kOneDifference, false>;
  const auto run_high = stream ? EmitRunAvx2<kOneDifference, true, true> : EmitRunAvx2<kOneDifference, false, true>;
  auto floats = [&](int from, int to) {
    if (to <= from) return;
    const int x = x0 + 8 * from;
    const int offset = x * 4;
    run(at(0, x), at(1, x), before, after, first.reciprocal + 8 * from, first.in + offset, first.out + offset,
        to - from);
    run_high(at(2, x), at(1, x), before, after, second.reciprocal + 8 * from, second.in + offset, second.out + offset,
             to - from);
  };
  floats(0, inner0);
  if (inner1 > inner0) {
    const int x = x0 + 8 * inner0;
    const std::uint16_t* const p[3] = {at(0, x), at(1, x), at(2, x)};
    const std::uint8_t* const in[2] = {first.in + x * 4, second.in + x * 4};
    std::uint8_t* const out[2] = {first.out + x * 4, second.out + x * 4};
    (stream ? EmitInteriorPairRunAvx2<true> : EmitInteriorPairRunAvx2<false>)(p, before, after, first.interior, in, out,
                                                                              inner1 - inner0);
  }
  floats(inner1, n);
  EmitPixelsPlain(s, first, x0 + 8 * n, s.x1);
  EmitPixelsPlain(s, second, x0 + 8 * n, s.x1, true);
}

// Rows y and y + 1: both have 2R + 1 valid rows and both an entering and a
// leaving row.
IMAGEOPS_TARGET_AVX2
void RowPairAvx2(Stripe& s, const RowTask& first, const RowTask& second) {
  MoveDownPairAvx2(s, first, second);
  if (WindowFits16Bits(first.r))
    EmitPairAvx2<true>(s, first, second);
  else
    EmitPairAvx2<false>(s, first, second);
}

// --- AVX-512 ---------------------------------------------------------------

// GCC 12 reports its own AVX-512 intrinsics' "undefined" operands as
// uninitialized; the operands are never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Moving V down, forming P and emitting are one sweep: P stays in registers,
// and each output block is emitted once the block of P after it is known.
IMAGEOPS_TARGET_AVX512
void RowAvx512(Stripe& s, const RowTask& t) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i low_bytes = _mm512_set1_epi16(0x00FF);
  const __m512i low_half = _mm512_set1_epi32(0xFFFF);
  const __m512i last = _mm512_set1_epi32(15);
  const __m512i byte3 = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  // Indices into two consecutive blocks of P for columns x − R − 1 and x + R.
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i to_leave = _mm512_add_epi32(lane, _mm512_set1_epi32(kBlock - t.r - 1));
  const __m512i to_enter = _mm512_add_epi32(lane, _mm512_set1_epi32(t.r));
  __m512i carry[2] = {zero, zero};
  __m512i two_before[2] = {zero, zero}, one_before[2] = {zero, zero};  // P of the previous blocks
  alignas(64) std::uint32_t edge[2][kBlock];
  for (int i = 0; i < s.count; i += kBlock) {
    const BlockInput in = BlockRows(s, t.add, t.sub, t.prefetch, s.base + i, edge);
    std::uint16_t* sum_p[2] = {s.sums[0].get() + 2 * i, s.sums[1].get() + 2 * i};
    __m512i v[2] = {_mm512_load_si512(sum_p[0]), _mm512_load_si512(sum_p[1])};
    if (in.add) {
      const __m512i p = _mm512_loadu_si512(in.add);
      v[0] = _mm512_add_epi16(v[0], _mm512_and_si512(p, low_bytes));
      v[1] = _mm512_add_epi16(v[1], _mm512_srli_epi16(p, 8));
    }
    if (in.sub) {
      const __m512i p = _mm512_loadu_si512(in.sub);
      v[0] = _mm512_sub_epi16(v[0], _mm512_and_si512(p, low_bytes));
      v[1] = _mm512_sub_epi16(v[1], _mm512_srli_epi16(p, 8));
    }
    __m512i p[2];
    for (int k = 0; k < 2; ++k) {
      if (in.add || in.sub) _mm512_store_si512(sum_p[k], v[k]);
      // Each element adds the one before it, then the two, four and eight
      // before.
      __m512i scan = v[k];
      scan = _mm512_add_epi16(scan, _mm512_alignr_epi32(scan, zero, 15));
      scan = _mm512_add_epi16(scan, _mm512_alignr_epi32(scan, zero, 14));
      scan = _mm512_add_epi16(scan, _mm512_alignr_epi32(scan, zero, 12));
      scan = _mm512_add_epi16(scan, _mm512_alignr_epi32(scan, zero, 8));
      p[k] = _mm512_add_epi16(scan, carry[k]);
      carry[k] = _mm512_add_epi16(carry[k], _mm512_permutexvar_epi32(last, scan));
    }
    // The output block whose P is one_before: the sums start a block left
    // of x0, so the first is emitted after the third block of sums.
    if (i >= 2 * kBlock) {
      const int x = s.base + i - kBlock;
      __m512i left[2], right[2];
      for (int k = 0; k < 2; ++k) {
        left[k] = _mm512_sub_epi16(one_before[k], _mm512_permutex2var_epi32(two_before[k], to_leave, one_before[k]));
        right[k] = _mm512_sub_epi16(_mm512_permutex2var_epi32(one_before[k], to_enter, p[k]), one_before[k]);
      }
      const __m512i sum[3] = {
          _mm512_add_epi32(_mm512_and_si512(left[0], low_half), _mm512_and_si512(right[0], low_half)),
          _mm512_add_epi32(_mm512_and_si512(left[1], low_half), _mm512_and_si512(right[1], low_half)),
          _mm512_add_epi32(_mm512_srli_epi32(left[0], 16), _mm512_srli_epi32(right[0], 16))};
      const __m512 rec = _mm512_loadu_ps(t.reciprocal + (x - s.x0));
      __m512i q[3];
      for (int b = 0; b < 3; ++b) q[b] = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(sum[b]), rec));
      const __mmask16 columns = x + kBlock <= s.x1 ? __mmask16(0xFFFF) : __mmask16((1u << (s.x1 - x)) - 1);
      const __m512i original = _mm512_maskz_loadu_epi32(columns, t.in + x * 4);
      __m512i pixels = _mm512_ternarylogic_epi32(q[0], _mm512_slli_epi32(q[1], 8), _mm512_slli_epi32(q[2], 16), 0xFE);
      pixels = _mm512_ternarylogic_epi32(original, byte3, pixels, 0xEA);  // (original & byte3) | pixels
      std::uint8_t* o = t.out + x * 4;
      if (columns != 0xFFFF)
        _mm512_mask_storeu_epi32(o, columns, pixels);
      else if (t.past_cache && (reinterpret_cast<std::uintptr_t>(o) & 63) == 0)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(o), pixels);
      else
        _mm512_storeu_si512(o, pixels);
    }
    for (int k = 0; k < 2; ++k) {
      two_before[k] = one_before[k];
      one_before[k] = p[k];
    }
  }
}

#pragma GCC diagnostic pop

// --- One stripe going down the picture ---------------------------------------

// The row function of the instruction level in force.
using RowFn = void (*)(Stripe&, const RowTask&);
RowFn ChooseRowFn() { return ChoosePath<RowFn>({.baseline = RowSse2, .avx2 = RowAvx2, .avx512 = RowAvx512}); }

// Two rows at a time: the AVX2 path's alone.
using RowPairFn = void (*)(Stripe&, const RowTask&, const RowTask&);
RowPairFn RowPairFnFor(RowFn row) { return row == RowAvx2 ? RowPairAvx2 : nullptr; }

// One pass over the output columns of one stripe, a row at a time down the
// picture, reading and writing rows wherever the caller keeps them.
class StripeStream {
 public:
  StripeStream(int width, int height, int radius, int x0, int x1, RowFn row)
      : r_(radius), height_(height), row_(row), pair_(RowPairFnFor(row)), stripe_(width, x0, x1) {
    // The divisors of each count of valid rows that occurs, per column.
    float reciprocal[(2 * kMaxRadius + 1) * (2 * kMaxRadius + 1) + 1];
    for (int d = 1; d <= (2 * r_ + 1) * (2 * r_ + 1); ++d) reciprocal[d] = ExactReciprocal(d);
    reciprocals_.resize(2 * r_ + 2);
    interior_.resize(2 * r_ + 2);
    for (int y = 0; y < height_; ++y) {
      const int rows = ValidRows(y);
      if (!reciprocals_[rows].empty()) continue;
      interior_[rows] = FindMultiplyShift16((2 * r_ + 1) * rows);
      reciprocals_[rows].resize(static_cast<std::size_t>(CeilToBlock(x1 - x0)));
      for (int x = x0; x < x1; ++x) {
        const int columns = std::min(width - 1, x + r_) - std::max(0, x - r_) + 1;
        reciprocals_[rows][x - x0] = reciprocal[columns * rows];
      }
    }
  }

  int ReadBegin() const { return stripe_.used0; }
  int ReadEnd() const { return stripe_.used1; }

  // Output row y of the pass; a pass goes down from row 0 without gaps
  // (row 0 starts it again).
  void Step(int y, const RowRing& in, const RowRing& out, bool past_cache) {
    if (y == 0) Prime(in);
    row_(stripe_, Task(y, in, out, past_cache));
  }

  // Output rows [y0, y1), as Step for each in turn; where the path computes
  // rows two at a time, it takes them in twos.
  void Steps(int y0, int y1, const RowRing& in, const RowRing& out, bool past_cache) {
    for (int y = y0; y < y1;) {
      // Both rows with 2R + 1 valid rows and an entering and a leaving row.
      if (pair_ && y + 1 < y1 && y > r_ && y + 1 + r_ < height_) {
        pair_(stripe_, Task(y, in, out, past_cache), Task(y + 1, in, out, past_cache));
        y += 2;
      } else {
        Step(y++, in, out, past_cache);
      }
    }
  }

 private:
  int ValidRows(int y) const { return std::min(height_ - 1, y + r_) - std::max(0, y - r_) + 1; }

  RowTask Task(int y, const RowRing& in, const RowRing& out, bool past_cache) const {
    const int enter = y + r_, leave = y - r_ - 1;
    const std::uint8_t* add = enter < height_ ? in.Row(enter) : nullptr;
    const std::uint8_t* sub = leave >= 0 ? in.Row(leave) : nullptr;
    const std::uint8_t* prefetch = enter + kPrefetchRows < height_ ? in.Row(enter + kPrefetchRows) : nullptr;
    const int rows = ValidRows(y);
    return {r_, add, sub, prefetch, reciprocals_[rows].data(), interior_[rows], in.Row(y), out.Row(y), past_cache};
  }

  // V before row 0: the rows [0, R) of the input.
  void Prime(const RowRing& in) {
    for (auto& sums : stripe_.sums) std::fill_n(sums.get(), 2 * stripe_.count, std::uint16_t{0});
    for (int y = 0; y < std::min(r_, height_); ++y) MoveColumnSums(stripe_, in.Row(y), nullptr);
  }

  const int r_;
  const int height_;
  const RowFn row_;  // one output row of the stripe
  RowPairFn pair_;   // two, or null
  Stripe stripe_;
  std::vector<std::vector<float>> reciprocals_;  // [valid rows][column − x0]
  std::vector<MultiplyShift16> interior_;        // [valid rows]: for (2R + 1) × valid rows
};

// --- The pass over a whole image ----------------------------------------------

class BlurPass {
 public:
  BlurPass(int width, int height, int radius) {
    const RowFn row = ChooseRowFn();
    const int blocks = (width + kBlock - 1) / kBlock;
    const int stripe_count = std::max(1, std::min(blocks, ThreadCount()));
    for (int i = 0; i < stripe_count; ++i) {
      const int x0 = blocks * i / stripe_count * kBlock;
      const int x1 = std::min(width, blocks * (i + 1) / stripe_count * kBlock);
      stripes_.push_back(std::make_unique<StripeStream>(width, height, radius, x0, x1, row));
    }
  }

  // Starts a pass that reads `in` and writes `out` (same size, distinct);
  // the working memory is kept from pass to pass.
  void Start(const Image& in, Image& out) {
    in_ = RowRing::Of(in);
    out_ = RowRing::Of(out);
  }

  // Computes output rows [y0, y1); the calls of a pass go down the image
  // without gaps from row 0.
  void ComputeRows(int y0, int y1) {
    RunParallel(static_cast<int>(stripes_.size()), [&](int i) {
      stripes_[i]->Steps(y0, y1, in_, out_, true);
      _mm_sfence();  // the streamed rows are visible before the part is reported done
    });
  }

 private:
  RowRing in_{}, out_{};
  std::vector<std::unique_ptr<StripeStream>> stripes_;
};

}  // namespace

class BoxBlurStream::Stream : public StripeStream {
 public:
  using StripeStream::StripeStream;
};

BoxBlurStream::BoxBlurStream(int width, int height, int radius, int x0, int x1)
    : stream_(std::make_unique<Stream>(width, height, radius, x0, x1, ChooseRowFn())) {}
BoxBlurStream::~BoxBlurStream() = default;
int BoxBlurStream::ReadBegin() const { return stream_->ReadBegin(); }
int BoxBlurStream::ReadEnd() const { return stream_->ReadEnd(); }
void BoxBlurStream::Row(int y, const RowRing& in, const RowRing& out) { stream_->Step(y, in, out, false); }
void BoxBlurStream::Rows(int y0, int y1, const RowRing& in, const RowRing& out) {
  stream_->Steps(y0, y1, in, out, false);
}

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

class BoxBlurRows::Pass : public BlurPass {
 public:
  using BlurPass::BlurPass;
};

BoxBlurRows::BoxBlurRows(int width, int height, int radius) : pass_(std::make_unique<Pass>(width, height, radius)) {}
BoxBlurRows::~BoxBlurRows() = default;
void BoxBlurRows::Start(const Image& in, Image& out) { pass_->Start(in, out); }
void BoxBlurRows::ComputeRows(int y0, int y1) { pass_->ComputeRows(y0, y1); }

}  // namespace imageops
