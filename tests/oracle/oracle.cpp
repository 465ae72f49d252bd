/*
 * Computes every image operation from its formula, one pixel at a time, as the reference that
 * tests compare with. Small scalar functions work on single channel values, and the whole-image
 * functions walk the rows and apply them, levels and blends through one shared per-channel loop.
 * The blur and the bleed instead sum a window around each pixel of an unchanged input and return a
 * new image. Intermediate values are held in long double and cast to double at chosen points, so
 * the places of the casts are part of the result, as is the final truncation to int.
 */
#include "tests/oracle/oracle.h"

#include <algorithm>
#include <cmath>

namespace oracle {
namespace {
using X = long double;

int Clip(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Applies a per-channel function to bytes 0..2 of every pixel of the layer's
// size.
template <typename F>
void PerChannel(Image& target, const Image& layer, F f) {
  // The layer's size sets the loops, so the target must be at least as wide and as high.
  for (int y = 0; y < layer.Height(); ++y) {
    for (int x = 0; x < layer.Width(); ++x) {
      std::uint8_t* t = target.Row(y) + x * 4;
      const std::uint8_t* l = layer.Row(y) + x * 4;
      // Both bytes are read before the store, so target and layer may be the same image. The
      // function must return 0 to 255, since the cast would wrap other values.
      for (int c = 0; c < 3; ++c) t[c] = static_cast<std::uint8_t>(f(t[c], l[c]));
    }
  }
}
}  // namespace

double Fraction(int percent) {
  // Rounded to double once, before the limits apply: 50 gives 0.5, -20 gives 0 and 150 gives 1.
  double f = static_cast<double>(static_cast<X>(percent) * 0.01L);
  return f < 0 ? 0.0 : f > 1 ? 1.0 : f;
}

int Luminance(int b, int g, int r) {
  // The float literals keep their single-precision values when widened, so e1 is about 2.20000005.
  // Without the suffix, a result near an integer could truncate differently.
  const double e1 = 2.2f, e2 = 0.45454545f;
  double A = static_cast<double>(static_cast<X>(std::pow(double(b), e1)) * static_cast<X>(0.222015f));
  double B = static_cast<double>(static_cast<X>(std::pow(double(g), e1)) * static_cast<X>(0.706655f));
  double C = static_cast<double>(static_cast<X>(std::pow(double(r), e1)) * static_cast<X>(0.07133f));
  double S = static_cast<double>((static_cast<X>(A) + static_cast<X>(B)) + static_cast<X>(C));
  double Y = std::pow(S, e2);
  return static_cast<int>(Y);
}

int Level(int i, int low, int high) {
  if (i < low) return 0;
  // Testing low < high first keeps the divisor above zero; with low >= high the function becomes a
  // plain step from 0 to 255 at low. For low 50, high 150 and i 100, the scale is 2.55 and 127.5
  // truncates to 127.
  if (low < high && i < high) {
    double scale = static_cast<double>(static_cast<X>(255.0f) / static_cast<X>(high - low));
    return static_cast<int>(static_cast<X>(i - low) * static_cast<X>(scale));
  }
  return 255;
}

int Mix(int t, int l, int percent) {
  X v = static_cast<X>(t) + static_cast<X>(l - t) * static_cast<X>(Fraction(percent));
  return static_cast<int>(v);
}

int Multiply(int t, int l) { return (t * l) / 255; }

int Screen(int t, int l, int percent) {
  X a = 255.0L - static_cast<X>(l) * static_cast<X>(Fraction(percent));
  X b = a * static_cast<X>(255 - t);
  // Multiplies by the reciprocal instead of dividing, which can round differently. With t and l
  // both 100 at 100 percent, 155 * 155 / 255 is about 94.2, and 255 less that truncates to 160.
  X c = b * (1.0L / 255.0L);
  return static_cast<int>(255.0L - c);
}

int Lighten(int t, int l) { return std::max(t, l); }

int Add(int t, int l, int percent) {
  X v = static_cast<X>(t) + static_cast<X>(l) * static_cast<X>(Fraction(percent));
  return std::min(255, static_cast<int>(v));
}

int LinearBurn(int t, int l, int percent) {
  // The result can't exceed t, so only the lower end needs a limit. With t 200 and l 100, 0
  // percent gives 45 and 100 percent gives 200.
  X v = (static_cast<X>(t + l) + static_cast<X>(255 - l) * static_cast<X>(Fraction(percent))) - 255.0L;
  return std::max(0, static_cast<int>(v));
}

void MakeLuminance(Image& target, const Image& source) {
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < source.Width(); ++x) {
      const std::uint8_t* s = source.Row(y) + x * 4;
      std::uint8_t* t = target.Row(y) + x * 4;
      t[0] = t[1] = t[2] = static_cast<std::uint8_t>(Luminance(s[0], s[1], s[2]));
    }
}

void ApplyLevels(Image& image, int low, int high) {
  PerChannel(image, image, [&](int t, int) { return Level(t, low, high); });
}

void ApplyBlend(Blend blend, Image& target, const Image& layer, int p) {
  switch (blend) {
    case Blend::Mix:
      PerChannel(target, layer, [p](int t, int l) { return Mix(t, l, p); });
      break;
    case Blend::Multiply:
      PerChannel(target, layer, Multiply);
      break;
    case Blend::Screen:
      PerChannel(target, layer, [p](int t, int l) { return Screen(t, l, p); });
      break;
    case Blend::Lighten:
      PerChannel(target, layer, Lighten);
      break;
    case Blend::Add:
      PerChannel(target, layer, [p](int t, int l) { return Add(t, l, p); });
      break;
    case Blend::LinearBurn:
      PerChannel(target, layer, [p](int t, int l) { return LinearBurn(t, l, p); });
      break;
  }
}

std::uint32_t Gradient(int x, int y, int x0, int y0, int x1, int y1, std::uint32_t start, std::uint32_t end) {
  // Widening to long long before subtracting keeps distant end points from overflowing int.
  const double dx = static_cast<double>(static_cast<long long>(x1) - x0);
  const double dy = static_cast<double>(static_cast<long long>(y1) - y0);
  const double g =
      static_cast<double>(static_cast<X>(dx) * static_cast<X>(dx) + static_cast<X>(dy) * static_cast<X>(dy));
  double t = 0.0;
  // When both end points coincide, t stays 0 and every pixel gets the start colour. Otherwise t is
  // the pixel's projection onto the line: from (0, 0) to (10, 0), x = 5 gives 50 / 100 = 0.5.
  if (g != 0.0) {
    const double n = static_cast<double>(static_cast<X>(static_cast<long long>(x) - x0) * static_cast<X>(dx) +
                                         static_cast<X>(static_cast<long long>(y) - y0) * static_cast<X>(dy));
    t = static_cast<double>(static_cast<X>(n) / static_cast<X>(g));
  }
  // Colour 0x00BBGGRR: blue in bits 16-23 goes to byte 0.
  const int s[3] = {int(start >> 16 & 255), int(start >> 8 & 255), int(start & 255)};
  const int e[3] = {int(end >> 16 & 255), int(end >> 8 & 255), int(end & 255)};
  std::uint32_t word = 0;
  for (int c = 0; c < 3; ++c) {
    int v;
    if (t <= 0)
      v = s[c];
    else if (t >= 1)
      v = e[c];
    else
      v = static_cast<int>(static_cast<X>(s[c]) + static_cast<X>(e[c] - s[c]) * static_cast<X>(t));
    word |= static_cast<std::uint32_t>(v) << (8 * c);
  }
  return word;
}

void FillGradient(Image& image, int x0, int y0, int x1, int y1, std::uint32_t start, std::uint32_t end) {
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      const std::uint32_t w = Gradient(x, y, x0, y0, x1, y1, start, end);
      image.SetPixel(x, y, (image.Pixel(x, y) & 0xFF000000u) | w);
    }
}

Image BoxBlurPass(const Image& in, int radius) {
  const int r = Clip(radius, 0, 10);
  // The copy supplies byte 3, while the sums keep reading the unblurred input.
  Image out(in);
  for (int y = 0; y < in.Height(); ++y)
    for (int x = 0; x < in.Width(); ++x) {
      int sum[3] = {0, 0, 0}, count = 0;
      for (int yy = y - r; yy <= y + r; ++yy)
        for (int xx = x - r; xx <= x + r; ++xx) {
          // Positions outside the image are left out of both sum and count, so a corner at radius
          // 1 averages 4 pixels in an image of at least 2 × 2.
          if (yy < 0 || yy >= in.Height() || xx < 0 || xx >= in.Width()) continue;
          const std::uint8_t* p = in.Row(yy) + xx * 4;
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          ++count;
        }
      std::uint8_t* o = out.Row(y) + x * 4;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(sum[c] / count);
    }
  return out;
}

Image BoxBlur(const Image& in, int radius) { return BoxBlurPass(BoxBlurPass(in, radius), radius); }

Image Bleed(const Image& in, double strength) {
  if (strength > 1) strength = 1;
  // A lower strength gives the centre more weight against its neighbours' 1 each: 8 at strength 1,
  // 16 at 0.5. Away from the edges the weights then total 16 and 24.
  const int centre = static_cast<int>(8.0 / strength);
  Image out(in);
  for (int y = 0; y < in.Height(); ++y)
    for (int x = 0; x < in.Width(); ++x) {
      int sum[3] = {0, 0, 0}, weights = 0;
      for (int ky = 0; ky < 3; ++ky)
        for (int kx = 0; kx < 3; ++kx) {
          const int yy = y + ky - 1, xx = x + kx - 1;
          if (yy < 0 || yy >= in.Height() || xx < 0 || xx >= in.Width()) continue;
          const int w = (ky == 1 && kx == 1) ? centre : 1;
          const std::uint8_t* p = in.Row(yy) + xx * 4;
          for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
          weights += w;
        }
      std::uint8_t* o = out.Row(y) + x * 4;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(sum[c] / weights);
    }
  return out;
}

}  // namespace oracle
