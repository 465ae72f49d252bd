#include "imageops/reduce.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imageops/parallel.h"
#include "imageops/simd.h"

namespace imageops {

namespace {

constexpr int kWeightBits = 14;  // weights in 1/16384
constexpr int kColumnShift = 7;  // column sums kept as (V + 64) >> 7
constexpr int kResultShift = 2 * kWeightBits - kColumnShift;

// The source pixels a target pixel covers along one side, and their weights.
// Each target index has an even number of taps (taps of weight 0 are added
// after the last real one where needed) so that taps go in pairs; with
// `same_count`, every index has as many as the one with most. A padding
// tap's index may lie beyond the source.
struct Taps {
  std::vector<int> first;    // the first source index of target index i
  std::vector<int> offset;   // where its weights start in `weights`
  std::vector<int> count;    // how many (even)
  std::vector<int> weights;  // in 1/16384
  int most = 0;              // the largest count

  Taps(int source, int target, bool same_count = false) : first(target), offset(target), count(target) {
    const long long n = source, m = target;
    for (int i = 0; i < target; ++i) {
      // In units of 1/m of a source pixel: the target pixel covers
      // [i·n, (i+1)·n), source pixel j covers [j·m, (j+1)·m).
      const long long begin = i * n, end = (i + 1) * n;
      const int j0 = static_cast<int>(begin / m);
      const int j1 = static_cast<int>((end + m - 1) / m);  // one past the last
      first[i] = j0;
      offset[i] = static_cast<int>(weights.size());
      long long covered = 0;
      long long given = 0;  // weight handed out so far
      for (int j = j0; j < j1; ++j) {
        covered += std::min(end, (j + 1) * m) - std::max(begin, j * m);
        const long long due = (covered * (1LL << kWeightBits) + n / 2) / n;
        weights.push_back(static_cast<int>(due - given));
        given = due;
      }
      if ((j1 - j0) % 2) weights.push_back(0);
      count[i] = static_cast<int>(weights.size()) - offset[i];
      most = std::max(most, count[i]);
    }
    if (same_count) {
      std::vector<int> padded;
      for (int i = 0; i < target; ++i) {
        padded.insert(padded.end(), weights.begin() + offset[i], weights.begin() + offset[i] + count[i]);
        padded.resize(padded.size() + (most - count[i]), 0);
        offset[i] = most * i;
        count[i] = most;
      }
      weights = std::move(padded);
    }
  }
};

bool Fits(const PixelRows& source, const MutablePixelRows& target) {
  return target.width >= 1 && target.height >= 1 && target.width <= source.width && target.height <= source.height;
}

}  // namespace

bool ReduceAreaPlain(const PixelRows& source, const MutablePixelRows& target) {
  if (!Fits(source, target)) return false;
  const Taps across(source.width, target.width), down(source.height, target.height);
  for (int y = 0; y < target.height; ++y) {
    for (int x = 0; x < target.width; ++x) {
      for (int byte = 0; byte < 4; ++byte) {
        long long sum = 0;
        for (int k = 0; k < across.count[x]; ++k) {
          const int i = across.first[x] + k;
          const int wx = across.weights[across.offset[x] + k];
          if (wx == 0) continue;
          long long column = 0;
          for (int t = 0; t < down.count[y]; ++t) {
            const int j = down.first[y] + t;
            const int wy = down.weights[down.offset[y] + t];
            if (wy == 0) continue;
            column +=
                static_cast<long long>(wy) * source.bits[source.stride * j + 4 * static_cast<std::size_t>(i) + byte];
          }
          sum += wx * ((column + (1 << (kColumnShift - 1))) >> kColumnShift);
        }
        target.bits[target.stride * y + 4 * static_cast<std::size_t>(x) + byte] =
            static_cast<std::uint8_t>((sum + (1LL << (kResultShift - 1))) >> kResultShift);
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Speed-up: the same sums, a target row at a time.
// ---------------------------------------------------------------------------

// GCC 12 takes the undefined start values inside its own AVX-512 intrinsics
// for uninitialised uses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// Two weights side by side in one 32-bit lane: w0 in the low half.
inline __m128i WeightPair(int w0, int w1) { return _mm_set1_epi32(w0 | w1 << 16); }

// The column sums of bytes [i, bytes) of one target row, kept as 16-bit
// values: the source rows of the row's taps, two at a time, 16 bytes of
// each at a time with the sums in registers.
void ColumnSums(const std::uint8_t* const* rows, const int* weights, int taps, int i, int bytes,
                std::int16_t* columns) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(1 << (kColumnShift - 1));
  for (; i + 16 <= bytes; i += 16) {
    __m128i s0 = round, s1 = round, s2 = round, s3 = round;
    for (int t = 0; t < taps; t += 2) {
      const __m128i w = WeightPair(weights[t], weights[t + 1]);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t + 1] + i));
      const __m128i lo = _mm_unpacklo_epi8(a, b);  // a0 b0 a1 b1 ...
      const __m128i hi = _mm_unpackhi_epi8(a, b);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
    }
    // At most 32640: no saturation.
    __m128i* out = reinterpret_cast<__m128i*>(columns + i);
    _mm_storeu_si128(out, _mm_packs_epi32(_mm_srai_epi32(s0, kColumnShift), _mm_srai_epi32(s1, kColumnShift)));
    _mm_storeu_si128(out + 1, _mm_packs_epi32(_mm_srai_epi32(s2, kColumnShift), _mm_srai_epi32(s3, kColumnShift)));
  }
  for (; i < bytes; ++i) {
    int sum = 1 << (kColumnShift - 1);
    for (int t = 0; t < taps; ++t) sum += weights[t] * rows[t][i];
    columns[i] = static_cast<std::int16_t>(sum >> kColumnShift);
  }
}

// The same 64 bytes at a time with AVX-512 (BW): each 128-bit lane does
// what the loop above does for its 16 bytes; the lanes' halves are put back
// in order when stored. Returns the bytes done.
IMAGEOPS_TARGET_AVX512
int ColumnSumsAvx512(const std::uint8_t* const* rows, const int* weights, int taps, int bytes, std::int16_t* columns) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i round = _mm512_set1_epi32(1 << (kColumnShift - 1));
  // Lanes 0 of both halves, lanes 1 of both, ... (64-bit indices).
  const __m512i first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
  const __m512i second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
  int i = 0;
  for (; i + 64 <= bytes; i += 64) {
    __m512i s0 = round, s1 = round, s2 = round, s3 = round;
    for (int t = 0; t < taps; t += 2) {
      const __m512i w = _mm512_set1_epi32(weights[t] | weights[t + 1] << 16);
      const __m512i a = _mm512_loadu_si512(rows[t] + i);
      const __m512i b = _mm512_loadu_si512(rows[t + 1] + i);
      const __m512i lo = _mm512_unpacklo_epi8(a, b);
      const __m512i hi = _mm512_unpackhi_epi8(a, b);
      s0 = _mm512_add_epi32(s0, _mm512_madd_epi16(_mm512_unpacklo_epi8(lo, zero), w));
      s1 = _mm512_add_epi32(s1, _mm512_madd_epi16(_mm512_unpackhi_epi8(lo, zero), w));
      s2 = _mm512_add_epi32(s2, _mm512_madd_epi16(_mm512_unpacklo_epi8(hi, zero), w));
      s3 = _mm512_add_epi32(s3, _mm512_madd_epi16(_mm512_unpackhi_epi8(hi, zero), w));
    }
    const __m512i p0 = _mm512_packs_epi32(_mm512_srai_epi32(s0, kColumnShift), _mm512_srai_epi32(s1, kColumnShift));
    const __m512i p1 = _mm512_packs_epi32(_mm512_srai_epi32(s2, kColumnShift), _mm512_srai_epi32(s3, kColumnShift));
    _mm512_storeu_si512(columns + i, _mm512_permutex2var_epi64(p0, first, p1));
    _mm512_storeu_si512(columns + i + 32, _mm512_permutex2var_epi64(p0, second, p1));
  }
  return i;
}

// The column sums of a whole row with a wide path: the bytes it leaves
// are done by ColumnSums.
using WideColumnSumsFn = int (*)(const std::uint8_t* const* rows, const int* weights, int taps, int bytes,
                                 std::int16_t* columns);

int NoWideColumnSums(const std::uint8_t* const*, const int*, int, int, std::int16_t*) { return 0; }

class RowReducer {
 public:
  RowReducer(const PixelRows& source, const MutablePixelRows& target)
      : source_(source),
        target_(target),
        across_(source.width, target.width, true),
        down_(source.height, target.height),
        column_sums_(ChoosePath<WideColumnSumsFn>({.baseline = NoWideColumnSums, .avx512 = ColumnSumsAvx512})),
        sum_along_(
            ChoosePath<SumAlongFn>({.baseline = &RowReducer::NoWideSumAlong, .avx512 = &RowReducer::SumAlongAvx512})) {
    // For four target pixels at a time: the weight pairs of tap pair k of
    // pixel 4g + lane, four times over, at ((g · pairs + k) · 4 + lane) · 4.
    const int pairs = across_.most / 2;
    quad_weights_.resize(static_cast<std::size_t>(target.width / 4) * pairs * 16);
    for (int x = 0; x < target.width / 4 * 4; ++x)
      for (int k = 0; k < pairs; ++k) {
        const int* w = &across_.weights[across_.offset[x] + 2 * k];
        for (int j = 0; j < 4; ++j)
          quad_weights_[((static_cast<std::size_t>(x / 4) * pairs + k) * 4 + x % 4) * 4 + j] = w[0] | w[1] << 16;
      }
  }

  int TargetRows() const { return target_.height; }
  int EndRow(int y) const { return std::min(down_.first[y] + down_.count[y], source_.height); }
  int FirstRowFrom(int row) const {
    return static_cast<int>(std::lower_bound(down_.first.begin(), down_.first.end(), row) - down_.first.begin());
  }

  void Rows(int y0, int y1) const {
    AreaReduction::Scratch scratch;
    for (int y = y0; y < y1; ++y) Row(y, scratch);
  }

  void Row(int y, AreaReduction::Scratch& scratch) const {
    const int bytes = 4 * source_.width;
    // The column sums of a row, with zeros beyond the last for padding taps.
    scratch.columns.resize(bytes + 4 * (across_.most + 2));
    std::fill(scratch.columns.begin() + bytes, scratch.columns.end(), 0);
    const int taps = down_.count[y];
    scratch.rows.resize(taps);
    // A padding tap (weight 0) beyond the last row reads the last row.
    for (int t = 0; t < taps; ++t) scratch.rows[t] = Row(std::min(down_.first[y] + t, source_.height - 1));
    const std::uint8_t* const* rows = scratch.rows.data();
    const int* weights = &down_.weights[down_.offset[y]];
    const int done = column_sums_(rows, weights, taps, bytes, scratch.columns.data());
    ColumnSums(rows, weights, taps, done, bytes, scratch.columns.data());
    SumAlong(scratch.columns.data(), target_.bits + target_.stride * static_cast<std::size_t>(y));
  }

 private:
  const std::uint8_t* Row(int j) const { return source_.bits + source_.stride * static_cast<std::size_t>(j); }

  void SumAlong(const std::int16_t* columns, std::uint8_t* out) const {
    const __m128i round = _mm_set1_epi32(1 << (kResultShift - 1));
    const int done = (this->*sum_along_)(columns, out);
    for (int x = done; x < target_.width; ++x) {
      __m128i sum = round;
      const int* w = &across_.weights[across_.offset[x]];
      const std::int16_t* p = columns + 4 * across_.first[x];
      for (int k = 0; k < across_.count[x]; k += 2, p += 8) {
        // Pixels k and k + 1: b0 g0 r0 a0 b1 g1 r1 a1, paired up as
        // b0 b1 g0 g1 r0 r1 a0 a1.
        const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, WeightPair(w[k], w[k + 1])));
      }
      const __m128i bytes = _mm_srai_epi32(sum, kResultShift);
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
      const int pixel = _mm_cvtsi128_si32(packed);
      std::memcpy(out + 4 * static_cast<std::size_t>(x), &pixel, 4);
    }
  }

  // The pixels of a row done by a wide path (none here), the others by
  // the loop in SumAlong.
  using SumAlongFn = int (RowReducer::*)(const std::int16_t* columns, std::uint8_t* out) const;
  int NoWideSumAlong(const std::int16_t*, std::uint8_t*) const { return 0; }

  // Four target pixels at a time with AVX-512, one in each 128-bit lane,
  // as the loop in SumAlong does it. Returns the pixels done.
  IMAGEOPS_TARGET_AVX512
  int SumAlongAvx512(const std::int16_t* columns, std::uint8_t* out) const {
    const __m512i round = _mm512_set1_epi32(1 << (kResultShift - 1));
    const __m512i firsts = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 8, 4, 0);
    const int pairs = across_.most / 2;
    const int* first = across_.first.data();
    const std::int32_t* weights = quad_weights_.data();
    int x = 0;
    for (; x + 4 <= target_.width; x += 4) {
      const std::int16_t* p0 = columns + 4 * first[x];
      const std::int16_t* p1 = columns + 4 * first[x + 1];
      const std::int16_t* p2 = columns + 4 * first[x + 2];
      const std::int16_t* p3 = columns + 4 * first[x + 3];
      __m512i sum = round;
      for (int k = 0; k < pairs; ++k, p0 += 8, p1 += 8, p2 += 8, p3 += 8, weights += 16) {
        __m512i two = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0)));
        two = _mm512_inserti32x4(two, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1)), 1);
        two = _mm512_inserti32x4(two, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2)), 2);
        two = _mm512_inserti32x4(two, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3)), 3);
        const __m512i paired = _mm512_unpacklo_epi16(two, _mm512_bsrli_epi128(two, 8));
        sum = _mm512_add_epi32(sum, _mm512_madd_epi16(paired, _mm512_loadu_si512(weights)));
      }
      const __m512i bytes = _mm512_srai_epi32(sum, kResultShift);
      const __m512i packed = _mm512_packus_epi16(_mm512_packs_epi32(bytes, bytes), bytes);
      // Dword 0 of each lane: the four pixels.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(x)),
                       _mm512_castsi512_si128(_mm512_permutexvar_epi32(firsts, packed)));
    }
    return x;
  }

  const PixelRows source_;
  const MutablePixelRows target_;
  const Taps across_, down_;
  const WideColumnSumsFn column_sums_;  // chosen for the instruction level when the reducer is made
  const SumAlongFn sum_along_;
  std::vector<std::int32_t> quad_weights_;
};

}  // namespace

#pragma GCC diagnostic pop

struct AreaReduction::Maker : RowReducer {
  using RowReducer::RowReducer;
};

bool AreaReduction::Possible(const PixelRows& source, const MutablePixelRows& target) { return Fits(source, target); }
AreaReduction::AreaReduction(const PixelRows& source, const MutablePixelRows& target)
    : maker_(std::make_unique<const Maker>(source, target)) {}
AreaReduction::~AreaReduction() = default;
int AreaReduction::TargetRows() const { return maker_->TargetRows(); }
int AreaReduction::EndRow(int y) const { return maker_->EndRow(y); }
int AreaReduction::FirstRowFrom(int row) const { return maker_->FirstRowFrom(row); }
void AreaReduction::MakeRow(int y, Scratch& scratch) const { maker_->Row(y, scratch); }

bool ReduceArea(const PixelRows& source, const MutablePixelRows& target) {
  if (!Fits(source, target)) return false;
  const RowReducer reducer(source, target);
  // Rows per task: a target row costs about its source rows.
  const int grain = std::max(1, 2 * target.height / std::max(1, source.height) + 1);
  ParallelRanges(target.height, grain, [&](int y0, int y1) { reducer.Rows(y0, y1); });
  return true;
}

}  // namespace imageops
