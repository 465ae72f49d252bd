#include "imageops/gradient.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "imageops/extended.h"
#include "imageops/parallel.h"

namespace imageops {
namespace {

// Channel values of a Colour, in pixel byte order (blue, green, red).
struct Channels {
  int v[3];
};

Channels ChannelsOf(Colour c) {
  return {{static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)}};
}

std::uint32_t Word(const Channels& c) {
  return static_cast<std::uint32_t>(c.v[0]) | static_cast<std::uint32_t>(c.v[1]) << 8 |
         static_cast<std::uint32_t>(c.v[2]) << 16;
}

// The gradient's geometry as the formula forms it.
struct Geometry {
  Geometry(int x0_, int y0_, int x1_, int y1_) : x0(x0_), y0(y0_) {
    idx = static_cast<std::int64_t>(x1_) - x0_;
    idy = static_cast<std::int64_t>(y1_) - y0_;
    dx = static_cast<double>(idx);
    dy = static_cast<double>(idy);
    g = static_cast<double>(static_cast<Extended>(dx) * dx + static_cast<Extended>(dy) * dy);
  }
  // N of a point, stored as a double.
  double N(int x, int y) const {
    Extended px = static_cast<Extended>(static_cast<std::int64_t>(x) - x0) * dx;
    Extended py = static_cast<Extended>(static_cast<std::int64_t>(y) - y0) * dy;
    return static_cast<double>(px + py);
  }
  // t of an N, for g ≠ 0.
  double T(double n) const { return static_cast<double>(static_cast<Extended>(n) / g); }

  int x0, y0;
  std::int64_t idx, idy;
  double dx, dy, g;
};

int ChannelAt(double t, int s, int e) {
  if (t <= 0.0) return s;
  if (t >= 1.0) return e;
  return Trunc(static_cast<Extended>(s) + static_cast<Extended>(e - s) * t);
}

std::uint32_t ColourAt(double t, const Channels& s, const Channels& e) {
  Channels c;
  for (int i = 0; i < 3; ++i) c.v[i] = ChannelAt(t, s.v[i], e.v[i]);
  return Word(c);
}

void StoreColour(std::uint8_t* p, std::uint32_t colour) {
  p[0] = static_cast<std::uint8_t>(colour);
  p[1] = static_cast<std::uint8_t>(colour >> 8);
  p[2] = static_cast<std::uint8_t>(colour >> 16);
}

int RowGrain(int width) { return std::max(1, 16384 / std::max(width, 1)); }

}  // namespace

namespace formula {
std::uint32_t GradientPixel(int x, int y, int x0, int y0, int x1, int y1, Colour start, Colour end) {
  const Geometry geo(x0, y0, x1, y1);
  const double t = geo.g == 0.0 ? 0.0 : geo.T(geo.N(x, y));
  return ColourAt(t, ChannelsOf(start), ChannelsOf(end));
}
}  // namespace formula

namespace {

// ---------------------------------------------------------------------------
// Speed-up. With every N of the image an exact integer, the colour is a
// function of the integer N alone, and each channel is monotone in N (every
// rounding is monotone and g > 0). A channel's steps are the least N at
// which it reaches each level between s and e; merged, they give the colour
// as a step function: breakpoints[i] ≤ N < breakpoints[i + 1] → colours[i].
// ---------------------------------------------------------------------------
class StepFunction {
 public:
  StepFunction(const Geometry& geo, const Channels& s, const Channels& e) : geo_(geo) {
    // The largest N that matters: t(N) ≥ 1 from there on.
    const double top_d = std::min(std::ceil(geo.g), 0x1p53);
    top_ = static_cast<std::int64_t>(top_d);

    struct Step {
      std::int64_t n;
      int channel;
      int value;
    };
    std::vector<Step> steps;
    for (int ch = 0; ch < 3; ++ch) {
      const int sv = s.v[ch], ev = e.v[ch];
      const int dir = ev > sv ? 1 : -1;
      for (int level = sv + dir; sv != ev && level != ev + dir; level += dir) {
        const std::int64_t n = LeastReaching(sv, ev, level);
        if (n != kNever) steps.push_back({n, ch, level});
      }
    }
    // Stable: at one N, levels apply in order, the last one reached wins.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.n < b.n; });

    Channels current = s;
    breakpoints_.push_back(kNegInfinity);
    colours_.push_back(Word(current));
    for (std::size_t i = 0; i < steps.size();) {
      const std::int64_t n = steps[i].n;
      for (; i < steps.size() && steps[i].n == n; ++i) current.v[steps[i].channel] = steps[i].value;
      breakpoints_.push_back(n);
      colours_.push_back(Word(current));
    }
    breakpoints_.push_back(kNever);  // sentinel
  }

  // Index of the step that holds N.
  std::size_t IndexOf(std::int64_t n) const {
    return static_cast<std::size_t>(std::upper_bound(breakpoints_.begin(), breakpoints_.end(), n) -
                                    breakpoints_.begin()) -
           1;
  }
  std::int64_t Breakpoint(std::size_t i) const { return breakpoints_[i]; }
  std::uint32_t Colour(std::size_t i) const { return colours_[i]; }

  static constexpr std::int64_t kNever = INT64_MAX;
  static constexpr std::int64_t kNegInfinity = INT64_MIN;

 private:
  int ChannelOfN(std::int64_t n, int s, int e) const { return ChannelAt(geo_.T(static_cast<double>(n)), s, e); }
  bool Reaches(std::int64_t n, int s, int e, int level) const {
    const int v = ChannelOfN(n, s, e);
    return e > s ? v >= level : v <= level;
  }

  // The least N in [1, top] whose channel value has reached `level`, or
  // kNever. Starts near the ideal position and gallops to the exact one.
  std::int64_t LeastReaching(int s, int e, int level) const {
    if (!Reaches(top_, s, e, level)) return kNever;
    double guess_d = std::ceil(geo_.g * (static_cast<double>(level - s) / (e - s)));
    std::int64_t guess = static_cast<std::int64_t>(std::clamp(guess_d, 1.0, static_cast<double>(top_)));
    std::int64_t lo, hi;  // !Reaches(lo) (or lo = 0), Reaches(hi)
    if (Reaches(guess, s, e, level)) {
      hi = guess;
      std::int64_t step = 1;
      lo = hi - step;
      while (lo >= 1 && Reaches(lo, s, e, level)) {
        hi = lo;
        step *= 2;
        lo = hi - step;
      }
      if (lo < 0) lo = 0;
    } else {
      lo = guess;
      std::int64_t step = 1;
      hi = std::min(top_, lo + step);
      while (!Reaches(hi, s, e, level)) {
        lo = hi;
        step *= 2;
        hi = std::min(top_, lo + step);
      }
    }
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (Reaches(mid, s, e, level))
        hi = mid;
      else
        lo = mid;
    }
    return hi;
  }

  const Geometry& geo_;
  std::int64_t top_;
  std::vector<std::int64_t> breakpoints_;
  std::vector<std::uint32_t> colours_;
};

void FillRun(std::uint8_t* p, int count, std::uint32_t colour) {
  for (int i = 0; i < count; ++i, p += 4) StoreColour(p, colour);
}

// True when every N of the image is an integer below 2^53 in magnitude, so
// that the extended-precision N of the formula is that integer exactly.
bool IntegerN(int width, int height, const Geometry& geo) {
  const long double limit = 0x1p52L;
  auto reach = [](std::int64_t origin, int size) {
    const std::int64_t a = origin < 0 ? -origin : origin;
    const std::int64_t b = static_cast<std::int64_t>(size - 1) - origin;
    return static_cast<long double>(std::max(a, b < 0 ? -b : b));
  };
  const long double ax = reach(geo.x0, width) * std::fabs(static_cast<long double>(geo.idx));
  const long double ay = reach(geo.y0, height) * std::fabs(static_cast<long double>(geo.idy));
  return ax < limit && ay < limit;
}

}  // namespace

// How a gradient is made: one colour (g = 0), the step function of the
// integer N, or the formula at every pixel.
struct GradientRows::Plan {
  Plan(int width, int height, int x0, int y0, int x1, int y1, Colour start, Colour end)
      : geo(x0, y0, x1, y1), s(ChannelsOf(start)), e(ChannelsOf(end)) {
    if (geo.g == 0.0) return;
    if (IntegerN(width, height, geo))
      steps.emplace(geo, s, e);
    else
      direct = true;
  }
  Geometry geo;
  Channels s, e;
  std::optional<StepFunction> steps;
  bool direct = false;
};

GradientRows::GradientRows(int width, int height, int x0, int y0, int x1, int y1, Colour start, Colour end)
    : plan_(std::make_unique<Plan>(width, height, x0, y0, x1, y1, start, end)) {}
GradientRows::~GradientRows() = default;

void GradientRows::ForEachRun(int y, int xa, int xb, const RunFn& run) const {
  const Plan& p = *plan_;
  if (xa >= xb) return;
  if (p.geo.g == 0.0) {
    run(xa, xb - xa, Word(p.s));
    return;
  }
  if (p.direct) {
    for (int x = xa; x < xb; ++x) run(x, 1, ColourAt(p.geo.T(p.geo.N(x, y)), p.s, p.e));
    return;
  }
  const StepFunction& steps = *p.steps;
  const std::int64_t idx = p.geo.idx;
  std::int64_t n =
      (static_cast<std::int64_t>(xa) - p.geo.x0) * idx + (static_cast<std::int64_t>(y) - p.geo.y0) * p.geo.idy;
  std::size_t i = steps.IndexOf(n);
  for (int x = xa; x < xb;) {
    // The pixels from x on whose N stays in step i: N moves by idx a pixel,
    // and step i holds Breakpoint(i) ≤ N < Breakpoint(i + 1).
    std::int64_t length = xb - x;
    if (idx > 0 && steps.Breakpoint(i + 1) != StepFunction::kNever)
      length = std::min(length, (steps.Breakpoint(i + 1) - n + idx - 1) / idx);
    else if (idx < 0 && steps.Breakpoint(i) != StepFunction::kNegInfinity)
      length = std::min(length, (n - steps.Breakpoint(i)) / -idx + 1);
    const int count = static_cast<int>(length);
    run(x, count, steps.Colour(i));
    x += count;
    n += idx * count;
    while (steps.Breakpoint(i + 1) <= n) ++i;
    while (steps.Breakpoint(i) > n) --i;
  }
}

void GradientRows::FillRow(std::uint8_t* row, int y, int xa, int xb) const {
  ForEachRun(y, xa, xb,
             [row](int x, int n, std::uint32_t colour) { FillRun(row + static_cast<std::size_t>(x) * 4, n, colour); });
}

void FillGradient(Image& image, int x0, int y0, int x1, int y1, Colour start, Colour end) {
  if (image.IsNull()) return;
  const GradientRows rows(image.Width(), image.Height(), x0, y0, x1, y1, start, end);
  const int width = image.Width();
  ParallelRanges(image.Height(), RowGrain(width), [&](int r0, int r1) {
    for (int y = r0; y < r1; ++y) rows.FillRow(image.Row(y), y, 0, width);
  });
}

}  // namespace imageops
