#include "imageops/box_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imageops/parallel.h"
#include "tests/oracle/oracle.h"
#include "tests/test_support.h"

namespace {

using imageops::Image;
using testing_support::Difference;
using testing_support::FilledImage;
using testing_support::PatternImage;
using testing_support::RandomImage;
using testing_support::SimdLevels;
using testing_support::SimdName;
using testing_support::SimdScope;

// Both passes through the row kernel, `rows` rows at a time (the blur job
// takes 100), or through BoxBlurPass where the radius leaves no window to
// average.
Image Blurred(const Image& source, int radius, int rows = 100) {
  const int r = imageops::EffectiveRadius(radius);
  Image image(source), scratch(source.Width(), source.Height());
  if (r == 0) {
    for (int pass = 0; pass < 2; ++pass) {
      imageops::BoxBlurPass(image, scratch, radius);
      image.SwapPixels(scratch);
    }
    return image;
  }
  imageops::BoxBlurRows kernel(source.Width(), source.Height(), r);
  for (int pass = 0; pass < 2; ++pass) {
    kernel.Start(image, scratch);
    for (int y = 0; y < source.Height(); y += rows) kernel.ComputeRows(y, std::min(source.Height(), y + rows));
    image.SwapPixels(scratch);
  }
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
// that 16 bits hold, near the right edge and inside (radii 8 and 10), or
// comes within a few thousand of it (radius 7, whose windows' sums are
// divided through 16-bit multiplies).
TEST(BoxBlur, MatchesDirectSumsOnBrightPictures) {
  const int sizes[][2] = {{37, 29}, {64, 40}, {203, 130}};
  for (const auto& s : sizes) {
    Image source = RandomImage(s[0], s[1], static_cast<std::uint32_t>(s[0] + s[1]));
    for (std::size_t i = 0; i < source.ByteCount(); ++i) source.Bits()[i] |= 0xE0;
    for (int radius : {7, 8, 10}) {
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

// A pass computed in ranges of any size, each stripe resuming where its
// last range ended, gives the bytes of the whole pass at once.
TEST(BoxBlur, RowRangesOfAnySizeGiveTheSameBytes) {
  const Image source = PatternImage(83, 61, 13);
  for (int radius : {1, 4, 10}) {
    const Image expected = oracle::BoxBlur(source, radius);
    for (auto level : SimdLevels()) {
      SimdScope scope(level);
      for (int threads : {1, 2}) {
        imageops::SetThreadCountForTesting(threads);
        for (int rows : {1, 2, 7, 30, 60, 61, 100}) {
          const std::string diff = Difference(Blurred(source, radius, rows), expected);
          ASSERT_EQ(diff, "") << "radius " << radius << ", " << rows << " rows at a time, " << threads << " threads, "
                              << SimdName(level);
        }
        imageops::SetThreadCountForTesting(0);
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

}  // namespace

namespace streaming {

// Both passes through streams over the columns [x0, x1), the input of each
// pass kept in a ring of no more rows than a row reads (2R + 2), each input
// row written into it just before it is first read and the slot it takes
// over cleared, so that a row read from the wrong slot shows. With `run` > 0
// the passes take runs of up to that many rows (BoxBlurStream::Rows), and
// the rings hold as many rows as a run reads (run + 2R + 1).
Image StreamBlurred(const Image& source, int r, int x0, int x1, int run = 0) {
  const int w = source.Width(), h = source.Height();
  imageops::BoxBlurStream second(w, h, r, x0, x1);
  imageops::BoxBlurStream first(w, h, r, second.ReadBegin(), second.ReadEnd());
  EXPECT_LE(first.ReadBegin(), std::max(0, second.ReadBegin() - r));
  EXPECT_GE(first.ReadEnd(), std::min(w, second.ReadEnd() + r));
  const int slots = run > 0 ? run + 2 * r + 1 : 2 * r + 2;
  Image in_ring(w, slots), once_ring(w, slots), out(source);
  const imageops::RowRing in{in_ring.Bits(), in_ring.Stride(), slots};
  const imageops::RowRing once{once_ring.Bits(), once_ring.Stride(), slots};
  const imageops::RowRing whole{out.Bits(), out.Stride(), h};
  int in_made = 0, once_made = 0;
  auto make_in = [&](int upto) {
    for (; in_made < std::min(h, upto); ++in_made) {
      std::fill_n(in.Row(in_made), in_ring.Stride(), std::uint8_t{0xA5});
      std::copy_n(source.Row(in_made) + first.ReadBegin() * 4, (first.ReadEnd() - first.ReadBegin()) * 4,
                  in.Row(in_made) + first.ReadBegin() * 4);
    }
  };
  auto make_once = [&](int upto) {
    if (run > 0) {
      for (upto = std::min(h, upto); once_made < upto;) {
        const int end = std::min(upto, once_made + run);
        make_in(end + r);
        first.Rows(once_made, end, in, once);
        once_made = end;
      }
      return;
    }
    for (; once_made < std::min(h, upto); ++once_made) {
      make_in(once_made + r + 1);
      if (once_made == 0) make_in(r);
      first.Row(once_made, in, once);
    }
  };
  if (run > 0) {
    for (int y = 0; y < h; y += run) {
      const int end = std::min(h, y + run);
      make_once(end + r);
      second.Rows(y, end, once, whole);
    }
    return out;
  }
  for (int y = 0; y < h; ++y) {
    make_once(y + r + 1);
    if (y == 0) make_once(r);
    second.Row(y, once, whole);
  }
  return out;
}

TEST(BoxBlurStream, MatchesTheWholePictureBlurOverSizesRadiiAndColumnRanges) {
  const int sizes[][2] = {{1, 1}, {1, 29}, {29, 1}, {17, 40}, {64, 23}, {301, 45}};
  for (auto level : SimdLevels()) {
    SimdScope scope(level);
    for (const auto& s : sizes) {
      const int w = s[0], h = s[1];
      const Image source = RandomImage(w, h, static_cast<std::uint32_t>(w * 7 + h));
      // Whole rows, a left stripe, one inside, one at the right edge: the
      // columns of a stripe start at multiples of 16.
      const int ranges[][2] = {
          {0, w}, {0, std::min(w, 16)}, {16, std::min(w, 48)}, {std::max(0, (w - 1) / 16 * 16), w}};
      for (int r : {1, 4, 10}) {
        const Image expected = oracle::BoxBlur(source, r);
        for (const auto& range : ranges) {
          if (range[0] >= range[1]) continue;
          const Image got = StreamBlurred(source, r, range[0], range[1]);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const std::uint32_t want = x >= range[0] && x < range[1] ? expected.Pixel(x, y) : source.Pixel(x, y);
              ASSERT_EQ(got.Pixel(x, y) & 0x00FFFFFFu, want & 0x00FFFFFFu)
                  << w << "x" << h << " r " << r << " columns " << range[0] << ".." << range[1] << " at " << x << ","
                  << y << " " << SimdName(level);
            }
        }
      }
    }
  }
}

// Every radius, on odd widths, over stripes that touch the left edge, the
// right edge, both, or neither (and start at multiples of 16): the vectors
// whose windows the picture's edges clip and those they do not meet.
TEST(BoxBlurStream, MatchesTheWholePictureBlurForEveryRadiusOnStripesAtEitherEdge) {
  for (auto level : SimdLevels()) {
    SimdScope scope(level);
    for (int w : {45, 83, 131}) {
      const int h = 13;
      const Image source = RandomImage(w, h, static_cast<std::uint32_t>(w * 3 + 1));
      const int ranges[][2] = {{0, w}, {0, 32}, {16, w}, {32, w}, {16, 48}, {(w - 1) / 16 * 16, w}};
      for (int r = 1; r <= 10; ++r) {
        const Image expected = oracle::BoxBlur(source, r);
        for (const auto& range : ranges) {
          if (range[0] >= range[1] || range[1] > w) continue;
          const Image got = StreamBlurred(source, r, range[0], range[1]);
          for (int y = 0; y < h; ++y)
            for (int x = range[0]; x < range[1]; ++x)
              ASSERT_EQ(got.Pixel(x, y) & 0x00FFFFFFu, expected.Pixel(x, y) & 0x00FFFFFFu)
                  << w << "x" << h << " r " << r << " columns " << range[0] << ".." << range[1] << " at " << x << ","
                  << y << " " << SimdName(level);
        }
      }
    }
  }
}

// Runs of rows of any length (the band render takes 16 at a time), rings
// of no more rows than a run reads, every radius, stripes at either edge.
TEST(BoxBlurStream, RunsOfRowsGiveTheWholePictureBlur) {
  for (auto level : SimdLevels()) {
    SimdScope scope(level);
    for (int w : {37, 83}) {
      const int h = 41;
      const Image source = RandomImage(w, h, static_cast<std::uint32_t>(w * 5 + 3));
      const int ranges[][2] = {{0, w}, {0, 32}, {16, w}};
      for (int r = 1; r <= 10; ++r) {
        const Image expected = oracle::BoxBlur(source, r);
        for (int run : {1, 2, 3, 7, 16})
          for (const auto& range : ranges) {
            const Image got = StreamBlurred(source, r, range[0], range[1], run);
            for (int y = 0; y < h; ++y)
              for (int x = range[0]; x < range[1]; ++x)
                ASSERT_EQ(got.Pixel(x, y) & 0x00FFFFFFu, expected.Pixel(x, y) & 0x00FFFFFFu)
                    << w << "x" << h << " r " << r << " runs of " << run << " columns " << range[0] << ".." << range[1]
                    << " at " << x << "," << y << " " << SimdName(level);
          }
      }
    }
  }
}

}  // namespace streaming
