#include "imageops/gradient.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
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

// The formula at every pixel: the path for points whose N is not an exact
// integer of the image.
void FillDirect(Image& image, const Geometry& geo, const Channels& s, const Channels& e) {
  const int width = image.Width();
  ParallelRanges(image.Height(), RowGrain(width), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* p = image.Row(y);
      for (int x = 0; x < width; ++x, p += 4) StoreColour(p, ColourAt(geo.T(geo.N(x, y)), s, e));
    }
  });
}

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

void FillSteps(Image& image, const Geometry& geo, const StepFunction& steps) {
  const int width = image.Width();
  ParallelRanges(image.Height(), RowGrain(width), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = image.Row(y);
      const std::int64_t base = (static_cast<std::int64_t>(y) - geo.y0) * geo.idy;
      if (geo.idx == 0) {
        FillRun(row, width, steps.Colour(steps.IndexOf(base)));
        continue;
      }
      // Walk the row in the direction in which N grows.
      const std::int64_t step = geo.idx > 0 ? geo.idx : -geo.idx;
      const int first_x = geo.idx > 0 ? 0 : width - 1;
      std::int64_t n = (static_cast<std::int64_t>(first_x) - geo.x0) * geo.idx + base;
      std::size_t i = steps.IndexOf(n);
      int done = 0;
      while (done < width) {
        const std::int64_t next = steps.Breakpoint(i + 1);
        int run = width - done;
        if (next != StepFunction::kNever) {
          const std::int64_t needed = (next - n + step - 1) / step;  // pixels until N ≥ next
          if (needed < run) run = static_cast<int>(needed);
        }
        std::uint8_t* p = geo.idx > 0 ? row + static_cast<std::size_t>(done) * 4
                                      : row + static_cast<std::size_t>(width - done - run) * 4;
        FillRun(p, run, steps.Colour(i));
        done += run;
        n += step * run;
        while (steps.Breakpoint(i + 1) <= n) ++i;
      }
    }
  });
}

// True when every N of the image is an integer below 2^53 in magnitude, so
// that the extended-precision N of the formula is that integer exactly.
bool IntegerN(const Image& image, const Geometry& geo) {
  const long double limit = 0x1p52L;
  auto reach = [](std::int64_t origin, int size) {
    const std::int64_t a = origin < 0 ? -origin : origin;
    const std::int64_t b = static_cast<std::int64_t>(size - 1) - origin;
    return static_cast<long double>(std::max(a, b < 0 ? -b : b));
  };
  const long double ax = reach(geo.x0, image.Width()) * std::fabs(static_cast<long double>(geo.idx));
  const long double ay = reach(geo.y0, image.Height()) * std::fabs(static_cast<long double>(geo.idy));
  return ax < limit && ay < limit;
}

}  // namespace

void FillGradient(Image& image, int x0, int y0, int x1, int y1, Colour start, Colour end) {
  if (image.IsNull()) return;
  const Geometry geo(x0, y0, x1, y1);
  const Channels s = ChannelsOf(start), e = ChannelsOf(end);
  if (geo.g == 0.0) {
    const std::uint32_t colour = Word(s);
    const int width = image.Width();
    ParallelRanges(image.Height(), RowGrain(width), [&](int r0, int r1) {
      for (int y = r0; y < r1; ++y) FillRun(image.Row(y), width, colour);
    });
    return;
  }
  if (!IntegerN(image, geo)) {
    FillDirect(image, geo, s, e);
    return;
  }
  const StepFunction steps(geo, s, e);
  FillSteps(image, geo, steps);
}

}  // namespace imageops
