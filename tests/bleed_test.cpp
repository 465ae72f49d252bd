#include "imageops/bleed.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/oracle/oracle.h"
#include "tests/test_support.h"

namespace {

using imageops::Bleed;
using imageops::BleedStrengths;
using imageops::Image;
using testing_support::Difference;
using testing_support::FilledImage;
using testing_support::RandomImage;
using testing_support::RecordingHost;
using testing_support::SimdLevels;
using testing_support::SimdName;
using testing_support::SimdScope;

Image Bled(const Image& source, double strength) {
  Image image(source);
  imageops::QuietHost host;
  Bleed(image, strength, host);
  return image;
}

TEST(Bleed, StrengthTableAndCentreWeights) {
  EXPECT_EQ(BleedStrengths[0], 0.30000001192092896);
  EXPECT_EQ(BleedStrengths[1], 0.5);
  EXPECT_EQ(BleedStrengths[2], 1.0);
  EXPECT_EQ(imageops::BleedCentreWeight(BleedStrengths[0]), 26);
  EXPECT_EQ(imageops::BleedCentreWeight(BleedStrengths[1]), 16);
  EXPECT_EQ(imageops::BleedCentreWeight(BleedStrengths[2]), 8);
  EXPECT_EQ(imageops::BleedCentreWeight(2.0), 8);
  for (int w : imageops::BleedKernel) EXPECT_EQ(w, 1);
}

TEST(Bleed, ASinglePixelSpreadsAsStated) {
  struct Case {
    int index, x, y, centre, neighbour;
  };
  const Case cases[] = {
      {2, 3, 3, 127, 15}, {1, 3, 3, 170, 10}, {0, 3, 3, 195, 7}, {2, 0, 0, 185, -1}, {2, 3, 0, 156, -1},
  };
  for (const auto& c : cases) {
    Image image = FilledImage(7, 7, 0xEE000000u);
    image.SetPixel(c.x, c.y, 0xEEFFFFFFu);
    const Image out = Bled(image, BleedStrengths[c.index]);
    EXPECT_EQ(out.Pixel(c.x, c.y), 0xEE000000u | c.centre * 0x010101u) << c.index << " at " << c.x << "," << c.y;
    if (c.neighbour < 0) continue;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        EXPECT_EQ(out.Pixel(c.x + dx, c.y + dy), 0xEE000000u | c.neighbour * 0x010101u);
      }
  }
}

TEST(Bleed, UniformImagesAndSinglePixelsStayAsTheyAre) {
  for (double s : BleedStrengths) {
    const Image uniform = FilledImage(9, 4, 0x12345678u);
    EXPECT_EQ(Bled(uniform, s), uniform);
    const Image one = FilledImage(1, 1, 0x9ABCDEF0u);
    EXPECT_EQ(Bled(one, s), one);
  }
}

TEST(Bleed, MatchesTheDirectDefinitionOverSizesAndStrengths) {
  const int sizes[][2] = {{1, 1}, {1, 17}, {17, 1}, {2, 2}, {3, 3}, {31, 7}, {64, 65}, {257, 230}};
  for (auto level : SimdLevels()) {
    SimdScope scope(level);
    for (const auto& s : sizes)
      for (double strength : {BleedStrengths[0], BleedStrengths[1], BleedStrengths[2], 2.0, 0.01, 0.0001}) {
        const Image source = RandomImage(s[0], s[1], static_cast<std::uint32_t>(s[0] + 7 * s[1]));
        ASSERT_EQ(Difference(Bled(source, strength), oracle::Bleed(source, strength)), "")
            << s[0] << "x" << s[1] << " strength " << strength << " " << SimdName(level);
      }
  }
}

TEST(Bleed, StrengthsThatGiveNoCentreWeightAreRefusedBeforeAnythingChanges) {
  for (double s : {0.0, -1.0, 1e-300}) {
    Image image = RandomImage(4, 4, 1);
    const Image before(image);
    RecordingHost host;
    EXPECT_THROW(Bleed(image, s, host), std::domain_error) << s;
    EXPECT_EQ(image, before);
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(imageops::BleedBusy);
  }
}

TEST(BleedJob, ProgressPumpsAndPositionsFor250Rows) {
  Image image = RandomImage(4, 250, 2);
  RecordingHost host;
  EXPECT_EQ(Bleed(image, 0.5, host), imageops::JobResult::kDone);
  EXPECT_EQ(host.Joined(), "max 250, pump, pos 0, pump, pos 100, pump, pos 200, pos 0");
  EXPECT_FALSE(imageops::BleedBusy);
}

TEST(BleedJob, TheImageIsWrittenOnlyAtTheEndAndASecondBleedIsRefused) {
  const Image source = RandomImage(6, 230, 3);
  Image image(source);
  Image other = RandomImage(6, 230, 4);
  const Image other_before(other);
  RecordingHost host, inner;
  bool unchanged_during_pumps = true;
  imageops::JobResult refused = imageops::JobResult::kDone;
  host.on_pump = [&](int) {
    unchanged_during_pumps = unchanged_during_pumps && image == source;
    refused = Bleed(other, 1.0, inner);
  };
  Bleed(image, 1.0, host);
  EXPECT_TRUE(unchanged_during_pumps);
  EXPECT_EQ(other, other_before);
  EXPECT_TRUE(inner.events.empty());
  EXPECT_EQ(refused, imageops::JobResult::kRefused);
  EXPECT_EQ(Difference(image, oracle::Bleed(source, 1.0)), "");
}

TEST(BleedJob, AReleasedImageIsLeftAlone) {
  const Image source = RandomImage(6, 230, 5);
  Image image(source);
  RecordingHost host;
  host.on_pump = [&](int pump) { host.released = pump == 2; };
  EXPECT_EQ(Bleed(image, 1.0, host), imageops::JobResult::kReleased);
  EXPECT_EQ(image, source);
  EXPECT_EQ(host.Joined(), "max 230, pump, pos 0, pump, pos 0");
  EXPECT_FALSE(imageops::BleedBusy);
}

}  // namespace
