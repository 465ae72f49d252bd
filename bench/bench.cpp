// Timings of the image operations on a 3840 × 2160 picture of random pixels
// (and, where a kernel's speed hangs on neighbouring pixels being alike, on
// a photo-like picture of the same size). BM_Memcpy is one copy of the picture: the bandwidth floor the others are
// compared with. The window's own timings and the program's main are in
// window_bench.cpp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "document/jobs.h"
#include "imageops/bleed.h"
#include "imageops/gradient.h"
#include "imageops/parallel.h"
#include "imageops/pixel_ops.h"
#include "imageops/reduce.h"
#include "tests/oracle/oracle.h"

namespace {

using imageops::Image;

constexpr int kWidth = 3840, kHeight = 2160;

const Image& Picture(int seed = 1) {
  static Image pictures[2];
  Image& p = pictures[seed - 1];
  if (p.IsNull()) {
    p = Image(kWidth, kHeight);
    std::mt19937 rng(seed);
    auto* words = reinterpret_cast<std::uint32_t*>(p.Bits());
    for (std::size_t i = 0; i < p.ByteCount() / 4; ++i) words[i] = rng();
  }
  return p;
}

// Gradient noise in about [-1, 1] with a feature every `cell` pixels: a
// random unit gradient at each lattice point, blended with the quintic fade.
class GradientNoise {
 public:
  GradientNoise(int cell, std::uint32_t seed) : cell_(cell), seed_(seed) {}
  double At(int x, int y) const {
    const double fx = static_cast<double>(x) / cell_, fy = static_cast<double>(y) / cell_;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = fx - ix, ty = fy - iy;
    const double n00 = Dot(ix, iy, tx, ty), n10 = Dot(ix + 1, iy, tx - 1, ty);
    const double n01 = Dot(ix, iy + 1, tx, ty - 1), n11 = Dot(ix + 1, iy + 1, tx - 1, ty - 1);
    const double u = Fade(tx), v = Fade(ty);
    const double top = n00 + (n10 - n00) * u, bottom = n01 + (n11 - n01) * u;
    return (top + (bottom - top) * v) * 1.41421356;
  }

 private:
  static double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
  double Dot(int ix, int iy, double dx, double dy) const {
    std::uint64_t h =
        (static_cast<std::uint64_t>(ix) << 32 | static_cast<std::uint32_t>(iy)) ^ seed_ * 0x9E3779B97F4A7C15u;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    const double angle = static_cast<double>(h & 0xFFFF) * (6.283185307179586 / 65536.0);
    return std::cos(angle) * dx + std::sin(angle) * dy;
  }
  int cell_;
  std::uint64_t seed_;
};

// A photo-like picture: per channel a broad field, a finer one and a little
// sensor noise, all seeded, so that neighbouring pixels are alike as in a
// photograph.
const Image& Photo() {
  static Image p;
  if (p.IsNull()) {
    p = Image(kWidth, kHeight);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int c = 0; c < 3; ++c) {
      const GradientNoise broad(640, c + 1), fine(48, c + 11);
      for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = p.Row(y);
        for (int x = 0; x < kWidth; ++x) {
          const double v = 128 + 150 * broad.At(x, y) + 40 * fine.At(x, y) + noise(rng);
          row[x * 4 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
      }
    }
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) p.Row(y)[x * 4 + 3] = 0xFF;
  }
  return p;
}

void BM_Memcpy(benchmark::State& state) {
  const Image& source = Picture();
  Image target(kWidth, kHeight);
  for (auto _ : state) {
    std::memcpy(target.Bits(), source.Bits(), source.ByteCount());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlur(benchmark::State& state) {
  Image image(Picture());
  document::QuietHost host;
  for (auto _ : state) {
    document::BoxBlurJob(image, static_cast<int>(state.range(0)), 0, 0, host);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BoxBlur)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlurDirect(benchmark::State& state) {
  const Image& source = Picture();
  for (auto _ : state) benchmark::DoNotOptimize(oracle::BoxBlur(source, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BoxBlurDirect)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fitted view's reduction of the picture (3840 × 2160 to 1000 × 562).
void BM_ReduceArea(benchmark::State& state) {
  const Image& source = Picture();
  Image target(1000, 562);
  for (auto _ : state) {
    imageops::ReduceArea({source.Bits(), source.Stride(), source.Width(), source.Height()},
                         {target.Bits(), target.Stride(), target.Width(), target.Height()});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReduceArea)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bleed(benchmark::State& state) {
  Image image(Picture());
  document::QuietHost host;
  for (auto _ : state) {
    document::BleedJob(image, imageops::BleedStrengths[0], host);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Bleed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeLuminance(benchmark::State& state) {
  const Image& source = Picture();
  Image target(kWidth, kHeight);
  for (auto _ : state) {
    imageops::MakeLuminance(target, source);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MakeLuminance)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeLuminancePhoto(benchmark::State& state) {
  const Image& source = Photo();
  Image target(kWidth, kHeight);
  for (auto _ : state) {
    imageops::MakeLuminance(target, source);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MakeLuminancePhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

// The diffuse layer's rows of the photo-like picture at its default window,
// as the band renderer makes them for the blur: luminance and levels in one
// pass, then a multiply by the source, a whole row at a time into a row
// that stays in the cache.
void BM_DiffuseLuminancePhoto(benchmark::State& state) {
  const Image& source = Photo();
  const long long pixels = static_cast<long long>(kWidth) * kHeight;
  const imageops::RowLuminance levels_of_luminance(pixels, 40, 200);
  const imageops::RowBlend multiply(imageops::RowBlend::Kind::kMultiply, 0, pixels);
  for (auto _ : state) {
    imageops::ParallelRanges(kHeight, 8, [&](int y0, int y1) {
      std::vector<std::uint32_t> row(kWidth);
      for (int y = y0; y < y1; ++y) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(source.Row(y));
        levels_of_luminance.Apply(row.data(), from, kWidth);
        multiply.Apply(row.data(), from, kWidth);
        benchmark::DoNotOptimize(row.data());
      }
    });
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DiffuseLuminancePhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyLevels(benchmark::State& state) {
  Image image(Picture());
  for (auto _ : state) {
    imageops::ApplyLevels(image, 40, 200);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ApplyLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

template <void (*Blend)(Image&, const Image&, int), int kPercent = 35>
void BM_BlendWithPercent(benchmark::State& state) {
  Image target(Picture(1));
  const Image& layer = Picture(2);
  for (auto _ : state) {
    Blend(target, layer, kPercent);
    benchmark::ClobberMemory();
  }
}
void BM_BlendMix(benchmark::State& state) { BM_BlendWithPercent<imageops::BlendMix>(state); }
void BM_BlendScreen(benchmark::State& state) { BM_BlendWithPercent<imageops::BlendScreen>(state); }
void BM_BlendAdd(benchmark::State& state) { BM_BlendWithPercent<imageops::BlendAdd>(state); }
void BM_BlendLinearBurn(benchmark::State& state) { BM_BlendWithPercent<imageops::BlendLinearBurn>(state); }
BENCHMARK(BM_BlendMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlendScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
// At the glow's design opacity.
void BM_BlendScreen100(benchmark::State& state) { BM_BlendWithPercent<imageops::BlendScreen, 100>(state); }
BENCHMARK(BM_BlendScreen100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlendAdd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlendLinearBurn)->Unit(benchmark::kMillisecond)->UseRealTime();

// A blend of one layer pixel onto as many pixels as the picture has, a row
// of it at a time in pieces of 64 pixels as the compositor works, each
// thread on a row of its own that stays in the cache (where the compositor's
// pieces are): through Apply with a row of copies of the pixel (arg 0) or
// through ApplyConstant (arg 1).
template <imageops::RowBlend::Kind kKind>
void BM_BlendConstant(benchmark::State& state) {
  const Image& picture = Picture(1);
  const std::uint32_t pixel = 0xFF4080C0u;
  const imageops::RowBlend blend(kKind, 35, static_cast<long long>(kWidth) * kHeight);
  const std::vector<std::uint32_t> layer(64, pixel);
  const bool constant = state.range(0) != 0;
  for (auto _ : state) {
    imageops::ParallelRanges(kHeight, 8, [&](int y0, int y1) {
      const auto* from = reinterpret_cast<const std::uint32_t*>(picture.Row(y0));
      std::vector<std::uint32_t> row(from, from + kWidth);
      for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < kWidth; x += 64) {
          const int n = std::min(64, kWidth - x);
          if (constant)
            blend.ApplyConstant(row.data() + x, pixel, n);
          else
            blend.Apply(row.data() + x, layer.data(), n);
        }
      }
      benchmark::DoNotOptimize(row.data());
    });
    benchmark::ClobberMemory();
  }
}
void BM_BlendConstantMix(benchmark::State& state) { BM_BlendConstant<imageops::RowBlend::Kind::kMix>(state); }
void BM_BlendConstantAdd(benchmark::State& state) { BM_BlendConstant<imageops::RowBlend::Kind::kAdd>(state); }
BENCHMARK(BM_BlendConstantMix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlendConstantAdd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

template <void (*Blend)(Image&, const Image&)>
void BM_BlendPlain(benchmark::State& state) {
  Image target(Picture(1));
  const Image& layer = Picture(2);
  for (auto _ : state) {
    Blend(target, layer);
    benchmark::ClobberMemory();
  }
}
void BM_BlendMultiply(benchmark::State& state) { BM_BlendPlain<imageops::BlendMultiply>(state); }
void BM_BlendLighten(benchmark::State& state) { BM_BlendPlain<imageops::BlendLighten>(state); }
BENCHMARK(BM_BlendMultiply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlendLighten)->Unit(benchmark::kMillisecond)->UseRealTime();

// A ramp across the whole picture: every pixel lies between the two points.
void BM_FillGradient(benchmark::State& state) {
  Image image(kWidth, kHeight);
  for (auto _ : state) {
    imageops::FillGradient(image, 0, 0, kWidth - 1, kHeight - 1, 0x17374F, 0xFFFFFF);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillGradient)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's design gradient, (0, 0) to (200, 200).
void BM_FillGradientDesign(benchmark::State& state) {
  Image image(kWidth, kHeight);
  for (auto _ : state) {
    imageops::FillGradient(image, 0, 0, 200, 200, 0x17374F, 0x000000);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillGradientDesign)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
