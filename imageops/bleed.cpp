#include "imageops/bleed.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "imageops/exact_divide.h"
#include "imageops/extended.h"
#include "imageops/parallel.h"

namespace imageops {

bool BleedBusy = false;
const double BleedStrengths[3] = {static_cast<double>(0.3f), 0.5, 1.0};
const int BleedKernel[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

namespace {
constexpr int kPumpEvery = 100;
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
// + (c − 1) × centre, with the 3 × 3 sum separated into column sums of the
// valid rows and row sums of three column sums. The divisor is
// valid columns × valid rows − 1 + c.
// ---------------------------------------------------------------------------
class BleedPass {
 public:
  BleedPass(const Image& in, Image& out, int centre)
      : in_(in), out_(out), centre_(centre), width_(in.Width()), height_(in.Height()) {
    // Divisors: (1..3) × (1..3) − 1 + c.
    for (int n = 1; n <= 9; ++n) {
      divisor_[n] = n - 1 + centre_;
      reciprocal_[n] = ExactReciprocal(divisor_[n]);
    }
  }

  void ComputeRows(int y0, int y1) {
    const int grain = std::max(1, 16384 / std::max(width_, 1));
    ParallelRanges(y1 - y0, grain, [&](int b, int e) {
      // Columns -1 .. width, zero outside the image; 4 lanes a column.
      std::vector<std::uint16_t> columns(static_cast<std::size_t>(width_ + 2) * 4, 0);
      for (int y = y0 + b; y < y0 + e; ++y) EmitRow(columns, y);
    });
  }

 private:
  void EmitRow(std::vector<std::uint16_t>& columns, int y) {
    const int top = std::max(0, y - 1), bottom = std::min(height_ - 1, y + 1);
    const int valid_rows = bottom - top + 1;
    std::uint16_t* c = columns.data() + 4;  // column 0
    const int lanes = width_ * 4;
    {
      const std::uint8_t* p = in_.Row(top);
      for (int i = 0; i < lanes; ++i) c[i] = p[i];
    }
    for (int yy = top + 1; yy <= bottom; ++yy) {
      const std::uint8_t* p = in_.Row(yy);
      for (int i = 0; i < lanes; ++i) c[i] = static_cast<std::uint16_t>(c[i] + p[i]);
    }
    const std::uint8_t* centre_row = in_.Row(y);
    std::uint8_t* out = out_.Row(y);
    const int extra = centre_ - 1;
    for (int x = 0; x < width_; ++x) {
      const int valid_columns = std::min(width_ - 1, x + 1) - std::max(0, x - 1) + 1;
      const int neighbours = valid_columns * valid_rows;
      const float reciprocal = reciprocal_[neighbours];
      const std::uint16_t* l = c + (x - 1) * 4;
      const std::uint8_t* p = centre_row + x * 4;
      for (int ch = 0; ch < 3; ++ch) {
        const int sum = l[ch] + l[4 + ch] + l[8 + ch] + extra * p[ch];
        const int q = reciprocal_exact_ ? DivideExactly(sum, reciprocal) : sum / divisor_[neighbours];
        out[x * 4 + ch] = static_cast<std::uint8_t>(q);
      }
      out[x * 4 + 3] = p[3];
    }
  }

  const Image& in_;
  Image& out_;
  const int centre_;
  const int width_, height_;
  // The float reciprocal is exact for divisors up to 1024 (exact_divide.h).
  const bool reciprocal_exact_ = centre_ <= 1000;
  int divisor_[10] = {};
  float reciprocal_[10] = {};
};

}  // namespace

void Bleed(Image& image, double strength, JobHost& host) {
  if (BleedBusy) return;
  const int centre = BleedCentreWeight(strength);
  BusyGuard busy(BleedBusy);

  const int width = image.Width();
  const int height = image.Height();
  Image scratch(width, height);
  BleedPass pass(image, scratch, centre);

  host.SetProgressMax(height);
  for (int chunk = 0; chunk < height; chunk += kPumpEvery) {
    host.PumpMessages();
    if (host.TargetReleased()) {
      host.SetProgressPosition(0);
      return;
    }
    host.SetProgressPosition(chunk);
    pass.ComputeRows(chunk, std::min(height, chunk + kPumpEvery));
  }
  image.SwapPixels(scratch);
  host.SetProgressPosition(0);
}

}  // namespace imageops
