#include "imageops/png_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imageops/simd.h"
#include "tests/test_support.h"

namespace {

using testing_support::SimdLevels;

// A row undone as a decoder undoes it, from the filtered bytes.
std::vector<std::uint8_t> Unfiltered(const std::vector<std::uint8_t>& filtered, const std::uint8_t* previous,
                                     int bpp) {
  const std::size_t n = filtered.size() - 1;
  std::vector<std::uint8_t> row(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
    const int b = previous ? previous[i] : 0;
    const int c = previous && i >= static_cast<std::size_t>(bpp) ? previous[i - bpp] : 0;
    int predicted = 0;
    switch (filtered[0]) {
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      case 3: predicted = (a + b) / 2; break;
      case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
    }
    row[i] = static_cast<std::uint8_t>(filtered[i + 1] + predicted);
  }
  return row;
}

std::vector<std::uint8_t> Filter(imageops::PngFilterRowFn filter, const std::vector<std::uint8_t>& row,
                                 const std::uint8_t* previous, int bpp) {
  std::vector<std::uint8_t> out(row.size() + 1, 0xAA), scratch(4 * row.size());
  filter(row.data(), previous, row.size(), bpp, out.data(), scratch.data());
  return out;
}

// Rows of every length around the vector widths, with and without a row
// above, in content of every kind (noise, smooth, flat, extremes where the
// 16-bit Paeth arithmetic and the rounding of Average are tested): each
// path chooses the plain version's filter and writes its bytes, and the
// bytes undo to the row.
TEST(PngFilter, EveryPathGivesThePlainBytesAndTheRowComesBack) {
  std::mt19937 rng(7);
  for (int bpp : {3, 4}) {
    for (std::size_t length : {1, 2, 3, 4, 15, 16, 18, 19, 20, 31, 35, 36, 64, 99, 3 * 333}) {
      for (int kind = 0; kind < 4; ++kind) {
        std::vector<std::uint8_t> row(length), above(length);
        for (std::size_t i = 0; i < length; ++i) {
          switch (kind) {
            case 0: row[i] = rng(), above[i] = rng(); break;
            case 1: row[i] = static_cast<std::uint8_t>(i * 3 + rng() % 4), above[i] = static_cast<std::uint8_t>(i * 3); break;
            case 2: row[i] = 200, above[i] = 200; break;
            default: row[i] = rng() % 2 ? 255 : 0, above[i] = rng() % 3 ? 0 : 255; break;
          }
        }
        for (const std::uint8_t* previous : {static_cast<const std::uint8_t*>(nullptr), static_cast<const std::uint8_t*>(above.data())}) {
          const auto plain = Filter(imageops::PngFilterRowPlain, row, previous, bpp);
          ASSERT_LE(plain[0], 4);
          EXPECT_EQ(Unfiltered(plain, previous, bpp), row) << "length " << length << " kind " << kind;
          for (auto level : SimdLevels()) {
            imageops::SetSimdForTesting(level);
            EXPECT_EQ(Filter(imageops::ChoosePngFilterRow(), row, previous, bpp), plain)
                << "level " << static_cast<int>(level) << " bpp " << bpp << " length " << length << " kind " << kind
                << (previous ? " with" : " without") << " a row above";
          }
          imageops::ResetSimdForTesting();
        }
      }
    }
  }
}

int PaethOf(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The filter of least sum of magnitudes: each of the five wins on a row
// made for it, and equal sums go to the first.
TEST(PngFilter, TheFilterOfLeastSumIsChosen) {
  constexpr std::size_t n = 48;
  std::mt19937 rng(3);
  std::vector<std::uint8_t> noise(n), zeros(n, 0), small(n), ramp(n), noise_plus(n), mean_row(n);
  for (std::size_t i = 0; i < n; ++i) noise[i] = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= 3 ? mean_row[i - 3] : 0;
    small[i] = (i / 3) % 2 ? 3 : 0;  // pixels alternately 0 and 3: None's sum is least
    ramp[i] = static_cast<std::uint8_t>(40 + 10 * (i / 3));
    noise_plus[i] = static_cast<std::uint8_t>(noise[i] + 1);
    mean_row[i] = static_cast<std::uint8_t>((a + noise[i]) / 2);
  }
  // Left half: a flat row under a flat row, where Paeth takes the left
  // neighbour; right half: the noise above repeated, where it takes the
  // upper one. Sub and Up each fit one half only.
  std::vector<std::uint8_t> paeth_row(n), paeth_above(noise);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < n / 2) paeth_above[i] = 100;
    paeth_row[i] = i < n / 2 ? 150 : paeth_above[i];
  }
  for (std::size_t i = 3; i < n; ++i)  // where the row's own bytes say so, Paeth's prediction is exact
    if (i < n / 2 || i >= n / 2 + 3) {
      EXPECT_EQ(PaethOf(paeth_row[i - 3], paeth_above[i], paeth_above[i - 3]), paeth_row[i]) << i;
    }
  const struct {
    const char* what;
    const std::vector<std::uint8_t>& row;
    const std::vector<std::uint8_t>& above;
    int expected;
  } cases[] = {
      {"zeros: every sum is 0, None comes first", zeros, zeros, 0},
      {"small values", small, noise, 0},
      {"a ramp along the row", ramp, noise, 1},
      {"the row above plus one", noise_plus, noise, 2},
      {"the mean of left and above", mean_row, noise, 3},
      {"flat, then the row above", paeth_row, paeth_above, 4},
  };
  for (const auto& c : cases)
    for (auto level : SimdLevels()) {
      imageops::SetSimdForTesting(level);
      EXPECT_EQ(Filter(imageops::ChoosePngFilterRow(), c.row, c.above.data(), 3)[0], c.expected)
          << c.what << " at level " << static_cast<int>(level);
      imageops::ResetSimdForTesting();
    }
}

TEST(PngFilter, PackingTakesRedGreenBlueAndDropsTheFourthByte) {
  const std::uint8_t bgrx[] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t rgb[6] = {};
  imageops::PackRgbRow(bgrx, 2, rgb);
  EXPECT_EQ(std::vector<std::uint8_t>(rgb, rgb + 6), (std::vector<std::uint8_t>{3, 2, 1, 7, 6, 5}));
}

}  // namespace
