#include "imageops/box_blur.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageops/exact_divide.h"
#include "imageops/parallel.h"

namespace imageops {

bool BlurBusy = false;

namespace {

constexpr int kMaxRadius = 10;
constexpr int kPumpEvery = 100;

int EffectiveRadius(int radius) { return std::clamp(radius, 0, kMaxRadius); }

// ---------------------------------------------------------------------------
// Speed-up: one pass as separable running sums.
//
// The image is cut into column stripes, one per core. A stripe keeps, for
// every column it needs (its own and R on each side, zero outside the
// image), the sum of that column over the window's valid rows; moving down a
// row adds the row entering the window and subtracts the one leaving it.
// Each output pixel is then the running sum of 2R + 1 column sums, divided
// by valid columns × valid rows. All sums are exact integers, so the result
// is the direct definition's.
// ---------------------------------------------------------------------------
class BlurPass {
 public:
  BlurPass(const Image& in, Image& out, int radius)
      : in_(in), out_(out), r_(radius), width_(in.Width()), height_(in.Height()) {
    for (int d = 1; d <= kWindowArea; ++d) reciprocal_[d] = ExactReciprocal(d);
    const int stripe_count = std::clamp(width_ / 64, 1, ThreadCount());
    for (int i = 0; i < stripe_count; ++i) {
      int x0 = static_cast<int>(static_cast<long long>(width_) * i / stripe_count);
      int x1 = static_cast<int>(static_cast<long long>(width_) * (i + 1) / stripe_count);
      stripes_.push_back(std::make_unique<Stripe>(x0, x1, r_, width_));
    }
  }

  // Computes output rows [y0, y1); rows must come in order within the pass.
  void ComputeRows(int y0, int y1) {
    RunParallel(static_cast<int>(stripes_.size()), [&](int i) {
      Stripe& s = *stripes_[i];
      for (int y = y0; y < y1; ++y) {
        AdvanceColumns(s, y);
        EmitRow(s, y);
      }
    });
  }

 private:
  static constexpr int kWindowArea = (2 * kMaxRadius + 1) * (2 * kMaxRadius + 1);

  struct Stripe {
    Stripe(int x0_, int x1_, int r, int width)
        : x0(x0_), x1(x1_), first(x0_ - r - 1),
          lo(std::max(0, x0_ - r)), hi(std::min(width, x1_ + r)),
          columns(static_cast<std::size_t>(x1_ - x0_ + 2 * r + 1) * 4, 0) {
      for (int x = x0; x < x1; ++x)
        valid_columns.push_back(static_cast<std::uint16_t>(std::min(width - 1, x + r) - std::max(0, x - r) + 1));
    }
    int x0, x1;        // output columns
    int first;         // image column of columns[0]
    int lo, hi;        // image columns inside the stripe's reach
    int row = INT_MIN;  // output row the column sums stand for (none yet)
    std::vector<std::uint16_t> columns;  // 4 lanes a column; at most 21 × 255
    std::vector<std::uint16_t> valid_columns;
  };

  std::uint16_t* ColumnSums(Stripe& s, int x) { return s.columns.data() + (x - s.first) * 4; }

  void AddRow(Stripe& s, int y) {
    std::uint16_t* c = ColumnSums(s, s.lo);
    const std::uint8_t* p = in_.Row(y) + s.lo * 4;
    const int n = (s.hi - s.lo) * 4;
    for (int i = 0; i < n; ++i) c[i] = static_cast<std::uint16_t>(c[i] + p[i]);
  }

  void AddAndSubtractRows(Stripe& s, int add, int sub) {
    std::uint16_t* c = ColumnSums(s, s.lo);
    const std::uint8_t* a = in_.Row(add) + s.lo * 4;
    const std::uint8_t* b = in_.Row(sub) + s.lo * 4;
    const int n = (s.hi - s.lo) * 4;
    for (int i = 0; i < n; ++i) c[i] = static_cast<std::uint16_t>(c[i] + a[i] - b[i]);
  }

  void SubtractRow(Stripe& s, int y) {
    std::uint16_t* c = ColumnSums(s, s.lo);
    const std::uint8_t* p = in_.Row(y) + s.lo * 4;
    const int n = (s.hi - s.lo) * 4;
    for (int i = 0; i < n; ++i) c[i] = static_cast<std::uint16_t>(c[i] - p[i]);
  }

  // Makes the stripe's column sums stand for the window of row y.
  void AdvanceColumns(Stripe& s, int y) {
    if (s.row != y - 1) {
      std::fill(s.columns.begin(), s.columns.end(), 0);
      for (int yy = std::max(0, y - r_); yy <= std::min(height_ - 1, y + r_); ++yy) AddRow(s, yy);
    } else {
      const int enter = y + r_, leave = y - r_ - 1;
      if (enter < height_ && leave >= 0)
        AddAndSubtractRows(s, enter, leave);
      else if (enter < height_)
        AddRow(s, enter);
      else if (leave >= 0)
        SubtractRow(s, leave);
    }
    s.row = y;
  }

  static __m128i Widen(const std::uint16_t* lanes) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes)), _mm_setzero_si128());
  }

  void EmitRow(Stripe& s, int y) {
    const int valid_rows = std::min(height_ - 1, y + r_) - std::max(0, y - r_) + 1;
    const std::uint16_t* c = ColumnSums(s, s.x0);  // column x0; window runs from x0 - R
    __m128i sum = _mm_setzero_si128();
    for (int k = -r_; k <= r_; ++k) sum = _mm_add_epi32(sum, Widen(c + k * 4));
    const std::uint32_t* in_row = reinterpret_cast<const std::uint32_t*>(in_.Row(y));
    std::uint32_t* out_row = reinterpret_cast<std::uint32_t*>(out_.Row(y));
    for (int x = s.x0; x < s.x1; ++x, c += 4) {
      if (x > s.x0) {
        sum = _mm_add_epi32(sum, _mm_sub_epi32(Widen(c + r_ * 4), Widen(c - (r_ + 1) * 4)));
      }
      const int divisor = s.valid_columns[x - s.x0] * valid_rows;
      const __m128 q = _mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(reciprocal_[divisor]));
      __m128i v = _mm_cvttps_epi32(q);
      v = _mm_packs_epi32(v, v);
      v = _mm_packus_epi16(v, v);
      const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
      out_row[x] = (word & 0x00FFFFFFu) | (in_row[x] & 0xFF000000u);
    }
  }

  const Image& in_;
  Image& out_;
  const int r_;
  const int width_, height_;
  float reciprocal_[kWindowArea + 1] = {};
  std::vector<std::unique_ptr<Stripe>> stripes_;
};

std::string GiveUpCaption(int low, int high, Bounds now) {
  return std::to_string(low) + "/" + std::to_string(now.low) + " : " + std::to_string(high) + "/" +
         std::to_string(now.high);
}

}  // namespace

void BoxBlurPass(const Image& in, Image& out, int radius) {
  BlurPass pass(in, out, EffectiveRadius(radius));
  pass.ComputeRows(0, in.Height());
}

void BoxBlur(Image& image, int radius, int low, int high, JobHost& host) {
  if (BlurBusy) return;
  BusyGuard busy(BlurBusy);

  const int width = image.Width();
  const int height = image.Height();
  const int r = EffectiveRadius(radius);
  Image scratch = r > 0 ? Image(width, height) : Image();

  host.SetProgressMax(2 * height);

  // The row test of the job: false when the job must end here (it has then
  // already given up or stopped).
  auto row_test = [&]() {
    const Bounds now = host.CurrentBounds();
    if (now.low != low || now.high != high) {
      host.SetCaption(GiveUpCaption(low, high, now));
      return false;
    }
    return !host.TargetReleased();
  };

  for (int pass = 0; pass < 2; ++pass) {
    // With R = 0 every window is the pixel itself: the pass changes nothing.
    std::unique_ptr<BlurPass> kernel;
    if (r > 0) kernel = std::make_unique<BlurPass>(image, scratch, r);
    for (int chunk = 0; chunk < height; chunk += kPumpEvery) {
      const int chunk_end = std::min(height, chunk + kPumpEvery);
      if (!row_test()) {
        host.SetProgressPosition(0);
        return;
      }
      host.PumpMessages();
      host.SetProgressPosition(pass * height + chunk);
      // The rows up to the next pump are computed ahead of their tests: the
      // scratch rows are only copied back once the whole pass has passed.
      if (kernel && !host.TargetReleased()) kernel->ComputeRows(chunk, chunk_end);
      for (int y = chunk + 1; y < chunk_end; ++y) {
        if (!row_test()) {
          host.SetProgressPosition(0);
          return;
        }
      }
    }
    if (host.TargetReleased()) {
      host.SetProgressPosition(0);
      return;
    }
    if (kernel) image.SwapPixels(scratch);
  }
  host.SetProgressPosition(0);
}

}  // namespace imageops
