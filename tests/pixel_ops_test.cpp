/*
 * Holds the fast pixel operations to the plain formulas, byte for byte. Most tests build pixels
 * with known or seeded random values, run the fast code on one copy and the oracle's formula on
 * another, and compare the two, repeating this at the instruction levels SimdLevels gives, with a
 * SimdScope holding the level for the loop's body. A few tests pin the formulas themselves to
 * stated numbers, so that the two sides cannot drift together unseen. The row tests work on rows
 * longer than the width they pass, so a write past the end shows up. The table of all colours is
 * built once, on first use, and shared by the two tests that need it.
 */
#include "imageops/pixel_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/oracle/oracle.h"
#include "tests/test_support.h"

namespace {

using imageops::Image;
using testing_support::Difference;
using testing_support::FilledImage;
using testing_support::RandomImage;

// A target whose pixel (l, t) holds t and a layer whose pixel (l, t) holds l,
// in every channel but with the channels shifted so that they differ: all
// 65536 pairs appear in each channel.
struct PairImages {
  Image target{256, 256};
  Image layer{256, 256};
  // The shift by 85 makes a mix-up of channels visible: at l = 200 the layer's channels hold 200,
  // 29 and 114. Each still runs through all 256 values along a row, so no pair is lost.
  PairImages() {
    for (int t = 0; t < 256; ++t)
      for (int l = 0; l < 256; ++l) {
        std::uint8_t* pt = target.Row(t) + l * 4;
        std::uint8_t* pl = layer.Row(t) + l * 4;
        for (int c = 0; c < 3; ++c) {
          pt[c] = static_cast<std::uint8_t>(t);
          pl[c] = static_cast<std::uint8_t>((l + 85 * c) & 255);
        }
        // Byte 3 differs between target and layer, so that a blend which took it from the layer
        // could be told from one that keeps the target's.
        pt[3] = 0x5A;
        pl[3] = 0xC3;
      }
  }
};

std::uint8_t Channel(const Image& image, int x, int y, int c) { return image.Row(y)[x * 4 + c]; }

// One pixel blended: target (t,t,t) with layer (l,l,l).
int BlendOne(void (*blend)(Image&, const Image&, int), int t, int l, int percent) {
  // Multiplying by 0x010101 puts the value into three bytes, 100 becoming 0x646464. It must lie in
  // 0..255, or it would carry into the next channel. The target's first channel alone is returned,
  // since all three hold the same values.
  Image target = FilledImage(1, 1, 0xFF000000u | t * 0x010101u);
  Image layer = FilledImage(1, 1, 0xFF000000u | l * 0x010101u);
  blend(target, layer, percent);
  return Channel(target, 0, 0, 0);
}

TEST(PercentFraction, IsTheDoubleNearestToPercentOverHundredAndHeldToRange) {
  // Dividing two doubles rounds to the nearest one, and p and 100 are exact, so p / 100.0 is the
  // value wanted and an exact comparison is right.
  for (int p = 0; p <= 100; ++p) EXPECT_EQ(imageops::formula::PercentFraction(p), p / 100.0) << "p=" << p;
  // The literal is the double for 35% written out in full. It lies just below 0.35, which matters
  // where results are cut to whole numbers: the edge cases below expect 34, not 35, from a mix of
  // 0 and 100 at 35%.
  EXPECT_EQ(imageops::formula::PercentFraction(35), 0.34999999999999997779553950749686919152736663818359375);
  EXPECT_EQ(imageops::formula::PercentFraction(-7), 0.0);
  EXPECT_EQ(imageops::formula::PercentFraction(250), 1.0);
}

TEST(ExtendedConstants, HundredthLiesBelowAndReciprocalOf255Above) {
  // h = 1/100 and K = 1/255 in extended precision, compared in quad precision.
  const __float128 h = 1.0L / 100.0L, k = 1.0L / 255.0L;
  // Subtracted in quad precision and narrowed afterwards; the difference is far too small to
  // survive if the operands were doubles. The bounds also need an extended long double: 1/100 held
  // as a plain double would be off by about 2e-19, a thousand times more.
  const double h_error = static_cast<double>(h - static_cast<__float128>(1) / 100);
  const double k_error = static_cast<double>(k - static_cast<__float128>(1) / 255);
  EXPECT_NEAR(h_error, -2.0e-22, 0.1e-22);
  EXPECT_NEAR(k_error, 2.1e-22, 0.1e-22);
}

struct EdgeCase {
  std::string name;
  // Held as a function so that the blend runs in the loop at the end, next to the check that names
  // the case.
  std::function<int()> actual;
  int expected;
};

TEST(PixelOperations, EdgeCasesGiveTheStatedValues) {
  using namespace imageops;
  // Some results look odd but are fixed on purpose. Screen can lose one even where the layer adds
  // nothing (50 at 0% gives 49). Linear burn reads its percent the other way round: 100% leaves
  // the target, and 0% burns fully, 200 + 200 - 255 = 145, held at 0 for 100 and 100. The lambdas
  // drop the percent for the blends that take none.
  const EdgeCase cases[] = {
      {"mix 0->100 at 35%", [] { return BlendOne(BlendMix, 0, 100, 35); }, 34},
      {"mix 100->0 at 35%", [] { return BlendOne(BlendMix, 100, 0, 35); }, 65},
      {"mix equal at 77%", [] { return BlendOne(BlendMix, 123, 123, 77); }, 123},
      {"mix at 100% copies layer", [] { return BlendOne(BlendMix, 3, 250, 100); }, 250},
      {"multiply 128x128",
       [] { return BlendOne([](Image& t, const Image& l, int) { BlendMultiply(t, l); }, 128, 128, 0); }, 64},
      {"multiply by 255 keeps",
       [] { return BlendOne([](Image& t, const Image& l, int) { BlendMultiply(t, l); }, 77, 255, 0); }, 77},
      {"screen white layer 100%", [] { return BlendOne(BlendScreen, 3, 255, 100); }, 255},
      {"screen black on black", [] { return BlendOne(BlendScreen, 0, 0, 100); }, 0},
      {"screen black layer drops 1", [] { return BlendOne(BlendScreen, 1, 0, 100); }, 0},
      {"screen black layer drops 125", [] { return BlendOne(BlendScreen, 125, 0, 100); }, 124},
      {"screen black layer keeps 126", [] { return BlendOne(BlendScreen, 126, 0, 100); }, 126},
      {"screen black layer keeps 127", [] { return BlendOne(BlendScreen, 127, 0, 100); }, 127},
      {"screen black layer drops 128", [] { return BlendOne(BlendScreen, 128, 0, 100); }, 127},
      {"screen black layer keeps 129", [] { return BlendOne(BlendScreen, 129, 0, 100); }, 129},
      {"screen 0% drops 50", [] { return BlendOne(BlendScreen, 50, 200, 0); }, 49},
      {"lighten", [] { return BlendOne([](Image& t, const Image& l, int) { BlendLighten(t, l); }, 10, 200, 0); }, 200},
      {"add 200+100 at 100%", [] { return BlendOne(BlendAdd, 200, 100, 100); }, 255},
      {"add 0+100 at 35%", [] { return BlendOne(BlendAdd, 0, 100, 35); }, 34},
      {"add at 0% keeps", [] { return BlendOne(BlendAdd, 90, 200, 0); }, 90},
      {"burn 100% keeps", [] { return BlendOne(BlendLinearBurn, 90, 20, 100); }, 90},
      {"burn white layer keeps", [] { return BlendOne(BlendLinearBurn, 90, 255, 40); }, 90},
      {"burn 200/200 at 0%", [] { return BlendOne(BlendLinearBurn, 200, 200, 0); }, 145},
      {"burn 100/100 at 0%", [] { return BlendOne(BlendLinearBurn, 100, 100, 0); }, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual(), c.expected) << c.name;
}

TEST(PixelOperations, ScreenWithBlackLayerChangesExactlyTheStatedValues) {
  for (int t = 0; t < 256; ++t) {
    // The exact set of losses is part of the result: 125 becomes 124, 126 and 127 stay, 128
    // becomes 127 and 129 stays. A change in rounding or in the order of the arithmetic would move
    // this set.
    const bool drops = (t >= 1 && t <= 125) || t == 128;
    EXPECT_EQ(BlendOne(imageops::BlendScreen, t, 0, 100), drops ? t - 1 : t) << "t=" << t;
  }
}

struct BlendCase {
  const char* name;
  oracle::Blend blend;
  // The common shape of the six blends. Multiply and lighten take no percent, so the table wraps
  // them in lambdas that ignore it, and one loop can run them all.
  std::function<void(Image&, const Image&, int)> run;
};

const BlendCase kBlends[] = {
    {"Mix", oracle::Blend::Mix, imageops::BlendMix},
    {"Multiply", oracle::Blend::Multiply, [](Image& t, const Image& l, int) { imageops::BlendMultiply(t, l); }},
    {"Screen", oracle::Blend::Screen, imageops::BlendScreen},
    {"Lighten", oracle::Blend::Lighten, [](Image& t, const Image& l, int) { imageops::BlendLighten(t, l); }},
    {"Add", oracle::Blend::Add, imageops::BlendAdd},
    {"LinearBurn", oracle::Blend::LinearBurn, imageops::BlendLinearBurn},
};

TEST(Blends, EveryPairOfChannelValuesMatchesTheFormulaAtEveryPercent) {
  const PairImages pairs;
  // The levels are the outer loop, so each one meets all 65536 pairs for every blend and percent
  // in the list. Percents such as -20 and 1000 go unchanged to both sides, which must hold them to
  // the range alike.
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    for (const auto& b : kBlends) {
      for (int percent : {-20, 0, 1, 7, 25, 35, 50, 75, 99, 100, 101, 1000}) {
        // Fresh copies each time, because a blend writes into its target and the next percent must
        // start from the same pairs.
        Image fast(pairs.target), slow(pairs.target);
        b.run(fast, pairs.layer, percent);
        oracle::ApplyBlend(b.blend, slow, pairs.layer, percent);
        ASSERT_EQ(Difference(fast, slow), "")
            << b.name << " at " << percent << "% " << testing_support::SimdName(level);
      }
    }
  }
}

TEST(Blends, SmallAndOddSizesMatchTheFormulaAndKeepByteThree) {
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {17, 13}, {130, 129}};
  for (const auto& b : kBlends)
    for (const auto& s : sizes) {
      // Different seeds keep layer and target apart; with equal pictures a blend reading the wrong
      // one would go unnoticed.
      const Image layer = RandomImage(s[0], s[1], 11);
      const Image target = RandomImage(s[0], s[1], 12);
      Image fast(target), slow(target);
      b.run(fast, layer, 35);
      oracle::ApplyBlend(b.blend, slow, layer, 35);
      ASSERT_EQ(Difference(fast, slow), "") << b.name << " " << s[0] << "x" << s[1];
      for (int y = 0; y < s[1]; ++y)
        for (int x = 0; x < s[0]; ++x) ASSERT_EQ(fast.Pixel(x, y) >> 24, target.Pixel(x, y) >> 24);
    }
}

TEST(Blends, ALargerTargetChangesOnlyItsTopLeftRegionOfTheLayerSize) {
  for (const auto& b : kBlends) {
    // The layer covers 150 × 120 of the 200 × 130 target, which leaves 8000 pixels to its right
    // and below it that must stay as they were. Reading the layer by the target's width or height
    // would run past its end.
    const Image layer = RandomImage(150, 120, 3);
    const Image target = RandomImage(200, 130, 4);
    Image out(target);
    b.run(out, layer, 60);
    for (int y = 0; y < target.Height(); ++y)
      for (int x = 0; x < target.Width(); ++x) {
        if (x < layer.Width() && y < layer.Height()) continue;
        ASSERT_EQ(out.Pixel(x, y), target.Pixel(x, y)) << b.name << " at " << x << "," << y;
      }
  }
}

// Rows of a blend made for large pictures (its table paths), of every width
// around the vector sizes, against the formula channel by channel, at every
// instruction level and at percents inside and outside 0..100: byte 3 and
// the pixels past the row stay as they were.
struct RowBlendCase {
  const char* name;
  imageops::RowBlend::Kind kind;
  // A plain function pointer on single channel values. Lambdas that capture nothing convert to it,
  // so the formulas without a percent fit in as well.
  int (*formula)(int t, int l, int percent);
};

const RowBlendCase kRowBlends[] = {
    {"Mix", imageops::RowBlend::Kind::kMix, oracle::Mix},
    {"Multiply", imageops::RowBlend::Kind::kMultiply, [](int t, int l, int) { return oracle::Multiply(t, l); }},
    {"Screen", imageops::RowBlend::Kind::kScreen, oracle::Screen},
    {"Lighten", imageops::RowBlend::Kind::kLighten, [](int t, int l, int) { return oracle::Lighten(t, l); }},
    {"Add", imageops::RowBlend::Kind::kAdd, oracle::Add},
    {"LinearBurn", imageops::RowBlend::Kind::kLinearBurn, oracle::LinearBurn},
};

// Widths just below, at and just above powers of two, so that rows end on a whole vector, one
// pixel short of it and one past it; 1 to 3 leave a tail alone.
const int kRowWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100};

// The row blended by the formula: what Apply must give.
std::vector<std::uint32_t> FormulaRow(const RowBlendCase& b, const std::vector<std::uint32_t>& target,
                                      const std::vector<std::uint32_t>& layer, int percent, int n) {
  // Starts as a copy of the target, so the pixels from n on stay as they were. Comparing whole
  // rows with this one therefore also checks that nothing past the row was written.
  std::vector<std::uint32_t> out(target);
  for (int x = 0; x < n; ++x) {
    std::uint32_t word = target[x] & 0xFF000000u;
    // Takes a word apart and puts it together again channel by channel: for c = 1 the value
    // 0x123456 gives 0x34, which goes back eight bits up. Byte 3 comes from the target, never from
    // the layer.
    for (int c = 0; c < 3; ++c)
      word |= static_cast<std::uint32_t>(b.formula(target[x] >> (8 * c) & 0xFF, layer[x] >> (8 * c) & 0xFF, percent))
              << (8 * c);
    out[x] = word;
  }
  return out;
}

std::vector<std::uint32_t> RandomRow(int n, std::uint32_t seed) {
  const Image image = RandomImage(n, 1, seed);
  const auto* words = reinterpret_cast<const std::uint32_t*>(image.Row(0));
  // Copies the words out, since the image they point into is gone once the function returns.
  return {words, words + n};
}

TEST(RowBlend, RowsOfEveryWidthMatchTheFormulaAtEveryLevel) {
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    for (const auto& b : kRowBlends)
      for (int percent : {-5, 0, 1, 35, 50, 99, 100, 101, 250}) {
        // The third argument says how many pixels the blend is made for, 4194304 here, and not how
        // long a row is. That is how these short rows get to the table paths.
        const imageops::RowBlend blend(b.kind, percent, 1 << 22);
        for (int n : kRowWidths) {
          // Three pixels more than the row, to catch a write past its end. The seeds depend on
          // width and percent and differ between target and layer.
          const auto target = RandomRow(n + 3, static_cast<std::uint32_t>(n * 7 + percent));
          const auto layer = RandomRow(n + 3, static_cast<std::uint32_t>(n * 11 + percent + 1));
          const auto expected = FormulaRow(b, target, layer, percent, n);
          auto actual = target;
          blend.Apply(actual.data(), layer.data(), n);
          ASSERT_EQ(actual, expected) << b.name << " at " << percent << "% width " << n << " "
                                      << testing_support::SimdName(level);
        }
      }
  }
}

// ApplyConstant is Apply with a layer row of copies of one pixel: for every
// blend, made for large pictures (the table paths) and for small ones (the
// formula), at every level and width, with layer pixels that leave the
// target as it is (black for add, white for linear burn) among them.
TEST(RowBlend, ApplyConstantIsApplyWithTheLayerPixelRepeated) {
  // Byte 3 varies so that one leaking into the result would show. 0x7F00FF80 has 0 and 255 in
  // neighbouring channels, so a shortcut for pixels that change nothing cannot be taken after a
  // look at one channel alone.
  const std::uint32_t layer_pixels[] = {0x00000000u, 0xFFFFFFFFu, 0x7F00FF80u, 0x12345678u,
                                        0xC0010203u, 0x00FEFDFCu, 0xA5808080u};
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    for (const auto& b : kRowBlends)
      for (int percent : {-5, 0, 35, 100, 250})
        for (long long pixels : {100LL, 1LL << 22}) {
          const imageops::RowBlend blend(b.kind, percent, pixels);
          for (std::uint32_t layer_pixel : layer_pixels)
            for (int n : {1, 3, 7, 8, 9, 31, 33, 64, 65, 150}) {
              // The sum can be negative, as for width 1 at -5%; the cast wraps it to a large
              // unsigned number, which is as good a seed as another.
              const auto target = RandomRow(n + 3, static_cast<std::uint32_t>(n + percent) ^ layer_pixel);
              const std::vector<std::uint32_t> layer(n + 3, layer_pixel);
              // Both rows start from the same pixels. Apply serves as the reference here because
              // the tests above hold it to the formula.
              auto expected = target, actual = target;
              blend.Apply(expected.data(), layer.data(), n);
              blend.ApplyConstant(actual.data(), layer_pixel, n);
              ASSERT_EQ(actual, expected)
                  << b.name << " at " << percent << "% for " << pixels << " pixels, layer 0x" << std::hex << layer_pixel
                  << std::dec << " width " << n << " " << testing_support::SimdName(level);
            }
        }
  }
}

TEST(ApplyLevels, TablesAreTheStatedOnes) {
  int table[256];
  imageops::formula::LevelsTable(0, 9, table);
  // The steps are 255 / 9 apart and cut down, not rounded: 2 gives 56.7 and so 56. Where the
  // quotient is whole the table still lies one lower, 84 for 3 and 169 for 6. These values are
  // wanted as they are, so a tidier computation would break them.
  const int ramp[] = {0, 28, 56, 84, 113, 141, 169, 198, 226};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(table[i], ramp[i]) << i;
  for (int i = 9; i < 256; ++i) EXPECT_EQ(table[i], 255) << i;

  imageops::formula::LevelsTable(0, 255, table);
  // The full window must change nothing, with none of the losses of one seen in the ramp above.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i);

  // With no room for a ramp the table is a step at low, and high has no say: for 200 and 100 the
  // values 0 to 199 give 0 and the rest 255.
  for (auto [low, high] : {std::pair{100, 100}, std::pair{200, 100}}) {
    imageops::formula::LevelsTable(low, high, table);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i < low ? 0 : 255) << low << "," << high << " i=" << i;
  }
  // The narrowest real window, at the top of the range: 254 is its low end and gives 0, 255 its
  // high end and gives 255, with nothing between.
  imageops::formula::LevelsTable(254, 255, table);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i == 255 ? 255 : 0);
}

TEST(ApplyLevels, MatchesTheFormulaForManyWindowsAndKeepsByteThree) {
  const Image source = RandomImage(67, 41, 5);
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    // Steps of 17 and 13 give 16 × 20 = 320 windows, with low above or equal to high among them. A
    // width of 67 leaves a few pixels beyond whole vectors in each row.
    for (int low = 0; low < 256; low += 17)
      for (int high = 0; high < 256; high += 13) {
        Image fast(source), slow(source);
        imageops::ApplyLevels(fast, low, high);
        oracle::ApplyLevels(slow, low, high);
        ASSERT_EQ(Difference(fast, slow), "") << low << "," << high << " " << testing_support::SimdName(level);
      }
  }
}

// Every window, low ≥ high among them and ends outside 0..255, on a row in
// which every channel takes every value, of a width that leaves a part of a
// vector: the formula's bytes at every instruction level, byte 3 and the
// pixel past the row kept.
TEST(RowLevels, EveryWindowMatchesTheFormulaAtEveryLevel) {
  // The first 256 pixels bring every value to each channel, and the 7 more make the row end inside
  // a vector.
  const int n = 256 + 7;
  std::vector<std::uint32_t> row(n + 1);
  // The channels are shifted by 85 and 170, so the three values of a pixel differ and a swap is
  // seen. Byte 3 follows a pattern of its own from 0 to 250, so a loss of it is seen too.
  for (int x = 0; x <= n; ++x)
    row[x] = static_cast<std::uint32_t>(x * 37 % 251) << 24 | static_cast<std::uint32_t>((x + 170) & 255) << 16 |
             static_cast<std::uint32_t>((x + 85) & 255) << 8 | static_cast<std::uint32_t>(x & 255);
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    // Both ends run from -2 to 257, which makes 260 × 260 = 67600 windows at each level. Even the
    // crossed ones must give the formula's step.
    for (int low = -2; low <= 257; ++low)
      for (int high = -2; high <= 257; ++high) {
        const imageops::RowLevels levels(low, high);
        std::vector<std::uint32_t> actual(row);
        levels.Apply(actual.data(), n);
        for (int x = 0; x < n; ++x) {
          std::uint32_t expected = row[x] & 0xFF000000u;
          for (int c = 0; c < 3; ++c)
            expected |= static_cast<std::uint32_t>(oracle::Level(row[x] >> (8 * c) & 0xFF, low, high)) << (8 * c);
          ASSERT_EQ(actual[x], expected) << low << "," << high << " at " << x << " "
                                         << testing_support::SimdName(level);
        }
        // The one spare pixel at the end of the row; a vector stored whole past n would overwrite
        // it.
        ASSERT_EQ(actual[n], row[n]) << low << "," << high;
      }
  }
}

TEST(RowLevels, RowsOfEveryWidthMatchTheFormulaAtEveryLevel) {
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    // The window that changes nothing, an ordinary one, the narrowest ramp and a crossed one, each
    // at all the row widths. The test above has every window but a single width.
    for (auto [low, high] : {std::pair{0, 255}, std::pair{40, 200}, std::pair{17, 18}, std::pair{120, 60}})
      for (int n : kRowWidths) {
        const imageops::RowLevels levels(low, high);
        const auto row = RandomRow(n + 3, static_cast<std::uint32_t>(n + low));
        auto actual = row;
        levels.Apply(actual.data(), n);
        for (int x = 0; x < n + 3; ++x) {
          std::uint32_t expected = row[x];
          // Pixels from n on are expected unchanged, so the same comparison covers the row and the
          // three spare pixels behind it.
          if (x < n) {
            expected &= 0xFF000000u;
            for (int c = 0; c < 3; ++c)
              expected |= static_cast<std::uint32_t>(oracle::Level(row[x] >> (8 * c) & 0xFF, low, high)) << (8 * c);
          }
          ASSERT_EQ(actual[x], expected) << low << "," << high << " width " << n << " at " << x << " "
                                         << testing_support::SimdName(level);
        }
      }
  }
}

// Levels into another image (or in place), then a multiply, in one pass:
// what the formulas give done one after the other, byte 3 from the levels'
// source, at every instruction level and on sizes that leave no whole
// vector.
TEST(ApplyLevelsFrom, IsLevelsThenMultiplyForEverySizeAndLevel) {
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {15, 3}, {17, 13}, {130, 129}};
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      const Image from = RandomImage(w, h, 21), times = RandomImage(w, h, 22);
      for (auto [low, high] : {std::pair{0, 255}, std::pair{40, 200}, std::pair{200, 40}}) {
        // The expected pictures come from two separate steps of the oracle. The result after the
        // levels is kept as well, because the call without a second picture must stop there.
        Image levels(from);
        oracle::ApplyLevels(levels, low, high);
        Image multiplied(levels);
        oracle::ApplyBlend(oracle::Blend::Multiply, multiplied, times, 0);
        const std::string where = std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(low) + "," +
                                  std::to_string(high) + " " + testing_support::SimdName(level);

        // Filled with unrelated random pixels, so a pixel the call fails to write, or a byte 3
        // taken from the target instead of from the source, does not pass by chance.
        Image target = RandomImage(w, h, 23);
        imageops::ApplyLevelsFrom(target, from, low, high);
        ASSERT_EQ(Difference(target, levels), "") << where;
        // The target still holds the result of the call before; that is of no matter, as its
        // contents are to be replaced and not read.
        imageops::ApplyLevelsFrom(target, from, low, high, &times);
        ASSERT_EQ(Difference(target, multiplied), "") << where << " times";
        Image in_place(from);
        // Source and target are the same picture here, so the pass has to read a pixel before it
        // writes over it, also where it works on whole vectors.
        imageops::ApplyLevelsFrom(in_place, in_place, low, high, &times);
        ASSERT_EQ(Difference(in_place, multiplied), "") << where << " in place";
      }
    }
  }
}

TEST(MakeLuminance, StatedValues) {
  // Runs a single pixel through MakeLuminance and checks that the three colour bytes come out
  // equal before it returns one of them.
  auto lum = [](std::uint32_t bgr) {
    Image source = FilledImage(1, 1, bgr), target(1, 1);
    imageops::MakeLuminance(target, source);
    const std::uint8_t* p = target.Row(0);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    return int(p[0]);
  };
  EXPECT_EQ(lum(0x000000), 0);
  EXPECT_EQ(lum(0x010101), 1);
  EXPECT_EQ(lum(0x020202), 2);
  // From 3 up a grey comes out one lower, so white gives 254, while 0, 1 and 2 stay. This is the
  // stated behaviour, not a tolerance: a result closer to the true grey would fail.
  for (int v = 3; v < 256; ++v) EXPECT_EQ(lum(v * 0x010101u), v - 1) << v;
  // The results for the three pure colours, 128, 217 and 76, add up to 421, while white gives 254.
  // The luminance is therefore no weighted sum of the channels, and weights cannot be read off
  // these numbers.
  EXPECT_EQ(lum(0x0000FF), 128);  // byte 0 (blue)
  EXPECT_EQ(lum(0x00FF00), 217);  // byte 1 (green)
  EXPECT_EQ(lum(0xFF0000), 76);   // byte 2 (red)
}

// A 4096 × 4096 picture of every one of the 2^24 colours (pixel (x, y) of
// colour y << 12 | x, byte 3 0x7F), and the formula's luminance of each.
struct AllColours {
  Image picture{4096, 4096};
  // One byte for each colour, with the colour itself as the index, so a test finds the expected
  // value without knowing where in the picture the colour stands.
  std::vector<std::uint8_t> luminance = std::vector<std::uint8_t>(std::size_t{1} << 24);
  AllColours() {
    for (int y = 0; y < 4096; ++y)
      for (int x = 0; x < 4096; ++x) picture.SetPixel(x, y, 0x7F000000u | static_cast<std::uint32_t>(y) << 12 | x);
    // The oracle takes the channels from byte 0 upwards: colour 0x0000FF is passed as 255, 0, 0,
    // the pure blue of the stated values.
    for (std::uint32_t c = 0; c < luminance.size(); ++c)
      luminance[c] = static_cast<std::uint8_t>(oracle::Luminance(c & 255, c >> 8 & 255, c >> 16 & 255));
  }
};
const AllColours& TheColours() {
  // Built on the first call and kept until the program ends. The picture alone takes 64 MB and
  // needs 2^24 runs of the formula, so the tests share it, and const keeps one from changing it
  // for the other.
  static const AllColours colours;
  return colours;
}

// Every one of the 2^24 colours, through the fast path of every instruction
// level, against the formula.
TEST(MakeLuminance, AllColoursMatchTheDirectFormula) {
  const Image& source = TheColours().picture;
  const std::vector<std::uint8_t>& expected = TheColours().luminance;
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    // The target's byte 3 is 0x33 and the source's 0x7F. Finding 0x33 afterwards shows that the
    // byte was kept and not copied along.
    Image target = FilledImage(4096, 4096, 0x33000000u);
    imageops::MakeLuminance(target, source);
    int mismatches = 0;
    for (int y = 0; y < 4096; ++y)
      for (int x = 0; x < 4096; ++x) {
        const std::uint32_t c = static_cast<std::uint32_t>(y) << 12 | x;
        const std::uint8_t* p = target.Row(y) + x * 4;
        if (p[0] != expected[c] || p[1] != expected[c] || p[2] != expected[c] || p[3] != 0x33) {
          // All mismatches are counted but no more than five are printed; a broken path could
          // otherwise report millions of colours.
          if (++mismatches <= 5)
            ADD_FAILURE() << "colour 0x" << std::hex << c << std::dec << ": " << int(p[0]) << " vs " << int(expected[c])
                          << " " << testing_support::SimdName(level);
        }
      }
    EXPECT_EQ(mismatches, 0) << testing_support::SimdName(level);
    // Never 255.
    EXPECT_EQ(target.Row(4095)[4095 * 4], 254);
  }
}

// Every colour through the luminance and a levels window in one pass, at
// every level, against the formula's luminance through the levels table.
TEST(RowLuminance, AllColoursThroughALevelsWindowMatchTheFormulaThenTheTable) {
  const Image& source = TheColours().picture;
  const std::vector<std::uint8_t>& luminance = TheColours().luminance;
  int table[256];
  // The expected side takes two steps, luminance and then this table, while RowLuminance does both
  // in one. The window must be the same as the one given to its constructor below.
  imageops::formula::LevelsTable(40, 200, table);
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    const imageops::RowLuminance levels(4096 * 4096, 40, 200);
    std::vector<std::uint32_t> row(4096);
    int mismatches = 0;
    for (int y = 0; y < 4096; ++y) {
      // Apply keeps byte 3 and replaces the rest, so the row is set back before each line; a pixel
      // left out would show as 0 instead of the last line's value.
      std::fill(row.begin(), row.end(), 0x33000000u);
      levels.Apply(row.data(), reinterpret_cast<const std::uint32_t*>(source.Row(y)), 4096);
      for (int x = 0; x < 4096; ++x) {
        const std::uint32_t c = static_cast<std::uint32_t>(y) << 12 | x;
        // Spreads the table's value over the three colour bytes. White, for example, has the
        // luminance 254, which is above 200 and becomes 255, so the word is 0x33FFFFFF.
        const auto expected = 0x33000000u | static_cast<std::uint32_t>(table[luminance[c]]) * 0x010101u;
        // The count goes up only when the words differ, because && stops before it otherwise; the
        // same expression limits the printing to five.
        if (row[x] != expected && ++mismatches <= 5)
          ADD_FAILURE() << "colour 0x" << std::hex << c << ": 0x" << row[x] << " vs 0x" << expected << std::dec << " "
                        << testing_support::SimdName(level);
      }
    }
    EXPECT_EQ(mismatches, 0) << testing_support::SimdName(level);
  }
}

// Rows of every length around the pieces and vectors of the table paths, a
// copy and in place, at every level, by the tables and (for a small
// picture) by the formula, plain and through levels windows: bytes 0..2 the
// formula's luminance (through the window's table), byte 3 kept, nothing
// past the row touched. Each row has one dark pixel (channels 0..3, whose
// sums all lie near the first threshold), at each place in turn, among
// random ones: the pixels near a threshold are measured apart from the rest.
TEST(RowLuminance, EveryRowLengthMatchesTheFormulaAtEveryLevel) {
  std::vector<int> lengths;
  for (int n = 0; n <= 33; ++n) lengths.push_back(n);
  for (int n : {63, 64, 65, 127, 128, 129, 200}) lengths.push_back(n);
  struct Window {
    bool on;
    int low, high;
  };
  // Apart from the plain case these are an ordinary window, the full one, steps at the bottom and
  // in the middle, a crossed one and one at the top. With 254 and 255 every pixel must come out 0,
  // as no luminance reaches 255.
  const Window windows[] = {{false, 0, 0},    {true, 40, 200}, {true, 0, 255},  {true, 0, 1},
                            {true, 100, 100}, {true, 200, 40}, {true, 254, 255}};
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    for (long long pixels : {100LL, 1LL << 22})  // the formula's path, the tables'
      for (const Window& window : windows) {
        const imageops::RowLuminance luminance =
            window.on ? imageops::RowLuminance(pixels, window.low, window.high) : imageops::RowLuminance(pixels);
        int table[256];
        // Without a window the table maps each value to itself, so one expected expression below
        // serves both ways of making the RowLuminance.
        for (int i = 0; i < 256; ++i) table[i] = i;
        if (window.on) imageops::formula::LevelsTable(window.low, window.high, table);
        for (int n : lengths)
          for (int dark = 0; dark < std::max(n, 1); ++dark) {
            const auto seed = static_cast<std::uint32_t>(n * 1000 + dark);
            const Image source = RandomImage(n + 1, 1, seed);
            std::vector<std::uint32_t> from(n + 1);
            std::memcpy(from.data(), source.Row(0), from.size() * 4);
            // Keeps byte 3 and the lowest two bits of each channel, which leaves 0 to 3. For an
            // empty row the one pixel there is the spare behind the end, so it is left alone.
            if (n > 0) from[dark] &= 0xFF030303u;
            const Image marks = RandomImage(n + 1, 1, seed + 1);
            // in_place is copied after the dark pixel has been set, so both runs see the same
            // source. The separate target starts with other random pixels, whose byte 3 must
            // survive.
            std::vector<std::uint32_t> to(n + 1), in_place(from);
            std::memcpy(to.data(), marks.Row(0), to.size() * 4);
            const std::vector<std::uint32_t> before(to);
            luminance.Apply(to.data(), from.data(), n);
            luminance.Apply(in_place.data(), in_place.data(), n);
            const std::string where =
                std::to_string(n) + " dark at " + std::to_string(dark) + " " + testing_support::SimdName(level) +
                " pixels " + std::to_string(pixels) +
                (window.on ? " window " + std::to_string(window.low) + "," + std::to_string(window.high) : "");
            for (int x = 0; x < n; ++x) {
              const std::uint32_t w = from[x];
              const auto y = static_cast<std::uint32_t>(table[oracle::Luminance(w & 255, w >> 8 & 255, w >> 16 & 255)]);
              // Byte 3 comes from the target as it was before. In the copy that is the random mark
              // and not the source's byte; in place the two are the same pixel, which is why the
              // next line takes it from w.
              ASSERT_EQ(to[x], (before[x] & 0xFF000000u) | y * 0x010101u) << where << ", at " << x;
              ASSERT_EQ(in_place[x], (w & 0xFF000000u) | y * 0x010101u) << where << ", at " << x << " in place";
            }
            ASSERT_EQ(to[n], before[n]) << where;
            ASSERT_EQ(in_place[n], from[n]) << where;
          }
      }
  }
}

TEST(MakeLuminance, SmallImagesTakeTheFormulaPathWithTheSameResult) {
  // From a single pixel and a single column up to 6000 pixels, with 63 × 63 and 64 × 64 just
  // either side of a round size. No level is set here, so the one in force by default is tested.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 40}, std::pair{63, 63}, std::pair{64, 64}, std::pair{300, 20}}) {
    const Image source = RandomImage(w, h, 8);
    Image fast(w, h), slow(w, h);
    imageops::MakeLuminance(fast, source);
    oracle::MakeLuminance(slow, source);
    ASSERT_EQ(Difference(fast, slow), "") << w << "x" << h;
  }
}

}  // namespace

namespace {

// Rows of every length around the 16-pixel vectors, a copy and in place:
// byte 3 set, the others kept, nothing past the row touched.
TEST(CopyOpaque, SetsByteThreeAndKeepsTheRestAtEveryLevel) {
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    for (int n : {0, 1, 15, 16, 17, 33, 64}) {
      const Image source = RandomImage(n + 1, 1, static_cast<std::uint32_t>(n));
      const auto* from = reinterpret_cast<const std::uint32_t*>(source.Row(0));
      // The target starts with byte 3 at 0x12, so a result of 0xFF there must have been written.
      // One pixel more than n is kept in both rows to catch a write past the end, also for n = 0.
      std::vector<std::uint32_t> to(n + 1, 0x12345678u), in_place(from, from + n + 1);
      imageops::CopyOpaque(to.data(), from, n);
      imageops::CopyOpaque(in_place.data(), in_place.data(), n);
      for (int x = 0; x < n; ++x) {
        // The whole word is compared, so this holds byte 3 to 0xFF and the three colour bytes to
        // those of the source at once.
        ASSERT_EQ(to[x], from[x] | 0xFF000000u) << n << " at " << x << " " << testing_support::SimdName(level);
        ASSERT_EQ(in_place[x], from[x] | 0xFF000000u) << n << " at " << x << " " << testing_support::SimdName(level);
      }
      EXPECT_EQ(to[n], 0x12345678u) << n;
      EXPECT_EQ(in_place[n], from[n]) << n;
    }
  }
}

}  // namespace
