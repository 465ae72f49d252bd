/*
 * Reduces pictures by averaging areas and checks the result in two steps. The fast reduction must
 * equal the plain one in each pixel, for the SIMD levels under test and for one and two threads;
 * the plain one must lie within one of a mean computed in floating point. The fast code is thus
 * tied to the true mean through the plain code. SIMD level and thread count are set outside the
 * images, so the test that changes them puts them back.
 */
#include "imageops/reduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "imageops/image.h"
#include "imageops/parallel.h"
#include "imageops/simd.h"
#include "tests/test_support.h"

namespace {

using imageops::Image;
using imageops::Simd;

imageops::PixelRows In(const Image& image) { return {image.Bits(), image.Stride(), image.Width(), image.Height()}; }
// What is written through these rows lands in the image itself, so the image must outlive them.
imageops::MutablePixelRows Out(Image& image) { return {image.Bits(), image.Stride(), image.Width(), image.Height()}; }

// Each pixel takes a full 32-bit random number, so the fourth byte varies and is tested like the
// colours.
Image Random(int w, int h, unsigned seed) {
  Image image(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.SetPixel(x, y, rng());
  return image;
}

// The mean of the source area a target pixel covers, computed directly
// from the coverage of each source pixel, for one byte.
double ExactMean(const Image& source, int tw, int th, int x, int y, int byte) {
  // For 37 pixels reduced to 10, sx is 3.7 and target pixel 1 covers 3.7 to 7.4: source pixel 3
  // counts 0.3, pixels 4 to 6 count 1 each and pixel 7 counts 0.4, together 3.7. Dividing by sx ·
  // sy turns the sum into a mean.
  const double sx = static_cast<double>(source.Width()) / tw, sy = static_cast<double>(source.Height()) / th;
  const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
  double sum = 0;
  for (int j = static_cast<int>(y0); j < source.Height() && j < y1; ++j)
    for (int i = static_cast<int>(x0); i < source.Width() && i < x1; ++i) {
      const double cover = (std::min(x1, i + 1.0) - std::max(x0, static_cast<double>(i))) *
                           (std::min(y1, j + 1.0) - std::max(y0, static_cast<double>(j)));
      if (cover > 0) sum += cover * static_cast<double>(source.Pixel(i, j) >> (8 * byte) & 0xFF);
    }
  return sum / (sx * sy);
}

struct Size {
  int sw, sh, tw, th;
};
// One-pixel sides, equal sizes, whole and odd ratios, rows long enough for
// the vector path and its tail.
const Size kSizes[] = {
    {1, 1, 1, 1},     {1, 9, 1, 4},    {9, 1, 4, 1},     {17, 1, 1, 1},  {5, 5, 5, 5},  {64, 48, 32, 24},
    {37, 23, 10, 7},  {100, 3, 31, 2}, {3, 100, 2, 31},  {301, 157, 79, 41}, {80, 60, 79, 59},
    {1000, 9, 3, 9},  {7, 7, 1, 1},
};

TEST(ReduceArea, GivesWhatThePlainSumsGiveAndTheMeanOfEachAreaWithinOne) {
  for (const Size& s : kSizes) {
    const Image source = Random(s.sw, s.sh, static_cast<unsigned>(s.sw * 31 + s.sh));
    Image plain(s.tw, s.th);
    ASSERT_TRUE(imageops::ReduceAreaPlain(In(source), Out(plain)));
    const std::string name = std::to_string(s.sw) + "x" + std::to_string(s.sh) + " -> " + std::to_string(s.tw) +
                             "x" + std::to_string(s.th);
    for (const Simd level : testing_support::SimdLevels()) {
      imageops::SetSimdForTesting(level);
      for (int threads : {1, 2}) {
        imageops::SetThreadCountForTesting(threads);
        Image fast(s.tw, s.th);
        ASSERT_TRUE(imageops::ReduceArea(In(source), Out(fast)));
        for (int y = 0; y < s.th; ++y)
          for (int x = 0; x < s.tw; ++x)
            ASSERT_EQ(fast.Pixel(x, y), plain.Pixel(x, y))
                << name << " at " << x << "," << y << ", level " << static_cast<int>(level) << ", " << threads
                << " threads";
      }
    }
    // Tests that run later in this program should start with the usual level and thread count.
    imageops::ResetSimdForTesting();
    imageops::SetThreadCountForTesting(0);
    for (int y = 0; y < s.th; ++y)
      for (int x = 0; x < s.tw; ++x) {
        for (int byte = 0; byte < 4; ++byte) {
          const double mean = ExactMean(source, s.tw, s.th, x, y, byte);
          const int got = static_cast<int>(plain.Pixel(x, y) >> (8 * byte) & 0xFF);
          ASSERT_LE(std::fabs(got - mean), 1.0) << name << " at " << x << "," << y << " byte " << byte;
        }
      }
  }
}

// The mean of equal bytes is that byte, with no tolerance here. Weights that add up to slightly
// too little would turn 0xFF into 0xFE and make an opaque picture slightly transparent; the odd
// ratio 397 to 113 puts that to the test.
TEST(ReduceArea, AUniformPictureStaysUniformAndOpaqueStaysOpaque) {
  for (const std::uint32_t colour : {0xFF000000u, 0xFFFFFFFFu, 0xFF123456u, 0x80FF7F01u}) {
    Image source(397, 211);
    for (int y = 0; y < source.Height(); ++y)
      for (int x = 0; x < source.Width(); ++x) source.SetPixel(x, y, colour);
    Image target(113, 61);
    ASSERT_TRUE(imageops::ReduceArea(In(source), Out(target)));
    for (int y = 0; y < target.Height(); ++y)
      for (int x = 0; x < target.Width(); ++x) ASSERT_EQ(target.Pixel(x, y), colour) << x << "," << y;
  }
}

TEST(ReduceArea, RefusesATargetLargerThanTheSourceOrEmpty) {
  const Image source = Random(10, 10, 1);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{11, 5}, {5, 11}, {0, 5}, {5, 0}}) {
    // The image has at least one pixel to hold the mark, even for an empty target; the refused
    // size is put only into the rows below. The mark must survive, as a refusal returns false
    // without writing to it.
    Image target(std::max(w, 1), std::max(h, 1));
    target.SetPixel(0, 0, 0x01020304u);
    imageops::MutablePixelRows rows = Out(target);
    rows.width = w;
    rows.height = h;
    EXPECT_FALSE(imageops::ReduceArea(In(source), rows)) << w << "x" << h;
    EXPECT_FALSE(imageops::ReduceAreaPlain(In(source), rows)) << w << "x" << h;
    EXPECT_EQ(target.Pixel(0, 0), 0x01020304u);
  }
}

}  // namespace
