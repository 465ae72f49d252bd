#include "imageops/box_blur.h"

#include <gtest/gtest.h>

#include <string>

#include "imageops/parallel.h"
#include "tests/oracle/oracle.h"
#include "tests/test_support.h"

namespace {

using imageops::BoxBlur;
using imageops::Image;
using testing_support::Difference;
using testing_support::FilledImage;
using testing_support::PatternImage;
using testing_support::RandomImage;
using testing_support::RecordingHost;
using testing_support::SimdLevels;
using testing_support::SimdName;
using testing_support::SimdScope;

Image Blurred(const Image& source, int radius) {
  Image image(source);
  imageops::QuietHost host({7, 9});
  BoxBlur(image, radius, 7, 9, host);
  return image;
}

TEST(BoxBlur, MatchesDirectSumsOverSizesAndRadii) {
  const int sizes[][2] = {{1, 1},   {1, 23},  {23, 1}, {2, 2},     {5, 4},  {11, 11},
                          {21, 22}, {37, 19}, {64, 3}, {130, 101}, {200, 7}};
  for (auto level : SimdLevels()) {
    SimdScope scope(level);
    for (const auto& s : sizes)
      for (int radius = -3; radius <= 12; ++radius) {
        const Image source = RandomImage(s[0], s[1], static_cast<std::uint32_t>(s[0] * 31 + s[1]));
        ASSERT_EQ(Difference(Blurred(source, radius), oracle::BoxBlur(source, radius)), "")
            << s[0] << "x" << s[1] << " radius " << radius << " " << SimdName(level);
      }
  }
}

TEST(BoxBlur, MatchesDirectSumsOnALargePictureWithEveryThreadCountAndLevel) {
  const Image source = PatternImage(517, 333, 4);
  const Image expected = oracle::BoxBlur(source, 10);
  for (auto level : SimdLevels()) {
    SimdScope scope(level);
    for (int threads : {1, 2, 3}) {
      imageops::SetThreadCountForTesting(threads);
      const std::string diff = Difference(Blurred(source, 10), expected);
      imageops::SetThreadCountForTesting(0);
      ASSERT_EQ(diff, "") << threads << " threads, " << SimdName(level);
    }
  }
}

TEST(BoxBlur, MatchesDirectSumsOnAWidePictureCutIntoManyStripes) {
  const Image source = PatternImage(2011, 43, 12);
  for (int radius : {1, 10}) {
    const Image expected = oracle::BoxBlur(source, radius);
    for (auto level : SimdLevels()) {
      SimdScope scope(level);
      ASSERT_EQ(Difference(Blurred(source, radius), expected), "") << "radius " << radius << ", " << SimdName(level);
    }
  }
}

// The columns are cut into stripes, one per thread, at multiples of 16:
// widths on either side of those cuts, with every thread count.
TEST(BoxBlur, MatchesDirectSumsWhereStripesAndBlocksEnd) {
  for (int width : {15, 16, 17, 31, 33, 48, 49, 50}) {
    for (int height : {2, 25}) {
      const Image source = RandomImage(width, height, static_cast<std::uint32_t>(width * 7 + height));
      for (int radius : {1, 10}) {
        const Image expected = oracle::BoxBlur(source, radius);
        for (auto level : SimdLevels()) {
          SimdScope scope(level);
          for (int threads : {1, 2, 3}) {
            imageops::SetThreadCountForTesting(threads);
            const std::string diff = Difference(Blurred(source, radius), expected);
            imageops::SetThreadCountForTesting(0);
            ASSERT_EQ(diff, "") << width << "x" << height << " radius " << radius << ", " << threads << " threads, "
                                << SimdName(level);
          }
        }
      }
    }
  }
}

// Bytes of 224 and more: the sum over a full window passes 65535, the most
// that 16 bits hold, near the right edge and inside.
TEST(BoxBlur, MatchesDirectSumsOnBrightPictures) {
  const int sizes[][2] = {{37, 29}, {64, 40}, {203, 130}};
  for (const auto& s : sizes) {
    Image source = RandomImage(s[0], s[1], static_cast<std::uint32_t>(s[0] + s[1]));
    for (std::size_t i = 0; i < source.ByteCount(); ++i) source.Bits()[i] |= 0xE0;
    for (int radius : {8, 10}) {
      const Image expected = oracle::BoxBlur(source, radius);
      for (auto level : SimdLevels()) {
        SimdScope scope(level);
        for (int threads : {1, 2}) {
          imageops::SetThreadCountForTesting(threads);
          const std::string diff = Difference(Blurred(source, radius), expected);
          imageops::SetThreadCountForTesting(0);
          ASSERT_EQ(diff, "") << s[0] << "x" << s[1] << " radius " << radius << ", " << threads << " threads, "
                              << SimdName(level);
        }
      }
    }
  }
}

TEST(BoxBlur, RadiusZeroOrNegativeLeavesColoursUnchanged) {
  const Image source = RandomImage(13, 7, 3);
  EXPECT_EQ(Blurred(source, 0), source);
  EXPECT_EQ(Blurred(source, -1), source);
  EXPECT_EQ(Blurred(source, -1000), source);
}

TEST(BoxBlur, RadiusAboveTenActsAsTen) {
  const Image source = RandomImage(50, 45, 6);
  EXPECT_EQ(Blurred(source, 50), Blurred(source, 10));
}

TEST(BoxBlur, SmallImageEveryPixelTakesTheFloorOfTheMean) {
  // 3 × 2 with R = 2: every window covers the whole image.
  Image image(3, 2);
  const int values[] = {0, 10, 20, 30, 40, 51};  // sum 151, mean 25.16…
  for (int i = 0; i < 6; ++i) image.SetPixel(i % 3, i / 3, 0xAB000000u | values[i] * 0x010101u);
  const Image out = Blurred(image, 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out.Pixel(i % 3, i / 3), 0xAB000000u | 25 * 0x010101u) << i;
}

TEST(BoxBlur, OnePassAveragesFourSixOrNinePixels) {
  // A single 255 pixel: a corner averages 4, an edge 6, the inside 9.
  for (auto [x, y, count] : {std::tuple{0, 0, 4}, std::tuple{2, 0, 6}, std::tuple{2, 2, 9}}) {
    Image image = FilledImage(5, 5, 0);
    image.SetPixel(x, y, 0xFFFFFF);
    Image out(5, 5);
    imageops::BoxBlurPass(image, out, 1);
    EXPECT_EQ(out.Pixel(x, y) & 0xFF, static_cast<std::uint32_t>(255 / count)) << count;
  }
}

TEST(BoxBlur, KeepsByteThreeOfEveryPixel) {
  const Image source = RandomImage(40, 30, 8);
  const Image out = Blurred(source, 3);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(out.Pixel(x, y) >> 24, source.Pixel(x, y) >> 24);
}

// --- The job's protocol ----------------------------------------------------

TEST(BoxBlurJob, ProgressPumpsAndPositionsFor250Rows) {
  Image image = RandomImage(3, 250, 1);
  RecordingHost host({40, 200});
  EXPECT_EQ(BoxBlur(image, 1, 40, 200, host), imageops::JobResult::kDone);
  EXPECT_EQ(host.Joined(),
            "max 500, pump, pos 0, pump, pos 100, pump, pos 200, pump, pos 250, pump, pos 350, pump, pos 450, pos 0");
  EXPECT_FALSE(imageops::BlurBusy);
  EXPECT_EQ(host.caption, "");
  EXPECT_EQ(host.bound_reads, 500);  // the test at the start of every row
}

TEST(BoxBlurJob, RefusedWhileAnotherBlurRuns) {
  Image image = RandomImage(20, 20, 2);
  const Image before(image);
  RecordingHost inner_host({0, 0});
  RecordingHost host({0, 0});
  imageops::JobResult inner = imageops::JobResult::kDone;
  host.on_pump = [&](int) { inner = BoxBlur(image, 3, 0, 0, inner_host); };
  Image outer = RandomImage(20, 20, 3);
  EXPECT_EQ(BoxBlur(outer, 3, 0, 0, host), imageops::JobResult::kDone);
  EXPECT_EQ(inner, imageops::JobResult::kRefused);
  EXPECT_TRUE(inner_host.events.empty());
  EXPECT_EQ(image, before);
  EXPECT_FALSE(imageops::BlurBusy);
}

TEST(BoxBlurJob, GivingUpInPassZeroLeavesTheImageAndWritesTheCaption) {
  const Image source = RandomImage(10, 250, 4);
  Image image(source);
  RecordingHost host({40, 200});
  host.on_pump = [&](int pump) {
    if (pump == 2) host.bounds = {0, 0};  // inside the pump of row 100
  };
  EXPECT_EQ(BoxBlur(image, 2, 40, 200, host), imageops::JobResult::kGaveUp);
  EXPECT_EQ(host.caption, "40/0 : 200/0");
  EXPECT_EQ(host.Joined(), "max 500, pump, pos 0, pump, pos 100, caption 40/0 : 200/0, pos 0");
  EXPECT_EQ(host.bound_reads, 102);  // rows 0..101 tested; row 100 still computed
  EXPECT_EQ(image, source);
  EXPECT_FALSE(imageops::BlurBusy);
}

TEST(BoxBlurJob, GivingUpInPassOneLeavesTheImageBlurredOnce) {
  const Image source = RandomImage(10, 250, 5);
  Image image(source);
  RecordingHost host({40, 200});
  host.on_pump = [&](int pump) {
    if (pump == 5) host.bounds = {45, 200};  // pump of pass 1, row 100
  };
  BoxBlur(image, 2, 40, 200, host);
  EXPECT_EQ(host.caption, "40/45 : 200/200");
  EXPECT_EQ(Difference(image, oracle::BoxBlurPass(source, 2)), "");
}

TEST(BoxBlurJob, NegativeBoundsAreWrittenWithMinusSigns) {
  Image image = RandomImage(4, 4, 6);
  RecordingHost host({-5, 7});
  host.on_pump = [&](int) { host.bounds = {3, -12}; };
  BoxBlur(image, 1, -5, 7, host);
  EXPECT_EQ(host.caption, "-5/3 : 7/-12");
}

TEST(BoxBlurJob, ChangingTheBoundsInTheLastRowsPumpOfPassOneStillFinishes) {
  const Image source = RandomImage(6, 101, 7);
  Image image(source);
  RecordingHost host({1, 2});
  host.on_pump = [&](int pump) {
    if (pump == 4) host.bounds = {9, 9};  // pass 1, row 100 = the last row
  };
  BoxBlur(image, 3, 1, 2, host);
  EXPECT_EQ(host.caption, "");
  EXPECT_EQ(Difference(image, oracle::BoxBlur(source, 3)), "");
}

TEST(BoxBlurJob, ChangingTheBoundsInTheLastRowsPumpOfPassZeroGivesUpBlurredOnce) {
  const Image source = RandomImage(6, 101, 8);
  Image image(source);
  RecordingHost host({1, 2});
  host.on_pump = [&](int pump) {
    if (pump == 2) host.bounds = {9, 9};  // pass 0, row 100 = the last row
  };
  BoxBlur(image, 3, 1, 2, host);
  EXPECT_EQ(host.caption, "1/9 : 2/9");
  EXPECT_EQ(Difference(image, oracle::BoxBlurPass(source, 3)), "");
}

TEST(BoxBlurJob, WritingTheSameBoundsAgainDoesNotStopIt) {
  const Image source = RandomImage(5, 230, 9);
  Image image(source);
  RecordingHost host({10, 20});
  host.on_pump = [&](int) { host.bounds = {10, 20}; };
  BoxBlur(image, 4, 10, 20, host);
  EXPECT_EQ(Difference(image, oracle::BoxBlur(source, 4)), "");
}

TEST(BoxBlurJob, AReleasedImageIsLeftAloneAndNoCaptionIsWritten) {
  const Image source = RandomImage(8, 300, 10);
  Image image(source);
  RecordingHost host({3, 4});
  host.on_pump = [&](int pump) {
    if (pump == 2) host.released = true;
  };
  EXPECT_EQ(BoxBlur(image, 2, 3, 4, host), imageops::JobResult::kReleased);
  EXPECT_EQ(image, source);
  EXPECT_EQ(host.caption, "");
  EXPECT_EQ(host.Joined(), "max 600, pump, pos 0, pump, pos 100, pos 0");
  EXPECT_FALSE(imageops::BlurBusy);
}

TEST(BoxBlurJob, TheCaptionWinsWhenTheImageIsReleasedAndTheBoundsChange) {
  Image image = RandomImage(8, 300, 11);
  RecordingHost host({3, 4});
  host.on_pump = [&](int pump) {
    if (pump == 2) {
      host.released = true;
      host.bounds = {5, 4};
    }
  };
  EXPECT_EQ(BoxBlur(image, 2, 3, 4, host), imageops::JobResult::kGaveUp);
  EXPECT_EQ(host.caption, "3/5 : 4/4");
}

}  // namespace
