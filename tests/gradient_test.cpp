/*
 * Checks gradient fills in two ways: against pixel values worked out by hand, and against the
 * plain formula in the oracle. The hand-made tests fix the rules at the edges, such as coinciding
 * points, truncation and the colour beyond the end point. For the comparisons, a GradientCase
 * carries one geometry and colour pair to FillGradient and the oracle, which fill copies of one
 * picture, or to GradientRows, whose runs are checked pixel by pixel. Random cases use fixed
 * seeds, so a failure repeats.
 */
#include "imageops/gradient.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "tests/oracle/oracle.h"
#include "tests/test_support.h"

namespace {

using imageops::Image;
using testing_support::Difference;
using testing_support::FilledImage;
using testing_support::RandomImage;

constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// Colour with channel value v in red only (byte 2) — convenient for one-channel checks.
std::uint32_t Red(int v) { return static_cast<std::uint32_t>(v); }

// Red sits in byte 2 of a pixel but in the lowest byte of a colour argument, so what Red(3) puts
// in is read back here as 3.
int RedAt(const Image& image, int x, int y) { return image.Row(y)[x * 4 + 2]; }

TEST(FillGradient, CoincidingPointsGiveTheStartColourEverywhere) {
  for (auto [x, y] : {std::pair{0, 0}, std::pair{3, 2}, std::pair{-50, 900}}) {
    Image image = RandomImage(7, 5, 1);
    // From the low byte up, the colour is red 0x4F = 79, green 0x37 = 55, blue 0x17 = 23, and
    // pixels store blue first. Points without distance give no direction to project on, so white
    // must appear nowhere.
    imageops::FillGradient(image, x, y, x, y, 0x0017374F, kWhite);
    for (int yy = 0; yy < 5; ++yy)
      for (int xx = 0; xx < 7; ++xx) {
        const std::uint8_t* p = image.Row(yy) + xx * 4;
        ASSERT_EQ(p[0], 23);
        ASSERT_EQ(p[1], 55);
        ASSERT_EQ(p[2], 79);
      }
  }
}

TEST(FillGradient, HorizontalThirdsTruncateBelow) {
  Image image(6, 1);
  imageops::FillGradient(image, 0, 0, 3, 0, Red(0), Red(3));
  // Exact thirds would give 1 at x = 1 and 2 at x = 2; the expected 0 and 1 pin down a position
  // that falls just short and is then cut, not rounded. From x = 3, the end point, the end colour
  // holds.
  const int expected[] = {0, 0, 1, 3, 3, 3};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(RedAt(image, x, 0), expected[x]) << x;
}

TEST(FillGradient, DiagonalLinesShareOneValue) {
  Image image(3, 3);
  imageops::FillGradient(image, 0, 0, 2, 2, Red(0), Red(100));
  // Projected on the diagonal, a pixel's share is (2x + 2y) / 8, so x + y = 1 gives 25 wherever it
  // lies.
  const int expected[3][3] = {{0, 25, 50}, {25, 50, 75}, {50, 75, 100}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(RedAt(image, x, y), expected[y][x]) << x << "," << y;
}

TEST(FillGradient, NegativeStartPointBlackToWhite) {
  Image image(6, 1);
  imageops::FillGradient(image, -4, 0, 4, 0, kBlack, kWhite);
  // x = 0 is already 4 of 8 steps along: 255 * 4 / 8 = 127.5, cut to 127.
  const int expected[] = {127, 159, 191, 223, 255, 255};
  for (int x = 0; x < 6; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(image.Row(0)[x * 4 + c], expected[x]) << x;
}

TEST(FillGradient, PureBlueEndColourGoesToByteZero) {
  Image image(4, 1);
  imageops::FillGradient(image, 0, 0, 1, 0, kBlack, 0xFF0000);
  for (int x = 1; x < 4; ++x) EXPECT_EQ(image.Pixel(x, 0) & 0xFFFFFF, 0x0000FFu) << x;
}

TEST(FillGradient, KeepsByteThree) {
  Image image = RandomImage(33, 17, 9);
  const Image before(image);
  imageops::FillGradient(image, 3, 4, 20, 9, 0x123456, 0xABCDEF);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_EQ(image.Pixel(x, y) >> 24, before.Pixel(x, y) >> 24);
}

struct GradientCase {
  int w, h, x0, y0, x1, y1;
  std::uint32_t c0, c1;
};

std::string Describe(const GradientCase& c) {
  return std::to_string(c.w) + "x" + std::to_string(c.h) + " (" + std::to_string(c.x0) + "," + std::to_string(c.y0) +
         ")->(" + std::to_string(c.x1) + "," + std::to_string(c.y1) + ")";
}

void ExpectMatchesFormula(const GradientCase& c) {
  // Both start from the same noise, so a pixel that the fast fill skips differs from the oracle's.
  Image fast = RandomImage(c.w, c.h, 2);
  Image slow(fast);
  imageops::FillGradient(fast, c.x0, c.y0, c.x1, c.y1, c.c0, c.c1);
  oracle::FillGradient(slow, c.x0, c.y0, c.x1, c.y1, c.c0, c.c1);
  ASSERT_EQ(Difference(fast, slow), "") << Describe(c);
}

TEST(FillGradient, MatchesTheFormulaForChosenGeometries) {
  // The cases from INT_MIN to INT_MAX have a difference of 2^32 - 1, which an int cannot hold.
  const GradientCase cases[] = {
      {1, 1, 0, 0, 200, 200, 0x17374F, 0},
      {1, 9, 0, 0, 0, 5, 0, 0xFFFFFF},
      {9, 1, 8, 0, 0, 0, 0xFFFFFF, 0},
      {64, 48, 0, 0, 200, 200, 0x17374F, 0x000000},
      {64, 48, 63, 47, 0, 0, 0xFF00FF, 0x00FF00},
      {64, 48, 10, -5, 10, 60, 0x102030, 0xF0E0D0},  // vertical: dx = 0
      {64, 48, -5, 7, 80, 7, 0x808080, 0x808080},    // equal colours
      {64, 48, 30, 20, 31, 21, 0x000000, 0xFFFFFF},  // very steep
      {300, 7, 0, 0, 299, 6, 0x0000FF, 0xFF0000},
      {50, 50, 1000, 1000, -1000, -999, 0x00FF00, 0xFF0000},
      {40, 30, INT_MIN, 5, INT_MAX, -7, 0x000000, 0xFFFFFF},
      {40, 30, INT_MAX, INT_MAX, INT_MIN, INT_MIN, 0xFFFFFF, 0x010203},
      {40, 30, 5, INT_MIN, 5, INT_MAX, 0x112233, 0xFFEEDD},
      {40, 30, 1 << 30, -(1 << 30), 3, 4, 0x00FFFF, 0xFF00FF},
  };
  for (const auto& c : cases) ExpectMatchesFormula(c);
}

// Pieces of rows, as a band render asks for them: runs of one colour that
// cover the piece once, left to right, each pixel the formula's colour.
TEST(GradientRows, RunsOfAnyPieceOfARowAreTheFormulasColours) {
  std::mt19937 rng(7);
  const GradientCase fixed[] = {
      {300, 40, 0, 0, 200, 200, 0x17374F, 0x000000},          {300, 40, 290, 3, 2, 30, 0xFF00FF, 0x00FF00},
      {300, 40, 10, -5, 10, 60, 0x102030, 0xF0E0D0},          {300, 40, 5, 5, 5, 5, 0x123456, 0xFFFFFF},
      {300, 40, INT_MIN, 5, INT_MAX, -7, 0x000000, 0xFFFFFF},
  };
  std::vector<GradientCase> cases(std::begin(fixed), std::end(fixed));
  for (int i = 0; i < 40; ++i)
    cases.push_back({300, 40, static_cast<int>(rng() % 700) - 200, static_cast<int>(rng() % 200) - 80,
                     static_cast<int>(rng() % 700) - 200, static_cast<int>(rng() % 200) - 80,
                     static_cast<std::uint32_t>(rng() & 0xFFFFFF), static_cast<std::uint32_t>(rng() & 0xFFFFFF)});
  for (const GradientCase& c : cases) {
    const imageops::GradientRows rows(c.w, c.h, c.x0, c.y0, c.x1, c.y1, c.c0, c.c1);
    for (int piece = 0; piece < 30; ++piece) {
      const int y = static_cast<int>(rng() % c.h);
      // Both ends lie in 0..w, so xa may equal xb; such an empty piece must bring no run at all,
      // since a run of n = 0 fails below.
      int xa = static_cast<int>(rng() % (c.w + 1)), xb = static_cast<int>(rng() % (c.w + 1));
      if (xa > xb) std::swap(xa, xb);
      int next = xa;
      rows.ForEachRun(y, xa, xb, [&](int x, int n, std::uint32_t colour) {
        ASSERT_EQ(x, next) << Describe(c);
        ASSERT_GT(n, 0) << Describe(c);
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(colour, oracle::Gradient(x + i, y, c.x0, c.y0, c.x1, c.y1, c.c0, c.c1))
              << Describe(c) << " at " << x + i << "," << y;
        next = x + n;
      });
      ASSERT_EQ(next, xb) << Describe(c);
    }
  }
}

TEST(FillGradient, MatchesTheFormulaForRandomGeometries) {
  std::mt19937 rng(42);
  // Four kinds of coordinate: in the picture or just past its edge, up to a thousand away, close
  // to zero on either side, and any int at all.
  auto coord = [&](int size) {
    switch (rng() % 4) {
      case 0:
        return static_cast<int>(rng() % (size + 1));
      case 1:
        return static_cast<int>(rng() % 2000) - 1000;
      case 2:
        return static_cast<int>(rng() % 40) - 20;
      default:
        return static_cast<int>(rng());
    }
  };
  for (int i = 0; i < 300; ++i) {
    GradientCase c;
    c.w = 1 + static_cast<int>(rng() % 90);
    c.h = 1 + static_cast<int>(rng() % 60);
    c.x0 = coord(c.w);
    c.y0 = coord(c.h);
    // About one time in five a coordinate repeats, which gives vertical or horizontal gradients,
    // and coinciding points when both do.
    c.x1 = rng() % 5 == 0 ? c.x0 : coord(c.w);
    c.y1 = rng() % 5 == 0 ? c.y0 : coord(c.h);
    c.c0 = rng() & 0xFFFFFF;
    c.c1 = rng() & 0xFFFFFF;
    ExpectMatchesFormula(c);
  }
}

}  // namespace
