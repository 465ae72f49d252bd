/*
 * Turns one row of image bytes into its PNG-filtered form and reorders 32-bit pixels into RGB
 * bytes. A single pass over the row writes four candidate rows side by side into scratch while
 * summing magnitudes for all five filters; only then can WriteBest pick a winner and copy it to
 * the output. The AVX2 path hands short or top rows to the SSE2 path, which hands them to the
 * plain one, and both vector paths use FilterBytes for the ends of a row. All paths must agree on
 * predictors and ties, or the output would depend on the processor.
 */
#include "imageops/png_filter.h"

#include <immintrin.h>

#include <cstring>

#include "imageops/simd.h"

namespace imageops {
namespace {

// Here a is the left byte, b the one above and c the one above left. The order of the tests
// settles ties: a before b before c, as PNG decoders expect. For a = 10, b = 20, c = 12 the
// distances are 8, 2 and 6, so b is returned.
std::uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;        // |p − a| with p = a + b − c
  const int pb = a > c ? a - c : c - a;        // |p − b|
  const int pc = a + b - 2 * c < 0 ? 2 * c - a - b : a + b - 2 * c;  // |p − c|
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// A filtered byte read as signed, its magnitude.
unsigned Magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// Writes the type and bytes of the filter with the least sum (the first of
// equal sums) to `out`.
void WriteBest(const std::uint8_t* row, std::size_t length, const std::uint64_t sums[5], const std::uint8_t* scratch,
               std::uint8_t* out) {
  int best = 0;
  // The strict comparison keeps the lower filter number when sums are equal.
  for (int f = 1; f < 5; ++f)
    if (sums[f] < sums[best]) best = f;
  out[0] = static_cast<std::uint8_t>(best);
  // None has no candidate in scratch because its bytes are the row itself, so filter f lies at
  // index f − 1. With the type byte, out needs length + 1 bytes.
  std::memcpy(out + 1, best == 0 ? row : scratch + (best - 1) * length, length);
}

// --- Vector paths -----------------------------------------------------------
//
// An encoder's filters read only unfiltered bytes, so every byte of a row is
// independent: 16 (SSE2) or 32 (AVX2) bytes at a time, the first `bpp` bytes
// (no left neighbour) and the tail byte by byte as the plain version does.

// The plain version's work on bytes [from, to), adding to the sums.
void FilterBytes(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length, int bpp,
                 std::size_t from, std::size_t to, std::uint8_t* scratch, std::uint64_t sums[5]) {
  // The four candidates lie end to end, each length bytes, in filter order; WriteBest relies on
  // this layout.
  std::uint8_t* sub = scratch;
  std::uint8_t* up = scratch + length;
  std::uint8_t* average = scratch + 2 * length;
  std::uint8_t* paeth = scratch + 3 * length;
  for (std::size_t i = from; i < to; ++i) {
    const int x = row[i];
    // Neighbours left of the row or above the picture count as 0. The test on i also keeps the
    // index from going below the start of the row.
    const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
    const int b = previous ? previous[i] : 0;
    const int c = previous && i >= static_cast<std::size_t>(bpp) ? previous[i - bpp] : 0;
    // Differences wrap modulo 256, which a decoder undoes by adding: 3 − 5 is stored as 254, and
    // its magnitude counts as 2.
    sub[i] = static_cast<std::uint8_t>(x - a);
    up[i] = static_cast<std::uint8_t>(x - b);
    // The sum is taken as int, so it can reach 510 without losing its top bit before the halving.
    average[i] = static_cast<std::uint8_t>(x - ((a + b) >> 1));
    paeth[i] = static_cast<std::uint8_t>(x - PaethPredictor(a, b, c));
    sums[0] += Magnitude(static_cast<std::uint8_t>(x));
    sums[1] += Magnitude(sub[i]);
    sums[2] += Magnitude(up[i]);
    sums[3] += Magnitude(average[i]);
    sums[4] += Magnitude(paeth[i]);
  }
}

// The unsigned minimum of v and 256 − v equals Magnitude for every byte: 254 gives min(254, 2) =
// 2, and 128 stays 128.
__m128i Magnitudes(__m128i v) { return _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v)); }
__m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
// Each mask lane must be all ones or all zeros, as the compares produce; SSE2 has no blend
// instruction.
__m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}
// The Paeth predictor of 8 pixels' bytes held as 16-bit lanes.
__m128i Paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = Abs16(_mm_sub_epi16(b, c));
  const __m128i pb = Abs16(_mm_sub_epi16(a, c));
  // The sum of the two signed differences is a + b − 2c, the same value the plain predictor uses
  // for its third distance.
  const __m128i pc = Abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
  // SSE2 compares only for greater, so this is the negation of the plain test for a; equal
  // distances leave the mask clear and still choose a.
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  return Select(not_a, Select(_mm_cmpgt_epi16(pb, pc), c, b), a);
}

void PngFilterRowSse2(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length, int bpp,
                      std::uint8_t* out, std::uint8_t* scratch) {
  // A null previous cannot be loaded from, and a shorter row would not fill one vector after its
  // first pixel.
  if (!previous || length < static_cast<std::size_t>(bpp) + 16) {
    PngFilterRowPlain(row, previous, length, bpp, out, scratch);
    return;
  }
  std::uint64_t sums[5] = {};
  // These bytes have no left neighbour; starting the vector loop at 0 would load from before the
  // row.
  FilterBytes(row, previous, length, bpp, 0, bpp, scratch, sums);
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  __m128i acc[5] = {zero, zero, zero, zero, zero};
  std::size_t i = bpp;
  // With length 40 and bpp 3, blocks start at 3 and 19, and the loop stops at 35, leaving bytes 35
  // to 39 for the tail.
  for (; i + 16 <= length; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i - bpp));
    const __m128i sub = _mm_sub_epi8(x, a);
    const __m128i up = _mm_sub_epi8(x, b);
    // ⌊(a + b) / 2⌋: the rounded-up mean less the odd bit.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    const __m128i average = _mm_sub_epi8(x, mean);
    // Bytes are widened to 16 bits because the distances can reach 510.
    const __m128i lo = Paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = Paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    // Every predictor is one of the original bytes, so the saturating pack changes none.
    const __m128i paeth = _mm_sub_epi8(x, _mm_packus_epi16(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + i), sub);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + length + i), up);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + 2 * length + i), average);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + 3 * length + i), paeth);
    // The sum of absolute differences against zero adds each group of 8 magnitudes into a 64-bit
    // lane, so the totals cannot overflow a narrow lane.
    acc[0] = _mm_add_epi64(acc[0], _mm_sad_epu8(Magnitudes(x), zero));
    acc[1] = _mm_add_epi64(acc[1], _mm_sad_epu8(Magnitudes(sub), zero));
    acc[2] = _mm_add_epi64(acc[2], _mm_sad_epu8(Magnitudes(up), zero));
    acc[3] = _mm_add_epi64(acc[3], _mm_sad_epu8(Magnitudes(average), zero));
    acc[4] = _mm_add_epi64(acc[4], _mm_sad_epu8(Magnitudes(paeth), zero));
  }
  for (int f = 0; f < 5; ++f) {
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc[f]);
    sums[f] += lanes[0] + lanes[1];
  }
  // The tail must be added before WriteBest, since it can change which sum is least; it is empty
  // when i equals length.
  FilterBytes(row, previous, length, bpp, i, length, scratch, sums);
  WriteBest(row, length, sums, scratch, out);
}

IMAGEOPS_TARGET_AVX2 __m256i Magnitudes(__m256i v) {
  return _mm256_min_epu8(v, _mm256_sub_epi8(_mm256_setzero_si256(), v));
}
IMAGEOPS_TARGET_AVX2 __m256i Paeth16(__m256i a, __m256i b, __m256i c) {
  const __m256i pa = _mm256_abs_epi16(_mm256_sub_epi16(b, c));
  const __m256i pb = _mm256_abs_epi16(_mm256_sub_epi16(a, c));
  const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(_mm256_sub_epi16(b, c), _mm256_sub_epi16(a, c)));
  const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
  // The blend takes its second argument where the mask is set, so the operands stand in the
  // opposite order to Select.
  return _mm256_blendv_epi8(a, _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc)), not_a);
}

// As the SSE2 path, 32 bytes at a time (unpacking and packing work within
// each 128-bit half, so the bytes come back in order).
IMAGEOPS_TARGET_AVX2 void PngFilterRowAvx2(const std::uint8_t* row, const std::uint8_t* previous,
                                           std::size_t length, int bpp, std::uint8_t* out, std::uint8_t* scratch) {
  // Rows too short for 32 bytes after the first pixel may still fill a 16-byte block, which the
  // SSE2 path checks for itself.
  if (!previous || length < static_cast<std::size_t>(bpp) + 32) {
    PngFilterRowSse2(row, previous, length, bpp, out, scratch);
    return;
  }
  std::uint64_t sums[5] = {};
  FilterBytes(row, previous, length, bpp, 0, bpp, scratch, sums);
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
  __m256i acc[5] = {zero, zero, zero, zero, zero};
  std::size_t i = bpp;
  for (; i + 32 <= length; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i - bpp));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + i));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + i - bpp));
    const __m256i sub = _mm256_sub_epi8(x, a);
    const __m256i up = _mm256_sub_epi8(x, b);
    // For a = 5 and b = 8 the rounded-up mean is 7 and the odd bit 1, giving 6, as (5 + 8) >> 1
    // does.
    const __m256i mean = _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
    const __m256i average = _mm256_sub_epi8(x, mean);
    // lo takes bytes 0 to 7 and 16 to 23, hi the rest.
    const __m256i lo =
        Paeth16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(c, zero));
    const __m256i hi =
        Paeth16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(c, zero));
    const __m256i paeth = _mm256_sub_epi8(x, _mm256_packus_epi16(lo, hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(scratch + i), sub);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(scratch + length + i), up);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(scratch + 2 * length + i), average);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(scratch + 3 * length + i), paeth);
    acc[0] = _mm256_add_epi64(acc[0], _mm256_sad_epu8(Magnitudes(x), zero));
    acc[1] = _mm256_add_epi64(acc[1], _mm256_sad_epu8(Magnitudes(sub), zero));
    acc[2] = _mm256_add_epi64(acc[2], _mm256_sad_epu8(Magnitudes(up), zero));
    acc[3] = _mm256_add_epi64(acc[3], _mm256_sad_epu8(Magnitudes(average), zero));
    acc[4] = _mm256_add_epi64(acc[4], _mm256_sad_epu8(Magnitudes(paeth), zero));
  }
  for (int f = 0; f < 5; ++f) {
    // The aligned store below requires this 32-byte alignment.
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[f]);
    sums[f] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  FilterBytes(row, previous, length, bpp, i, length, scratch, sums);
  WriteBest(row, length, sums, scratch, out);
}

}  // namespace

// Takes any length and a null previous, which is why the vector paths fall back to it.
void PngFilterRowPlain(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length, int bpp,
                       std::uint8_t* out, std::uint8_t* scratch) {
  std::uint64_t sums[5] = {};
  FilterBytes(row, previous, length, bpp, 0, length, scratch, sums);
  WriteBest(row, length, sums, scratch, out);
}

PngFilterRowFn ChoosePngFilterRow() {
  // The plain version is not offered here; it is reached through the SSE2 path's fallback.
  return ChoosePath(SimdPaths<PngFilterRowFn>{PngFilterRowSse2, PngFilterRowAvx2});
}

// Reads 4 × width bytes and writes 3 × width. The buffers must not be the same: the first write
// would destroy the blue byte of pixel 0, which is read last.
void PackRgbRow(const std::uint8_t* bgrx, int width, std::uint8_t* rgb) {
  for (int x = 0; x < width; ++x) {
    rgb[3 * x + 0] = bgrx[4 * x + 2];
    rgb[3 * x + 1] = bgrx[4 * x + 1];
    rgb[3 * x + 2] = bgrx[4 * x + 0];
  }
}

}  // namespace imageops
