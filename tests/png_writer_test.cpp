#include "document/png_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "document/picture_formats.h"
#include "imageops/parallel.h"
#include "tests/test_support.h"

namespace {

using imageops::Image;

QByteArray Encoded(const Image& image, int compression) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const std::string reason = document::WritePng(image, compression, buffer);
  EXPECT_EQ(reason, "");
  return bytes;
}

// Decoded by libpng, through Qt's reader, as 32-bit pixels.
Image Decoded(const QByteArray& png, bool* had_alpha = nullptr) {
  const QImage picture = QImage::fromData(png, "png");
  if (picture.isNull()) return {};
  if (had_alpha) *had_alpha = picture.hasAlphaChannel();
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  Image image(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) std::memcpy(image.Row(y), rgb.constScanLine(y), image.Stride());
  return image;
}

// Smooth fields with noise of ±`noise`, as a photograph has.
Image PhotoLike(int width, int height, int noise) {
  Image image(width, height);
  std::mt19937 rng(static_cast<std::uint32_t>(noise));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto channel = [&](double fx, double fy, double phase) {
        const double v = 128 + 90 * std::sin(x * fx + phase) * std::cos(y * fy) + static_cast<int>(rng() % (2 * noise + 1)) - noise;
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
      };
      image.SetPixel(x, y, channel(0.011, 0.017, 0) << 16 | channel(0.007, 0.013, 1) << 8 | channel(0.019, 0.005, 2));
    }
  return image;
}

Image Content(int kind, int w, int h) {
  switch (kind) {
    case 0: return testing_support::RandomImage(w, h, static_cast<std::uint32_t>(w * 131 + h));
    case 1: return testing_support::FilledImage(w, h, 0x00C08040u);
    case 2: {
      Image image(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          image.SetPixel(x, y, static_cast<std::uint32_t>((x * 255 / std::max(1, w - 1)) << 16 |
                                                          (y * 255 / std::max(1, h - 1)) << 8 | ((x + y) & 255)));
      return image;
    }
    default: return testing_support::PatternImage(w, h, 5);
  }
}

// Every size kind (one pixel, one row, one column, odd widths, rows longer
// than the vector paths, a picture beyond one IDAT chunk) in every kind of
// content at every level: libpng reads the file without a complaint, as
// RGB without alpha, and its pixels are the image's with the fourth byte
// 0xFF (whatever the image held there).
TEST(PngWriter, LibpngDecodesEveryPixelAtEveryLevel) {
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {17, 9}, {5, 17}, {63, 4}, {333, 7}, {1001, 3}, {720, 560}};
  for (const auto& size : sizes)
    for (int kind = 0; kind < 4; ++kind) {
      if (size.w * size.h > 100000 && kind != 0) continue;  // the large one for its many chunks only
      const Image image = Content(kind, size.w, size.h);
      const Image expected = testing_support::Opaque(image);
      for (int level = 0; level <= 9; ++level) {
        if (size.w * size.h > 100000 && level > 1) break;
        bool alpha = true;
        const QByteArray png = Encoded(image, level);
        EXPECT_EQ(testing_support::Difference(Decoded(png, &alpha), expected), "")
            << size.w << " x " << size.h << " content " << kind << " level " << level;
        EXPECT_FALSE(alpha);
      }
    }
}

// The chunks in order, each with a CRC that a plain bitwise CRC-32 agrees
// with; IDAT chunks of at most 1 MiB; pHYs of 96 dots an inch, as Qt's
// writer puts it.
TEST(PngWriter, ChunksAreInOrderWithTheirCrcs) {
  auto crc32 = [](const char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
      crc ^= static_cast<std::uint8_t>(data[i]);
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
  };
  auto be32 = [](const char* p) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[2])) << 8 | static_cast<std::uint8_t>(p[3]);
  };
  const QByteArray png = Encoded(testing_support::RandomImage(720, 560, 9), 0);
  ASSERT_TRUE(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
  QByteArrayList types;
  for (qsizetype at = 8; at < png.size();) {
    ASSERT_LE(at + 12, png.size());
    const std::uint32_t length = be32(png.constData() + at);
    ASSERT_LE(at + 12 + static_cast<qsizetype>(length), png.size());
    const QByteArray type = png.mid(at + 4, 4);
    types << type;
    EXPECT_EQ(be32(png.constData() + at + 8 + length), crc32(png.constData() + at + 4, length + 4)) << type.constData();
    if (type == "IHDR") {
      EXPECT_EQ(png.mid(at + 8, 13), QByteArray("\0\0\x02\xd0\0\0\x02\x30\x08\x02\0\0\0", 13));
    } else if (type == "pHYs") {
      EXPECT_EQ(png.mid(at + 8, 9), QByteArray("\0\0\x0e\xc4\0\0\x0e\xc4\x01", 9));
    } else if (type == "IDAT") {
      EXPECT_LE(length, 1u << 20);
    }
    at += 12 + length;
  }
  EXPECT_EQ(types, QByteArrayList({"IHDR", "pHYs", "IDAT", "IDAT", "IEND"}));
  EXPECT_EQ(QImage::fromData(png, "png").dotsPerMeterX(), 3780);
}

// At the default level, photograph-like pictures (smooth fields under
// noise of a few sizes), a gradient and a pattern with flat areas take no
// more than 2 % over what Qt's writer (libpng on zlib) makes of them at that
// level.
TEST(PngWriter, FilesAreNoLargerThanQtsWriterMakesThem) {
  for (int noise : {0, 1, 3, 6, 20, 255}) {
    const Image image = noise == 255 ? testing_support::PatternImage(640, 480, 2)
                        : noise == 0 ? Content(2, 640, 480)
                                     : PhotoLike(640, 480, noise);
    const QByteArray ours = Encoded(image, document::kDefaultPngCompression);
    QByteArray theirs;
    QBuffer buffer(&theirs);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    const int level = document::kDefaultPngCompression;
    writer.setQuality(100 - (91 * level + 8) / 9);  // Qt's quality for the zlib level
    QImage picture(image.Width(), image.Height(), QImage::Format_RGB32);
    for (int y = 0; y < image.Height(); ++y) std::memcpy(picture.scanLine(y), image.Row(y), image.Stride());
    ASSERT_TRUE(writer.write(picture));
    EXPECT_LE(ours.size(), theirs.size() * 102 / 100) << "noise ±" << noise << ": ours " << ours.size() << ", Qt's "
                                                      << theirs.size();
    EXPECT_EQ(testing_support::Difference(Decoded(ours), testing_support::Opaque(image)), "");
  }
}

// Level 0 stores the rows; the others compress, and 9 (both ways on every
// piece) is no larger than the default level, which is no larger than 1.
TEST(PngWriter, LevelsTradeTimeForSize) {
  for (const Image& image : {PhotoLike(300, 200, 3), testing_support::PatternImage(300, 200, 4)}) {
    const qsizetype stored = Encoded(image, 0).size(), fast = Encoded(image, 1).size(),
                    normal = Encoded(image, document::kDefaultPngCompression).size(),
                    smallest = Encoded(image, 9).size();
    EXPECT_GT(stored, 300 * 200 * 3);
    EXPECT_LT(fast, stored * 3 / 4);
    EXPECT_LE(normal, fast);
    EXPECT_LE(smallest, normal);
  }
  EXPECT_EQ(Encoded(PhotoLike(30, 20, 3), -5), Encoded(PhotoLike(30, 20, 3), 0));
  EXPECT_EQ(Encoded(PhotoLike(30, 20, 3), 99), Encoded(PhotoLike(30, 20, 3), 9));
}

// A picture compressed in many small pieces, the pieces taking different
// ways (noise above, flat colour and a pattern below), at every level and
// on one core or all: the same bytes on any number of cores, and every
// pixel back through libpng.
TEST(PngWriter, PiecesMakeOneStream) {
  Image image = PhotoLike(97, 120, 5);
  const Image pattern = testing_support::PatternImage(97, 40, 6);
  for (int y = 60; y < 80; ++y)
    for (int x = 0; x < 97; ++x) image.SetPixel(x, y, 0x00336699u);
  for (int y = 80; y < 120; ++y)
    for (int x = 0; x < 97; ++x) image.SetPixel(x, y, pattern.Pixel(x, y - 80));
  for (int level = 0; level <= 9; ++level)
    for (std::size_t piece : {std::size_t{1}, std::size_t{500}, std::size_t{3000}, document::kPngPieceBytes}) {
      QByteArray bytes[2];
      for (int threads : {1, 0}) {
        imageops::SetThreadCountForTesting(threads);
        QBuffer buffer(&bytes[threads == 0]);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_EQ(document::WritePng(image, level, buffer, piece), "");
      }
      imageops::SetThreadCountForTesting(0);
      EXPECT_EQ(bytes[0], bytes[1]) << "level " << level << " pieces of " << piece;
      EXPECT_EQ(testing_support::Difference(Decoded(bytes[1]), testing_support::Opaque(image)), "")
          << "level " << level << " pieces of " << piece;
    }
}

}  // namespace
