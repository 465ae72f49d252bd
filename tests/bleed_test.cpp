/*
 * Checks a 3 × 3 bleed filter, whose eight neighbours weigh 1 each and whose centre weight comes
 * from a strength, against hand-worked values and a separate oracle. A strength becomes a centre
 * weight first, and the filter is then built over a source and run by row ranges or by pieces of
 * single rows. The larger comparisons repeat at each SIMD level the test support lists and demand
 * equal bytes, so rounding and border handling must agree between levels.
 */
#include "imageops/bleed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "tests/oracle/oracle.h"
#include "tests/test_support.h"

namespace {

using imageops::BleedStrengths;
using imageops::Image;
using testing_support::Difference;
using testing_support::FilledImage;
using testing_support::RandomImage;
using testing_support::SimdLevels;
using testing_support::SimdName;
using testing_support::SimdScope;

// The filter through its row kernel, `rows` rows at a time (the bleed job
// takes 100).
Image Bled(const Image& source, double strength, int rows = 100) {
  Image out(source.Width(), source.Height());
  imageops::BleedRows filter(source, out, imageops::BleedCentreWeight(strength));
  // The last range is cut at the height: 230 rows go as 0..100, 100..200 and 200..230.
  for (int y = 0; y < source.Height(); y += rows) filter.ComputeRows(y, std::min(source.Height(), y + rows));
  return out;
}

// The expected weights fit 8 / strength with the fraction dropped: 8 / 0.3 = 26.67 gives 26, and 8
// / 0.5 gives 16. Strength 2.0 would give 4 but is expected to give 8, the weight of strength 1.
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
    // `index` picks the strength; a `neighbour` of -1 leaves the surrounding pixels unchecked.
    int index, x, y, centre, neighbour;
  };
  // The divisor is the centre weight plus the neighbours inside the picture, and the quotient is
  // floored. With weight 8, the inside gives 8 · 255 / 16 = 127 and its neighbours 255 / 16 = 15;
  // the corner has three neighbours, 8 · 255 / 11 = 185, and the edge five, 8 · 255 / 13 = 156.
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

// Equal pixels must come back exactly, since the weighted sum is the value times the divisor; a 1
// × 1 picture has no neighbours to add.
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

// Ranges of any size, in any order, give the bytes of the whole picture.
TEST(Bleed, RowRangesOfAnySizeAndOrderGiveTheSameBytes) {
  const Image source = RandomImage(45, 37, 9);
  const Image expected = oracle::Bleed(source, BleedStrengths[1]);
  for (auto level : SimdLevels()) {
    SimdScope scope(level);
    for (int rows : {1, 5, 36, 37}) {
      ASSERT_EQ(Difference(Bled(source, BleedStrengths[1], rows), expected), "") << rows << " " << SimdName(level);
      Image backwards(source.Width(), source.Height());
      imageops::BleedRows filter(source, backwards, imageops::BleedCentreWeight(BleedStrengths[1]));
      // Starts at the last multiple of `rows` below the height: for 37 rows by 5 that is 35, so
      // the short range 35..37 comes first.
      for (int y = (source.Height() - 1) / rows * rows; y >= 0; y -= rows)
        filter.ComputeRows(y, std::min(source.Height(), y + rows));
      ASSERT_EQ(Difference(backwards, expected), "") << rows << " backwards " << SimdName(level);
    }
  }
}

// Pieces of rows, as a band render asks for them, in any order: the bytes
// of the whole picture there, nothing written outside the piece.
TEST(Bleed, PiecesOfRowsGiveTheWholePicturesBytes) {
  std::mt19937 rng(3);
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {45, 37}};
  for (auto level : SimdLevels()) {
    SimdScope scope(level);
    for (const auto& s : sizes)
      for (double strength : BleedStrengths) {
        const Image source = RandomImage(s[0], s[1], static_cast<std::uint32_t>(s[0] + 100 * s[1]));
        const Image expected = oracle::Bleed(source, strength);
        // One object serves all 60 pieces, so anything wrongly carried over from an earlier row
        // would show.
        imageops::BleedSegments segments(imageops::PictureRows::Of(source), imageops::BleedCentreWeight(strength));
        Image row(s[0], 1);
        for (int piece = 0; piece < 60; ++piece) {
          const int y = static_cast<int>(rng() % s[1]);
          const int xa = static_cast<int>(rng() % s[0]);
          // `xb` lies in xa + 1..width, so a piece is never empty and the modulus never zero.
          const int xb = xa + 1 + static_cast<int>(rng() % (s[0] - xa));
          // Refilled before each piece, so that bytes left by the previous one can't pass for
          // untouched ones.
          std::fill_n(row.Bits(), row.ByteCount(), std::uint8_t{0x5A});
          // The target is the start of a full-width row: the piece lands at its picture columns,
          // not at column 0.
          segments.Row(y, xa, xb, row.Row(0));
          for (int x = 0; x < s[0]; ++x)
            ASSERT_EQ(row.Pixel(x, 0), x >= xa && x < xb ? expected.Pixel(x, y) : 0x5A5A5A5Au)
                << s[0] << "x" << s[1] << " row " << y << " piece " << xa << ".." << xb << " at " << x << " "
                << SimdName(level);
        }
      }
  }
}

TEST(Bleed, StrengthsThatGiveNoCentreWeightAreRefused) {
  // 1e-300 is positive, but 8 / 1e-300 is far too large for an int weight.
  for (double s : {0.0, -1.0, 1e-300}) EXPECT_THROW(imageops::BleedCentreWeight(s), std::domain_error) << s;
}

}  // namespace
