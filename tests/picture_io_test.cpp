#include "document/picture_io.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <string>

#include "tests/test_support.h"

namespace {

using document::PictureError;
using imageops::Image;
using testing_support::Difference;

// Expected Source pixel: bytes blue, green, red, 0xFF.
std::uint32_t Bgr(int r, int g, int b) { return 0xFF000000u | r << 16 | g << 8 | b; }

Image Expected(int w, int h, std::initializer_list<std::uint32_t> pixels) {
  Image image(w, h);
  int i = 0;
  for (std::uint32_t p : pixels) {
    image.SetPixel(i % w, i / w, p);
    ++i;
  }
  return image;
}

int Flat(int c, int a) { return (c * a + 255 * (255 - a) + 127) / 255; }

class PictureFiles : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  void WriteBytes(const QString& name, const QByteArray& bytes) const {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir dir_;
};

struct FormatCase {
  const char* name;
  const char* file;
  std::function<QImage()> make;
  Image expected;
};

TEST_F(PictureFiles, EveryDepthPaletteAndGreyBecomesThe32BitSource) {
  const FormatCase cases[] = {
      {"RGB888 PNG", "rgb.png",
       [] {
         QImage q(2, 1, QImage::Format_RGB888);
         q.setPixel(0, 0, qRgb(10, 20, 30));
         q.setPixel(1, 0, qRgb(200, 100, 50));
         return q;
       },
       Expected(2, 1, {Bgr(10, 20, 30), Bgr(200, 100, 50)})},
      {"ARGB PNG flattened onto white", "argb.png",
       [] {
         QImage q(3, 1, QImage::Format_ARGB32);
         q.setPixel(0, 0, qRgba(100, 150, 200, 128));
         q.setPixel(1, 0, qRgba(1, 2, 3, 0));
         q.setPixel(2, 0, qRgba(7, 8, 9, 255));
         return q;
       },
       Expected(3, 1, {Bgr(Flat(100, 128), Flat(150, 128), Flat(200, 128)), Bgr(255, 255, 255), Bgr(7, 8, 9)})},
      {"grey PNG", "grey.png",
       [] {
         QImage q(2, 1, QImage::Format_Grayscale8);
         q.scanLine(0)[0] = 17;
         q.scanLine(0)[1] = 240;
         return q;
       },
       Expected(2, 1, {Bgr(17, 17, 17), Bgr(240, 240, 240)})},
      {"16-bit grey PNG", "grey16.png",
       [] {
         QImage q(2, 1, QImage::Format_Grayscale16);
         auto* p = reinterpret_cast<quint16*>(q.scanLine(0));
         p[0] = 0x4040;
         p[1] = 0xFFFF;
         return q;
       },
       Expected(2, 1, {Bgr(0x40, 0x40, 0x40), Bgr(255, 255, 255)})},
      {"16-bit colour PNG", "rgb16.png",
       [] {
         QImage q(1, 1, QImage::Format_RGBX64);
         q.setPixelColor(0, 0, QColor::fromRgba64(0x1010, 0x8080, 0xF0F0));
         return q;
       },
       Expected(1, 1, {Bgr(0x10, 0x80, 0xF0)})},
      {"16-bit PNG with alpha", "rgba16.png",
       [] {
         QImage q(1, 1, QImage::Format_RGBA64);
         q.setPixelColor(0, 0, QColor::fromRgba64(0x6464, 0, 0xFFFF, 0x8080));
         return q;
       },
       Expected(1, 1, {Bgr(Flat(100, 128), Flat(0, 128), 255)})},
      {"palette PNG", "palette.png",
       [] {
         QImage q(2, 1, QImage::Format_Indexed8);
         q.setColorTable({qRgb(5, 6, 7), qRgb(250, 128, 1)});
         q.scanLine(0)[0] = 1;
         q.scanLine(0)[1] = 0;
         return q;
       },
       Expected(2, 1, {Bgr(250, 128, 1), Bgr(5, 6, 7)})},
      {"palette PNG with a transparent entry", "palette-alpha.png",
       [] {
         QImage q(2, 1, QImage::Format_Indexed8);
         q.setColorTable({qRgba(0, 0, 0, 0), qRgb(9, 99, 199)});
         q.scanLine(0)[0] = 0;
         q.scanLine(0)[1] = 1;
         return q;
       },
       Expected(2, 1, {Bgr(255, 255, 255), Bgr(9, 99, 199)})},
      {"1-bit PNG", "mono.png",
       [] {
         QImage q(2, 1, QImage::Format_Mono);
         q.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
         q.setPixel(0, 0, 1);
         q.setPixel(1, 0, 0);
         return q;
       },
       Expected(2, 1, {Bgr(255, 255, 255), Bgr(0, 0, 0)})},
      {"BMP", "rgb.bmp",
       [] {
         QImage q(2, 2, QImage::Format_RGB32);
         q.fill(qRgb(1, 2, 3));
         q.setPixel(1, 1, qRgb(254, 253, 252));
         return q;
       },
       Expected(2, 2, {Bgr(1, 2, 3), Bgr(1, 2, 3), Bgr(1, 2, 3), Bgr(254, 253, 252)})},
      {"PPM", "rgb.ppm",
       [] {
         QImage q(1, 2, QImage::Format_RGB32);
         q.setPixel(0, 0, qRgb(11, 22, 33));
         q.setPixel(0, 1, qRgb(44, 55, 66));
         return q;
       },
       Expected(1, 2, {Bgr(11, 22, 33), Bgr(44, 55, 66)})},
      {"PGM", "grey.pgm",
       [] {
         QImage q(2, 1, QImage::Format_Grayscale8);
         q.scanLine(0)[0] = 0;
         q.scanLine(0)[1] = 77;
         return q;
       },
       Expected(2, 1, {Bgr(0, 0, 0), Bgr(77, 77, 77)})},
  };
  for (const auto& c : cases) {
    const QString path = Path(QString::fromLatin1(c.file));
    ASSERT_TRUE(c.make().save(path)) << c.name;
    EXPECT_EQ(Difference(document::ReadPicture(path), c.expected), "") << c.name;
  }
}

TEST_F(PictureFiles, GifWithAndWithoutTransparency) {
  static const unsigned char rgb_gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x03, 0x00, 0x01, 0x00, 0xf1, 0x00, 0x00,
                                          0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x21,
                                          0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x03,
                                          0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x54, 0x00, 0x3b};
  static const unsigned char transparent_gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x01, 0x00, 0xf0,
                                                  0x00, 0x00, 0x10, 0x20, 0x30, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                                  0x01, 0x00, 0x00, 0x01, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x02,
                                                  0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x0a, 0x00, 0x3b};
  WriteBytes("rgb.gif", QByteArray(reinterpret_cast<const char*>(rgb_gif), sizeof rgb_gif));
  WriteBytes("transparent.gif", QByteArray(reinterpret_cast<const char*>(transparent_gif), sizeof transparent_gif));
  EXPECT_EQ(Difference(document::ReadPicture(Path("rgb.gif")),
                       Expected(3, 1, {Bgr(255, 0, 0), Bgr(0, 255, 0), Bgr(0, 0, 255)})),
            "");
  EXPECT_EQ(Difference(document::ReadPicture(Path("transparent.gif")),
                       Expected(2, 1, {Bgr(0x10, 0x20, 0x30), Bgr(255, 255, 255)})),
            "");
}

TEST_F(PictureFiles, JpegKeepsAUniformColourClosely) {
  QImage q(16, 16, QImage::Format_RGB32);
  q.fill(qRgb(120, 130, 140));
  ASSERT_TRUE(q.save(Path("flat.jpg"), "jpg", 100));
  const Image image = document::ReadPicture(Path("flat.jpg"));
  ASSERT_EQ(image.Width(), 16);
  const std::uint8_t* p = image.Row(8) + 8 * 4;
  EXPECT_NEAR(p[2], 120, 2);
  EXPECT_NEAR(p[1], 130, 2);
  EXPECT_NEAR(p[0], 140, 2);
  EXPECT_EQ(p[3], 0xFF);
}

std::uint32_t Crc32(const QByteArray& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : data) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG that announces a size in its header, with a few bytes of pixel data
// that fall far short of it.
QByteArray PngAnnouncing(int width, int height) {
  auto be32 = [](std::uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
    return b;
  };
  auto chunk = [&](const QByteArray& type, const QByteArray& data) {
    const QByteArray body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(Crc32(body));
  };
  const QByteArray header = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                            QByteArray("\x08\x02\x00\x00\x00", 5);
  const QByteArray pixels = qCompress(QByteArray(100, '\0')).mid(4);  // a zlib stream
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", pixels) + chunk("IEND", {});
}

std::string ReadError(const QString& path) {
  try {
    document::ReadPicture(path);
  } catch (const PictureError& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(PictureFiles, BadInputsAreRefusedWithAOneLineMessage) {
  WriteBytes("notes.png", "these are words, not a picture\n");
  WriteBytes("huge.png", PngAnnouncing(16385, 16385));
  WriteBytes("long.png", PngAnnouncing(100000, 3000));
  WriteBytes("truncated.png", PngAnnouncing(64, 64));
  QDir(dir_.path()).mkdir("folder.png");

  EXPECT_EQ(ReadError(Path("missing.png")), "cannot read '" + Path("missing.png").toStdString() + "': no such file");
  EXPECT_EQ(ReadError(Path("folder.png")), "cannot read '" + Path("folder.png").toStdString() + "': it is a folder");
  EXPECT_EQ(ReadError(Path("notes.png")),
            "'" + Path("notes.png").toStdString() + "' is not a picture animefx can read");
  EXPECT_NE(ReadError(Path("huge.png")).find("is too large (16385 x 16385 pixels"), std::string::npos);
  EXPECT_NE(ReadError(Path("long.png")).find("is too large (100000 x 3000 pixels"), std::string::npos);
  EXPECT_NE(ReadError(Path("truncated.png")).find("cannot read"), std::string::npos);
  for (const char* name : {"missing.png", "notes.png", "huge.png", "truncated.png"})
    EXPECT_EQ(ReadError(Path(name)).find('\n'), std::string::npos) << name;
}

TEST_F(PictureFiles, WritingKeepsColoursExactlyInLosslessFormats) {
  const Image image = testing_support::RandomImage(9, 7, 3);
  const Image opaque = testing_support::Opaque(image);
  for (const char* name : {"out.png", "out.bmp", "out.ppm", "OUT.PNG"}) {
    document::WritePicture(image, Path(name));
    EXPECT_EQ(Difference(document::ReadPicture(Path(name)), opaque), "") << name;
  }
}

TEST_F(PictureFiles, AFailedWriteLeavesNothingBehindAndKeepsAnExistingFile) {
  const Image image = testing_support::RandomImage(4, 4, 4);
  EXPECT_THROW(document::WritePicture(image, Path("no/such/folder/out.png")), PictureError);
  EXPECT_THROW(document::WritePicture(image, Path("out.pgm")), PictureError);
  EXPECT_THROW(document::WritePicture(image, Path("out.unknown")), PictureError);
  EXPECT_THROW(document::WritePicture(image, Path("noextension")), PictureError);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});

  // A folder where the file would go is not replaced.
  QDir(dir_.path()).mkdir("taken.png");
  EXPECT_THROW(document::WritePicture(image, Path("taken.png")), PictureError);
  EXPECT_TRUE(QFileInfo(Path("taken.png")).isDir());
}

TEST(ImageFromQImage, FlatteningOntoWhiteAtTheEdgesOfAlpha) {
  for (int c : {0, 100, 255}) {
    QImage q(3, 1, QImage::Format_ARGB32);
    q.setPixel(0, 0, qRgba(c, c, c, 0));
    q.setPixel(1, 0, qRgba(c, c, c, 255));
    q.setPixel(2, 0, qRgba(c, c, c, 128));
    const Image image = document::ImageFromQImage(q);
    EXPECT_EQ(image.Pixel(0, 0), Bgr(255, 255, 255)) << c;
    EXPECT_EQ(image.Pixel(1, 0), Bgr(c, c, c)) << c;
  }
  QImage q(1, 1, QImage::Format_ARGB32);
  q.setPixel(0, 0, qRgba(100, 0, 255, 128));
  EXPECT_EQ(document::ImageFromQImage(q).Pixel(0, 0), Bgr(177, 127, 255));  // (100·128 + 255·127 + 127) / 255 = 177
}

TEST(ImageFromQImage, TheCompositeGoesOutOpaque) {
  Image image(2, 1);
  image.SetPixel(0, 0, 0x00123456u);
  image.SetPixel(1, 0, 0x7F000000u);
  const QImage q = document::QImageFromImage(image);
  EXPECT_EQ(q.format(), QImage::Format_RGB32);
  EXPECT_EQ(q.pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(q.pixel(1, 0), 0xFF000000u);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  document::AllowLargePictures();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
