#include "document/bmp_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <string>

#include "document/picture_formats.h"
#include "tests/test_support.h"

namespace {

using imageops::Image;

// What Qt's BMP writer makes of the image's memory as a 32-bit RGB picture.
QByteArray QtBmp(const Image& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const QImage picture(image.Bits(), image.Width(), image.Height(), static_cast<qsizetype>(image.Stride()),
                       QImage::Format_RGB32);
  QImageWriter writer(&buffer, "bmp");
  EXPECT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
  return bytes;
}

QByteArray OurBmp(const Image& image, std::size_t block_bytes, std::string* reason = nullptr) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const std::string why = document::WriteBmp(image, buffer, block_bytes);
  if (reason) *reason = why;
  else EXPECT_EQ(why, "");
  return bytes;
}

// Widths of every remainder modulo 4 (rows of 3·w bytes padded to 4), a
// single pixel, a single row and a single column; the fourth byte of each
// pixel is random and must not show. Each picture is written whole in one
// block, a row a block, and in blocks of a few rows.
TEST(BmpWriter, BytesAreQtsForEveryShapeAndBlockSize) {
  struct Case {
    int width, height;
  };
  const Case cases[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 4}, {6, 6}, {7, 3}, {13, 11}, {333, 17}};
  for (const Case& c : cases) {
    const Image image = testing_support::RandomImage(c.width, c.height, static_cast<std::uint32_t>(c.width * 977 + c.height));
    const QByteArray expected = QtBmp(image);
    ASSERT_GT(expected.size(), 54);
    for (const std::size_t block : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3} * static_cast<std::size_t>(c.width) * 4})
      EXPECT_EQ(OurBmp(image, block), expected) << c.width << " x " << c.height << ", blocks of " << block;
  }
}

// The same through the format table: what `render -o x.bmp` writes.
TEST(BmpWriter, EncodePictureWritesQtsBytes) {
  const Image image = testing_support::PatternImage(641, 37, 5);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_EQ(document::EncodePicture(image, *document::FindWriteFormat("bmp"), buffer), "");
  EXPECT_EQ(bytes, QtBmp(image));
}

// A device that takes `room` bytes and then refuses.
class FullDevice : public QIODevice {
 public:
  explicit FullDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  qint64 taken = 0;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 length) override {
    if (taken + length > room_) {
      setErrorString(QStringLiteral("No space left on device"));
      return -1;
    }
    taken += length;
    return length;
  }

 private:
  qint64 room_;
};

// A refused write, of the headers' block or of a later one, ends the write
// with the device's reason.
TEST(BmpWriter, ARefusedWriteGivesTheDevicesReason) {
  const Image image = testing_support::RandomImage(50, 40, 1);
  const std::size_t row = 152;  // 50 · 3 bytes padded to 4
  for (const qint64 room : {qint64{0}, qint64{54 + 10 * row}}) {
    FullDevice device(room);
    EXPECT_EQ(document::WriteBmp(image, device, 10 * row), "No space left on device") << room;
    EXPECT_LE(device.taken, room);
  }
}

TEST(BmpWriter, AnEmptyPictureIsRefused) {
  std::string reason;
  EXPECT_TRUE(OurBmp(Image(), std::size_t{1} << 20, &reason).isEmpty());
  EXPECT_NE(reason, "");
}

}  // namespace
