// Helpers shared by the tests: random pictures, readable image differences
// and a job host that records what a long job does.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "document/job_host.h"
#include "imageops/image.h"
#include "imageops/simd.h"

namespace testing_support {

using imageops::Image;

inline Image RandomImage(int width, int height, std::uint32_t seed) {
  Image image(width, height);
  std::mt19937 rng(seed);
  std::uint8_t* p = image.Bits();
  for (std::size_t i = 0; i < image.ByteCount(); ++i) p[i] = static_cast<std::uint8_t>(rng());
  return image;
}

// A picture with smooth areas and hard edges, closer to real frames than noise.
inline Image PatternImage(int width, int height, std::uint32_t seed) {
  Image image(width, height);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t v = ((x / 7 + y / 5) % 3 == 0)
                            ? 0xFF20E0F0u
                            : (0xFF000000u | ((x * 3) & 255) | ((y * 5) & 255) << 8 | ((x ^ y) & 255) << 16);
      if (rng() % 17 == 0) v ^= 0x00FFFFFFu & rng();
      image.SetPixel(x, y, v);
    }
  return image;
}

// The picture with byte 3 of every pixel 0xFF, as pictures read from files
// and the clipboard have it.
inline Image Opaque(Image image) {
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) image.SetPixel(x, y, image.Pixel(x, y) | 0xFF000000u);
  return image;
}

inline Image FilledImage(int width, int height, std::uint32_t word) {
  Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.SetPixel(x, y, word);
  return image;
}

// The instruction levels this machine can run, each of which the kernels
// must give the same bytes at.
inline std::vector<imageops::Simd> SimdLevels() {
  std::vector<imageops::Simd> levels;
  for (auto level :
       {imageops::Simd::kBaseline, imageops::Simd::kAvx2, imageops::Simd::kAvx512, imageops::Simd::kAvx512Vbmi})
    if (static_cast<int>(level) <= static_cast<int>(imageops::BestSimd())) levels.push_back(level);
  return levels;
}
inline const char* SimdName(imageops::Simd level) {
  switch (level) {
    case imageops::Simd::kAvx512Vbmi:
      return "avx512vbmi";
    case imageops::Simd::kAvx512:
      return "avx512";
    case imageops::Simd::kAvx2:
      return "avx2";
    default:
      return "baseline";
  }
}

class SimdScope {
 public:
  explicit SimdScope(imageops::Simd level) { imageops::SetSimdForTesting(level); }
  ~SimdScope() { imageops::ResetSimdForTesting(); }
  SimdScope(const SimdScope&) = delete;
  SimdScope& operator=(const SimdScope&) = delete;
};

// Empty when equal; otherwise where and how the images first differ.
inline std::string Difference(const Image& actual, const Image& expected) {
  std::ostringstream out;
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height()) {
    out << "size " << actual.Width() << "x" << actual.Height() << " vs " << expected.Width() << "x"
        << expected.Height();
    return out.str();
  }
  int count = 0;
  for (int y = 0; y < actual.Height(); ++y)
    for (int x = 0; x < actual.Width(); ++x)
      if (actual.Pixel(x, y) != expected.Pixel(x, y)) {
        if (count == 0)
          out << "first difference at (" << x << "," << y << "): 0x" << std::hex << actual.Pixel(x, y) << " vs 0x"
              << expected.Pixel(x, y) << std::dec;
        ++count;
      }
  if (count) out << "; " << count << " pixels differ";
  return out.str();
}

// Records the calls a job makes; the test decides what happens in a pump.
class RecordingHost : public document::JobHost {
 public:
  explicit RecordingHost(document::Bounds bounds = {}) : bounds(bounds) {}

  void PumpMessages() override {
    events.push_back("pump");
    ++pumps;
    if (on_pump) on_pump(pumps);
  }
  void SetProgressMax(int max) override { events.push_back("max " + std::to_string(max)); }
  void SetProgressPosition(int position) override { events.push_back("pos " + std::to_string(position)); }
  void SetCaption(const std::string& text) override {
    caption = text;
    events.push_back("caption " + text);
  }
  document::Bounds CurrentBounds() const override {
    ++bound_reads;
    return bounds;
  }
  bool TargetReleased() const override { return released; }

  std::string Joined() const {
    std::string s;
    for (const auto& e : events) s += (s.empty() ? "" : ", ") + e;
    return s;
  }

  document::Bounds bounds;
  bool released = false;
  int pumps = 0;
  mutable int bound_reads = 0;
  std::string caption;
  std::vector<std::string> events;
  std::function<void(int pump)> on_pump;
};

}  // namespace testing_support
