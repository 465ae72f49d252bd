#include "imageops/byte_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "imageops/pixel_ops.h"

namespace {

using imageops::ByteLine;
using imageops::FitByteLine;
namespace formula = imageops::formula;

// Value(k) from its definition in 64-bit integers.
long long Defined(const ByteLine& line, int k) {
  return ((256LL * k + line.c) * line.g + 65536LL * line.d) >> (16 + line.shift);
}

// The line gives the n entries, and the lane it is worked out in stays
// within 16 bits for every byte.
void ExpectLineOf(const ByteLine& line, const std::uint8_t* table, int n, const std::string& where) {
  EXPECT_LE(line.shift, 8) << where;
  EXPECT_LE(((65280LL + line.c) * line.g >> 16) + line.d, 65535) << where;
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(line.Value(k), table[k]) << where << " k=" << k;
    ASSERT_EQ(line.Value(k), Defined(line, k)) << where << " k=" << k;
  }
}

// The per-channel tables of the blends that have them, as the blends'
// formulas give them: Mix's add[k] and sub[k], Add's add[l], and
// LinearBurn's sub[l] indexed by 255 − l.
TEST(FitByteLine, EveryBlendTableOfEveryPercentIsALineOfShiftEight) {
  for (int percent = -20; percent <= 120; ++percent) {
    const double f = formula::PercentFraction(percent);
    std::uint8_t mix_add[256], mix_sub[256], add[256], burn[256];
    for (int k = 0; k < 256; ++k) {
      mix_add[k] = static_cast<std::uint8_t>(formula::Mix(0, k, f));
      mix_sub[k] = static_cast<std::uint8_t>(k - formula::Mix(k, 0, f));
      add[k] = static_cast<std::uint8_t>(formula::Add(0, k, f));
      burn[k] = static_cast<std::uint8_t>(255 - formula::LinearBurn(255, 255 - k, f));
    }
    const struct {
      const char* name;
      const std::uint8_t* table;
    } tables[] = {{"mix add", mix_add}, {"mix sub", mix_sub}, {"add", add}, {"linear burn", burn}};
    for (const auto& t : tables) {
      const std::string where = std::string(t.name) + " at " + std::to_string(percent) + "%";
      const auto line = FitByteLine(t.table, 256, 8);
      ASSERT_TRUE(line.has_value()) << where;
      EXPECT_EQ(line->shift, 8) << where;
      ExpectLineOf(*line, t.table, 256, where);
    }
  }
}

// The ramp of every levels window, from the least index whose entry is 0
// below the first non-zero one up to the first 255 of the run at the end.
TEST(FitByteLine, EveryLevelsRampIsALine) {
  for (int low = 0; low < 256; ++low)
    for (int high = low + 1; high < 256; ++high) {
      int table[256];
      formula::LevelsTable(low, high, table);
      std::uint8_t ramp[256];
      const int n = high - low;
      for (int d = 0; d < n; ++d) ramp[d] = static_cast<std::uint8_t>(table[low + d]);
      const std::string where = std::to_string(low) + "," + std::to_string(high);
      const auto line = FitByteLine(ramp, n);
      ASSERT_TRUE(line.has_value()) << where;
      ExpectLineOf(*line, ramp, n, where);
    }
}

struct TableCase {
  std::string name;
  std::function<int(int k)> entry;
  int n;
  bool is_line;
};

TEST(FitByteLine, FindsLinesAndOnlyLines) {
  const TableCase cases[] = {
      {"identity", [](int k) { return k; }, 256, true},
      {"zero", [](int) { return 0; }, 256, true},
      {"constant 255", [](int) { return 255; }, 256, true},
      {"one entry", [](int) { return 77; }, 1, true},
      {"steep ramp", [](int k) { return 255 * k / 3; }, 3, true},
      {"slope 255", [](int k) { return 255 * k; }, 2, true},
      {"two thirds rounded up", [](int k) { return (2 * k + 2) / 3; }, 256, true},
      {"squares", [](int k) { return k * k / 255; }, 256, false},
      {"falling", [](int k) { return 255 - k; }, 256, false},
      {"falls by one", [](int k) { return k == 0 ? 1 : 0; }, 256, false},
      {"one entry off", [](int k) { return k == 100 ? 51 : k / 2; }, 256, false},
      {"step in the middle", [](int k) { return k < 128 ? 0 : 255; }, 256, false},
  };
  for (const auto& c : cases) {
    std::uint8_t table[256] = {};
    for (int k = 0; k < c.n; ++k) table[k] = static_cast<std::uint8_t>(c.entry(k));
    const auto line = FitByteLine(table, c.n);
    ASSERT_EQ(line.has_value(), c.is_line) << c.name;
    if (line) ExpectLineOf(*line, table, c.n, c.name);
  }
}

TEST(FitByteLine, TakesNoSizeOrShiftOutOfRange) {
  const std::uint8_t table[256] = {};
  EXPECT_FALSE(FitByteLine(table, 0).has_value());
  EXPECT_FALSE(FitByteLine(table, 257).has_value());
  EXPECT_FALSE(FitByteLine(table, 256, 9).has_value());
  EXPECT_FALSE(FitByteLine(table, 256, -1).has_value());
  EXPECT_TRUE(FitByteLine(table, 256, 0).has_value());
}

}  // namespace
