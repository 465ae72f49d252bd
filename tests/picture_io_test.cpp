/*
 * Exercises reading and writing of pictures on real files in a temporary folder. Most tests write
 * a file, pass it through ReadPicture or WritePicture, and then compare pixels with Difference,
 * where an empty string means equal, or compare the message of the PictureError. Several also list
 * the folder afterwards, so that a temporary file left behind is noticed. The rest check format
 * limits, the figure for available memory against a fake system tree, and the conversions between
 * Image and QImage. main sets up the Qt application and calls AllowLargePictures before the tests
 * run.
 */
#include "document/picture_io.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <chrono>
#include <thread>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "document/picture_error.h"
#include "document/picture_formats.h"
#include "document/system_memory.h"
#include "tests/picture_files_support.h"
#include "tests/test_support.h"

namespace {

using document::PictureError;
using imageops::Image;
using testing_support::Difference;
using testing_support::PngAnnouncing;

// Expected Source pixel: bytes blue, green, red, 0xFF.
std::uint32_t Bgr(int r, int g, int b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// Fills the image row by row, so the list should have w × h entries. In a 2 × 2 image the third
// entry, i = 2, lands at x = 0, y = 1.
Image Expected(int w, int h, std::initializer_list<std::uint32_t> pixels) {
  Image image(w, h);
  int i = 0;
  for (std::uint32_t p : pixels) {
    image.SetPixel(i % w, i / w, p);
    ++i;
  }
  return image;
}

// One channel c with alpha a laid onto white, where adding 127 rounds to the nearest level.
// Flat(0, 128) is (0 + 32385 + 127) / 255 = 127.
int Flat(int c, int a) { return (c * a + 255 * (255 - a) + 127) / 255; }

// Each test gets a fresh folder, so names can be reused between tests and a listing shows only
// what the test itself made.
class PictureFiles : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // A failed ASSERT here returns from this method only; the test is marked as failed but goes on.
  void WriteBytes(const QString& name, const QByteArray& bytes) const {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir dir_;
};

// The suffix of file decides which format the picture is saved in, and make builds it in the pixel
// layout under test, which the saved file is meant to carry.
struct FormatCase {
  const char* name;
  const char* file;
  std::function<QImage()> make;
  Image expected;
};

// Each picture is saved by Qt and read back through ReadPicture. The formats are lossless, so the
// expected pixels are exact.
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
         // Three alphas in one row: partly transparent blends with white, fully transparent gives
         // white whatever its colour, and opaque stays as it is.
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
         // 0x4040 is 0x40 × 257, so it reduces to exactly 0x40 in 8 bits and the expectation does
         // not depend on how the reader rounds. The other 16-bit cases use doubled bytes for the
         // same reason.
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
         // The alpha 0x8080 reduces to 128, so the expected values can come from Flat. Blue is
         // full and therefore stays 255 on white.
         q.setPixelColor(0, 0, QColor::fromRgba64(0x6464, 0, 0xFFFF, 0x8080));
         return q;
       },
       Expected(1, 1, {Bgr(Flat(100, 128), Flat(0, 128), 255)})},
      {"palette PNG", "palette.png",
       [] {
         QImage q(2, 1, QImage::Format_Indexed8);
         q.setColorTable({qRgb(5, 6, 7), qRgb(250, 128, 1)});
         // These are indices into the colour table, stored in reverse order so that a reader which
         // took them for positions would swap the two colours.
         q.scanLine(0)[0] = 1;
         q.scanLine(0)[1] = 0;
         return q;
       },
       Expected(2, 1, {Bgr(250, 128, 1), Bgr(5, 6, 7)})},
      {"palette PNG with a transparent entry", "palette-alpha.png",
       [] {
         QImage q(2, 1, QImage::Format_Indexed8);
         // The transparency sits in the table's first entry and not in the pixels; the reader has
         // to carry it over before flattening onto white.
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
         // For an indexed or 1-bit image setPixel takes an index into the colour table, so 1 is
         // white here.
         q.setPixel(0, 0, 1);
         q.setPixel(1, 0, 0);
         return q;
       },
       Expected(2, 1, {Bgr(255, 255, 255), Bgr(0, 0, 0)})},
      {"BMP", "rgb.bmp",
       [] {
         QImage q(2, 2, QImage::Format_RGB32);
         // Three equal pixels and one other at the bottom right show whether rows come out in the
         // right order, as a BMP usually stores them from the bottom up.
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
  // A fresh QImage is made for each case, and the case's name goes into the messages, since all
  // cases share these two lines.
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
  // The size is passed explicitly because the data contains zero bytes, at which a plain C string
  // would end.
  WriteBytes("rgb.gif", QByteArray(reinterpret_cast<const char*>(rgb_gif), sizeof rgb_gif));
  WriteBytes("transparent.gif", QByteArray(reinterpret_cast<const char*>(transparent_gif), sizeof transparent_gif));
  EXPECT_EQ(Difference(document::ReadPicture(Path("rgb.gif")),
                       Expected(3, 1, {Bgr(255, 0, 0), Bgr(0, 255, 0), Bgr(0, 0, 255)})),
            "");
  // The second pixel is the transparent one and has to come out white, like transparency in the
  // PNG cases.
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
  // The pixel at (8, 8) is four bytes, blue first, so p[2] is red. JPEG is lossy even at quality
  // 100, hence the tolerance of 2 on the colours, while the fourth byte must be exact.
  const std::uint8_t* p = image.Row(8) + 8 * 4;
  EXPECT_NEAR(p[2], 120, 2);
  EXPECT_NEAR(p[1], 130, 2);
  EXPECT_NEAR(p[0], 140, 2);
  EXPECT_EQ(p[3], 0xFF);
}

// Returns the message of a refused picture, or "no error" if it was read. Only PictureError is
// caught, so another kind of exception leaves this function and fails the test.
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
  // The file announces 64 × 64 pixels, which need 64 × (1 + 64 × 3) = 12352 bytes once unpacked,
  // but its data unpacks to 100.
  WriteBytes("truncated.png", PngAnnouncing(64, 64));
  // A folder with a picture's suffix shows that the kind of entry is checked and not the name.
  QDir(dir_.path()).mkdir("folder.png");

  EXPECT_EQ(ReadError(Path("missing.png")),
            "cannot read '" + Path("missing.png").toStdString() + "': No such file or directory");
  EXPECT_EQ(ReadError(Path("folder.png")),
            "cannot read '" + Path("folder.png").toStdString() + "': not a regular file (a folder)");
  EXPECT_EQ(ReadError(Path("notes.png")),
            "'" + Path("notes.png").toStdString() + "' is not a picture animefx can read");
  EXPECT_NE(ReadError(Path("huge.png")).find("is too large (16385 x 16385 pixels"), std::string::npos);
  EXPECT_NE(ReadError(Path("long.png")).find("is too large (100000 x 3000 pixels"), std::string::npos);
  EXPECT_EQ(ReadError(Path("truncated.png")),
            "'" + Path("truncated.png").toStdString() + "' is damaged or incomplete: Unable to read image data");
  // These texts are meant for one line of output, so a line break from the decoder or the system
  // must not slip through.
  for (const char* name : {"missing.png", "notes.png", "huge.png", "truncated.png"})
    EXPECT_EQ(ReadError(Path(name)).find('\n'), std::string::npos) << name;
}

// The random picture may hold any alpha, and a written picture is opaque, so the file is compared
// with the opaque copy. "OUT.PNG" shows that the suffix is matched whatever its case.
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
  // Four reasons to fail: the folder does not exist, PGM would lose the colours, the suffix is
  // unknown, and there is no suffix to choose a format by.
  EXPECT_THROW(document::WritePicture(image, Path("no/such/folder/out.png")), PictureError);
  EXPECT_THROW(document::WritePicture(image, Path("out.pgm")), PictureError);
  EXPECT_THROW(document::WritePicture(image, Path("out.unknown")), PictureError);
  EXPECT_THROW(document::WritePicture(image, Path("noextension")), PictureError);
  // Hidden files are listed too, so a temporary file with a leading dot would be seen.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});

  // A folder where the file would go is not replaced.
  QDir(dir_.path()).mkdir("taken.png");
  // The path ends in a valid suffix, so it is the folder standing there that makes the write fail.
  EXPECT_THROW(document::WritePicture(image, Path("taken.png")), PictureError);
  EXPECT_TRUE(QFileInfo(Path("taken.png")).isDir());
}

// A write through a WriteCancel: not called off, the same file as
// WritePicture's; called off before it starts, or from another thread while
// it encodes, nothing (an existing file as it was) unless Cancel says it
// came too late, and then the whole file.
TEST_F(PictureFiles, AWriteCalledOffLeavesNoFileAndOneNotCalledOffIsTheSame) {
  const Image small = testing_support::RandomImage(37, 23, 5);
  for (const char* suffix : {"png", "bmp", "jpg", "tiff", "webp"}) {
    SCOPED_TRACE(suffix);
    const QString plain = Path(QStringLiteral("plain.") + suffix);
    const QString through = Path(QStringLiteral("through.") + suffix);
    document::WritePicture(small, plain);
    // A new WriteCancel is made for each write, since its state records whether that write was
    // finished or called off.
    document::WriteCancel going_on;
    document::WritePicture(small, document::FilePath::FromText(through), going_on);
    EXPECT_EQ(testing_support::ReadFileBytes(through.toStdString()), testing_support::ReadFileBytes(plain.toStdString()));
    // Cancel reports whether it came in time. After a finished write it has to return false, so
    // that the caller does not take the file for missing.
    EXPECT_FALSE(going_on.Cancel());  // too late: the file is in place

    document::WriteCancel before;
    // Called off before the write starts, it returns true, and the write then throws instead of
    // touching the file from the round before.
    EXPECT_TRUE(before.Cancel());
    EXPECT_THROW(document::WritePicture(small, document::FilePath::FromText(through), before), PictureError);
    EXPECT_EQ(testing_support::ReadFileBytes(through.toStdString()), testing_support::ReadFileBytes(plain.toStdString()));
    // Both files go before the next format. The folder must also be empty for the second half,
    // where the thread takes the first file it sees for the temporary one.
    QFile::remove(plain);
    QFile::remove(through);
  }
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});

  // Random pixels hardly compress, and 2000 × 1500 of them keep the encoder busy long enough for
  // the other thread to step in.
  const Image large = testing_support::RandomImage(2000, 1500, 6);
  const QString path = Path(QStringLiteral("large.png"));
  document::WriteCancel cancel;
  bool in_time = false;
  // The thread polls the folder each millisecond and calls Cancel at the first file. It writes
  // in_time, which the test reads only after join, so the two threads do not touch it at the same
  // moment.
  std::thread caller([&] {
    // Called off once the temporary file is there.
    while (QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    in_time = cancel.Cancel();
  });
  bool threw = false;
  try {
    document::WritePicture(large, document::FilePath::FromText(path), cancel);
  } catch (const PictureError&) {
    threw = true;
  }
  caller.join();
  // Either outcome is allowed, as the timing differs from run to run. What must hold is that the
  // write throws exactly when Cancel said it was in time, and that the folder agrees with that
  // answer.
  EXPECT_EQ(threw, in_time);
  if (in_time) {
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
  } else {
    EXPECT_EQ(Difference(document::ReadPicture(path), testing_support::Opaque(large)), "");
  }
}

// --- Damaged pictures ---------------------------------------------------------

// The seed corpus of the fuzz target holds a small valid picture of every
// format and variant Qt reads here.
std::vector<QString> CorpusPictures() {
  // Takes only the files directly in the corpus folder, so those in its subfolders stay out. The
  // excluded names are skipped because the caller expects each returned picture to read without
  // error.
  std::vector<QString> names;
  for (const QString& name : QDir(QStringLiteral(ANIMEFX_CORPUS)).entryList(QDir::Files))
    if (!name.startsWith(QLatin1String("huge")) && name != QLatin1String("zero.png")) names.push_back(name);
  return names;
}

// Each file is read whole first, so that a refusal of the cut versions can be put down to the cut.
TEST_F(PictureFiles, EveryFormatReadsWholeAndIsRefusedCutShort) {
  const std::vector<QString> names = CorpusPictures();
  // Without a lower bound an empty or misplaced corpus folder would make the loop run zero times
  // and the test pass.
  ASSERT_GE(names.size(), 40u);
  for (const QString& name : names) {
    const QByteArray whole =
        testing_support::ReadFileBytes(QDir(QStringLiteral(ANIMEFX_CORPUS)).filePath(name).toStdString());
    // The copy keeps its name and therefore its suffix, and the cut versions overwrite it in turn.
    WriteBytes(name, whole);
    EXPECT_EQ(ReadError(Path(name)), "no error") << name.toStdString();
    for (int quarter : {1, 2, 3}) {
      // Keeps the first quarter, half or three quarters of the bytes. A 1000-byte file is tried
      // with 250, 500 and 750.
      WriteBytes(name, whole.left(whole.size() * quarter / 4));
      const std::string error = ReadError(Path(name));
      // Both wordings are accepted, since a short piece may no longer be recognised as its format
      // at all.
      EXPECT_TRUE(error.find("is damaged") != std::string::npos || error.find("is not a picture") != std::string::npos)
          << name.toStdString() << " cut to " << quarter << "/4: " << error;
      EXPECT_NE(error.find(Path(name).toStdString()), std::string::npos) << error;
    }
  }
}

// A GIF of 2 × 2 pixels from 4 colours whose image data is the given LZW
// codes, packed as a decoder reads them: 3 bits wide at first, a bit wider
// each time the table reaches a power of two.
QByteArray GifOfCodes(std::initializer_list<int> codes) {
  QByteArray out("GIF89a\x02\x00\x02\x00\x81\x00\x00", 13);
  out += QByteArray("\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff", 12);
  out += QByteArray(",\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02", 11);
  QByteArray data;
  unsigned bits = 0;
  // Codes 0 to 3 are the colours, 4 clears the table and 5 ends the data, so the first free entry
  // is 6 and three bits are enough to start with.
  int held = 0, size = 3, next = 6;
  bool first = true;
  for (int code : codes) {
    // Codes are packed from the lowest bit up: a new code goes above the bits still held, and each
    // full byte is taken off the bottom.
    bits |= static_cast<unsigned>(code) << held;
    held += size;
    while (held >= 8) {
      data += static_cast<char>(bits & 255);
      bits >>= 8;
      held -= 8;
    }
    // The clear code is itself written at the old width; only the codes after it start again at
    // three bits.
    if (code == 4) {
      size = 3, next = 6, first = true;
    } else if (code != 5) {
      // The first code after a clear adds no table entry, each later one adds one. For the codes
      // 4, 0, 1, 2, 3, 5 the counter reaches 8 at the 2, so the 3 and the 5 are written with four
      // bits.
      if (!first && ++next == (1 << size)) ++size;
      first = false;
    }
  }
  // The last byte is padded with zero bits. The six codes of the whole picture take 4 × 3 + 2 × 4
  // = 20 bits, which makes three bytes.
  if (held > 0) data += static_cast<char>(bits & 255);
  // The data goes out as a single block whose length is one byte, so the codes given must fit into
  // 255 bytes.
  out += static_cast<char>(data.size());
  return out + data + QByteArray("\x00;", 2);
}

// The names in a folder as the system keeps them (bytes).
std::vector<std::string> NamesIn(const std::string& folder) {
  // Reads the folder through readdir because a name need not be valid text, and QDir would have to
  // decode it. The order of readdir is arbitrary, hence the sort. A folder that cannot be opened
  // gives an empty list.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(d))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each case damages a good file in one place and looks for the part of the message that names this
// damage, so a general "is damaged" is not enough.
TEST_F(PictureFiles, StructureChecksSayWhatIsMissing) {
  const QDir corpus(QStringLiteral(ANIMEFX_CORPUS));
  auto seed = [&](const char* name) { return testing_support::ReadFileBytes(corpus.filePath(name).toStdString()); };
  struct Case {
    const char* file;
    QByteArray bytes;
    const char* error;  // a part of the message, or "no error"
  };
  const QByteArray bmp = seed("rgb.bmp"), rle = seed("rle8.bmp"), gif = seed("rgb.gif"), tga = seed("rgb.tga");
  const QByteArray xbm = seed("mono.xbm");
  QImage square(16, 16, QImage::Format_RGB32);
  square.fill(qRgb(10, 120, 200));
  ASSERT_TRUE(square.save(Path("whole.icns"), "icns"));
  const QByteArray icns = testing_support::ReadFileBytes(Path("whole.icns").toStdString());
  // The edits below rely on this layout: after the 8-byte file header comes the table of contents
  // with its own 8-byte header, then the first entry's type at offset 16 and its length at 20.
  ASSERT_EQ(icns.mid(8, 4), "TOC ");
  QByteArray lying = icns;  // the first icon its table lists, 4 GB long
  // The length is big-endian. This value is just under 4 GB, so a reader that adds it to an offset
  // in 32 bits would wrap round instead of seeing that it passes the end.
  lying.replace(20, 4, QByteArray("\xff\xff\xff\xf0", 4));
  QByteArray short_entry = icns;  // 1 byte long, less than its header
  short_entry.replace(20, 4, QByteArray("\x00\x00\x00\x01", 4));
  // In corrupt.gif the code 6 follows the clear at once, when the table has no such entry. cut.tga
  // keeps 60 bytes, which leaves 42 of pixel data after the 18-byte header, and the file's last 26
  // bytes, which must not count as pixels.
  const Case cases[] = {
      {"whole.gif", GifOfCodes({4, 0, 1, 2, 3, 5}), "no error"},
      {"short.gif", GifOfCodes({4, 0, 5}), "is damaged: its pixel data ends early (1 of 4 pixels)"},
      {"corrupt.gif", GifOfCodes({4, 6, 0, 5}), "is damaged: its compressed data is corrupt"},
      {"cut.gif", gif.left(gif.size() - 4), "is damaged: the file ends before its picture does"},
      {"cut.bmp", bmp.left(bmp.size() - 10), "is damaged: the file ends before its pixel data does (110 of 120 bytes)"},
      {"rle.bmp", rle.left(rle.size() - 6), "is damaged: the file ends before its run-length pixel data does"},
      {"cut.tga", tga.left(60) + tga.right(26),
       "is damaged: the file ends before its pixel data does (42 of 105 bytes)"},
      {"cut.xbm", xbm.left(xbm.lastIndexOf('}')), "is damaged: the file ends before its data does"},
      {"copy.icns", icns, "no error"},
      {"lying.icns", lying, "is damaged: its table of contents lists an icon that ends beyond the file"},
      {"short.icns", short_entry, "is damaged: its table of contents lists an icon shorter than its own header"},
  };
  for (const Case& c : cases) {
    WriteBytes(c.file, c.bytes);
    // Finds the expected part anywhere in the message, because the full text begins with the
    // file's path.
    EXPECT_NE(ReadError(Path(c.file)).find(c.error), std::string::npos) << c.file << ": " << ReadError(Path(c.file));
  }
  // Checks the pixels as well, which also shows that GifOfCodes packs its codes the way a real
  // decoder unpacks them.
  EXPECT_EQ(Difference(document::ReadPicture(Path("whole.gif")),
                       Expected(2, 2, {Bgr(0, 0, 0), Bgr(255, 0, 0), Bgr(0, 255, 0), Bgr(0, 0, 255)})),
            "");
}

TEST_F(PictureFiles, ADecoderThatWarnsHasGuessedAndThePictureIsRefused) {
  // Random pixels make a JPEG whose compressed data is far larger than its headers, so a cut at
  // nine tenths falls inside the pixel data.
  ASSERT_TRUE(document::QImageFromImage(testing_support::RandomImage(64, 64, 9)).save(Path("whole.jpg"), "jpg"));
  const QByteArray jpeg = testing_support::ReadFileBytes(Path("whole.jpg").toStdString());
  // Cut inside its pixel data, libjpeg fills the rest in and warns.
  WriteBytes("cut.jpg", jpeg.left(jpeg.size() * 9 / 10));
  EXPECT_EQ(ReadError(Path("whole.jpg")), "no error");
  EXPECT_EQ(ReadError(Path("cut.jpg")),
            "'" + Path("cut.jpg").toStdString() + "' is damaged: Corrupt JPEG data: premature end of data segment");

  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(qRgb(10, 120, 200));
  // A note below a warning (libpng's for a text chunk with a wrong checksum)
  // leaves the picture whole.
  ASSERT_TRUE(picture.save(Path("whole.png"), "png"));
  QByteArray png = testing_support::ReadFileBytes(Path("whole.png").toStdString());
  // A text chunk of 5 data bytes whose checksum is set to zero: 4 bytes of length, 4 of type, 5 of
  // data and 4 of checksum make the 17.
  const QByteArray text("\x00\x00\x00\x05tEXtA\x00xyz\x00\x00\x00\x00", 17);
  png.insert(33, text);  // after the signature and the header chunk
  WriteBytes("note.png", png);
  EXPECT_EQ(ReadError(Path("note.png")), "no error");
}

TEST_F(PictureFiles, SizesBeyondTheLayerSetAreRefusedBeforeDecoding) {
  const QDir corpus(QStringLiteral(ANIMEFX_CORPUS));
  struct Case {
    const char* seed;
    int width, height;
  };
  // Each file holds next to no pixel data: only a check before decoding can
  // name its size.
  const Case cases[] = {
      {"huge-16385.png", 16385, 16385},
      {"huge.gif", 65535, 65535},  // a 1 × 1 frame on a huge logical screen
      {"huge.jpg", 65500, 65500},
      {"huge.svg", 1000000000, 1000000000},
      {"regressions/mng-image-header-beyond-any-size.mng", 249, 2147483647},
  };
  // The files are read where they lie in the corpus; nothing is copied into the temporary folder.
  for (const Case& c : cases) {
    const QString path = corpus.filePath(QString::fromLatin1(c.seed));
    try {
      document::ReadPicture(path);
      // Reached only if ReadPicture returned, which is a failure in itself.
      ADD_FAILURE() << c.seed << " was read";
    } catch (const document::PictureTooLarge& e) {
      // PictureTooLarge is caught ahead of PictureError so that its width and height can be
      // compared. Any other PictureError means the file was refused for a different reason and
      // fails the test.
      EXPECT_EQ(e.Width(), c.width) << c.seed;
      EXPECT_EQ(e.Height(), c.height) << c.seed;
    } catch (const PictureError& e) {
      ADD_FAILURE() << c.seed << ": " << e.what();
    }
  }
}

// --- Files --------------------------------------------------------------------

TEST_F(PictureFiles, OnlyRegularFilesAreReadAndNothingBlocks) {
  const std::string dir = dir_.path().toStdString();
  // Opening a FIFO to read blocks until somebody opens it for writing. Nobody does here, so a
  // reader that opened it in the ordinary way would hang the test.
  ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir + "/socket.png";
  // A socket address has room for only a short path, about a hundred bytes. The test stops here if
  // the temporary folder's path is too long, before strcpy copies it.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // Binding is what creates the socket's entry in the folder; no one needs to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  document::WritePicture(testing_support::RandomImage(3, 2, 1), Path("real.png"));
  // The target is relative and is looked up from the link's own folder, so the link works wherever
  // the temporary folder lies.
  ASSERT_EQ(::symlink("real.png", (dir + "/link.png").c_str()), 0);
  struct Case {
    QString path;
    std::string reason;
  };
  // An empty name gives the temporary folder itself. In the last case a regular file stands where
  // a folder is needed, which the system reports differently from a missing one.
  const Case cases[] = {
      {Path("fifo.png"), "not a regular file (a FIFO)"},
      {Path("socket.png"), "not a regular file (a socket)"},
      {QStringLiteral("/dev/zero"), "not a regular file (a character device)"},
      {Path(""), "not a regular file (a folder)"},
      {Path("missing/x.png"), "No such file or directory"},
      {Path("real.png/x.png"), "Not a directory"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadError(c.path), "cannot read '" + c.path.toStdString() + "': " + c.reason) << c.path.toStdString();
  // A link to a regular file is followed, unlike the entries above, which are refused for what
  // they are.
  EXPECT_EQ(ReadError(Path("link.png")), "no error");
  ::close(sock);
}

TEST_F(PictureFiles, OnlyRegularFilesAreReplaced) {
  const std::string dir = dir_.path().toStdString();
  const Image image = testing_support::Opaque(testing_support::RandomImage(5, 4, 2));
  ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0644), 0);
  QDir(dir_.path()).mkdir(QStringLiteral("folder.png"));
  // A link to a device must neither be written through nor be replaced by a file.
  ASSERT_EQ(::symlink("/dev/null", (dir + "/null.png").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere/x.png", (dir + "/dangling.png").c_str()), 0);
  struct Case {
    const char* name;
    std::string reason;
  };
  const Case cases[] = {
      {"fifo.png", "not a regular file (a FIFO)"},
      {"folder.png", "not a regular file (a folder)"},
      {"null.png", "not a regular file (a character device)"},
      {"dangling.png", "it is a symbolic link to a file that does not exist"},
  };
  for (const Case& c : cases) {
    // Describe uses lstat and so looks at the link itself. A link that had been swapped for a
    // regular file would read differently afterwards even if its name is unchanged.
    const std::string before = testing_support::Describe(dir + "/" + c.name);
    try {
      document::WritePicture(image, Path(c.name));
      ADD_FAILURE() << c.name << " was replaced";
    } catch (const PictureError& e) {
      EXPECT_EQ(e.what(), "cannot write '" + Path(c.name).toStdString() + "': " + c.reason);
    }
    EXPECT_EQ(testing_support::Describe(dir + "/" + c.name), before) << c.name;
  }

  // A link to a regular file: the file it names takes the picture, and both
  // it and the link stay what they were.
  testing_support::WriteFileBytes(dir + "/target.png", "old");
  ::chmod((dir + "/target.png").c_str(), 0640);
  // The write has to go to the file the link names. Renaming a new file over link.png would leave
  // target.png with its old content and turn the link into a file.
  ASSERT_EQ(::symlink("target.png", (dir + "/link.png").c_str()), 0);
  document::WritePicture(image, Path("link.png"));
  EXPECT_EQ(testing_support::Describe(dir + "/link.png"), "link to target.png");
  EXPECT_EQ(Difference(document::ReadPicture(Path("target.png")), image), "");
  struct stat st;
  ASSERT_EQ(::stat((dir + "/target.png").c_str(), &st), 0);
  // The mode was set to 0640 above, which the default mode of a new file would hardly match.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // QDir::System is needed for the list to include the FIFO and the dangling link. Together with
  // Hidden it shows any leftover of the refused writes too.
  QStringList left = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  left.sort();
  EXPECT_EQ(left, QStringList({"dangling.png", "fifo.png", "folder.png", "link.png", "null.png", "target.png"}));
}

TEST_F(PictureFiles, AFailedWriteSaysWhyAndRemovesItsTemporaryFile) {
  const std::string dir = dir_.path().toStdString();
  testing_support::WriteFileBytes(dir + "/kept.png", "precious");
  // A file size limit makes the write fail part way, as a full disk does.
  rlimit previous;
  // The limit applies to the whole process, so the old one is kept and put back before any check
  // runs.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write call fails with "File too large" instead.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = previous;
  // Only the soft limit is lowered, as an ordinary process could not raise the hard one again. 64
  // × 64 random pixels have 12288 bytes of colour, which do not compress to 2000.
  limit.rlim_cur = 2000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string error = "no error";
  try {
    document::WritePicture(testing_support::RandomImage(64, 64, 3), Path("kept.png"));
  } catch (const PictureError& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &previous);
  // Restored after the limit, once nothing can go over it any more. The checks come later so that
  // a failing one cannot leave the process limited.
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(error, "cannot write '" + Path("kept.png").toStdString() + "': File too large");
  // The old content shows that the new picture was not written straight into the existing file.
  EXPECT_EQ(testing_support::ReadFileBytes(dir + "/kept.png"), QByteArray("precious"));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.png"});

  // A picture larger than its format holds is refused before any file is made.
  try {
    // The width of 300 passes the icon format's 256 pixels a side, which is known before any
    // encoding.
    document::WritePicture(testing_support::RandomImage(300, 20, 4), Path("big.ico"));
    ADD_FAILURE() << "a 300-pixel icon was written";
  } catch (const PictureError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write '" + Path("big.ico").toStdString() +
                                         "': the picture is 300 x 20 pixels; ICO holds at most 256 pixels a side");
  }
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.png"});
}

// A replaced file keeps its mode, owner and group (owner and group where the
// process may set them: any as root, else a group of the user's); a name with
// several hard links is replaced as one of them, the others keep the old
// content.
TEST_F(PictureFiles, AReplacedFileKeepsItsModeOwnerAndGroupAndItsOtherLinksTheOldContent) {
  const std::string dir = dir_.path().toStdString();
  const Image image = testing_support::Opaque(testing_support::RandomImage(5, 4, 9));
  // Only root may give a file away, so the owner and group in the table are applied only then;
  // otherwise the files belong to the user who runs the test.
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;  // as root; a user keeps its own
    gid_t group;
  };
  // The read-only case matters because opening that file for writing would fail for an ordinary
  // user, whereas replacing it needs only the right to write in its folder.
  const Case cases[] = {
      {"private.png", 0600, 4321, 4322},
      {"shared.png", 0664, 0, 4323},
      {"readonly.png", 0444, 4324, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    testing_support::WriteFileBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    }
    struct stat before;
    // The owner and group expected later are taken from the file and not from the table, so the
    // same check serves root and an ordinary user.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    document::WritePicture(image, Path(QString::fromLatin1(c.name)));
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
    EXPECT_EQ(after.st_gid, before.st_gid) << c.name;
    EXPECT_EQ(Difference(document::ReadPicture(Path(QString::fromLatin1(c.name))), image), "") << c.name;
  }
  // Hard links are broken: the name written takes the picture, the other
  // name keeps the file it had.
  testing_support::WriteFileBytes(dir + "/first.png", "old");
  // Both names now stand for one file. If the write went into it in place, second.png would change
  // as well.
  ASSERT_EQ(::link((dir + "/first.png").c_str(), (dir + "/second.png").c_str()), 0);
  document::WritePicture(image, Path(QStringLiteral("first.png")));
  EXPECT_EQ(Difference(document::ReadPicture(Path(QStringLiteral("first.png"))), image), "");
  EXPECT_EQ(testing_support::ReadFileBytes(dir + "/second.png"), QByteArray("old"));
}

// Targets whose temporary name would be too long beside them: a name of
// NAME_MAX bytes, and a path a few bytes short of PATH_MAX (made folder by
// folder, each name long), where a temporary name longer than the target's
// would pass the limit. Each is written, and nothing else is left.
TEST_F(PictureFiles, ATargetWhoseTemporaryNameWouldBeTooLongIsWrittenAll) {
  const std::string dir = dir_.path().toStdString();
  const Image image = testing_support::Opaque(testing_support::RandomImage(3, 3, 2));
  // Folders of long names, down to where a 100-byte name makes a path of
  // PATH_MAX - 4 bytes.
  const std::string long_name = std::string(96, 'p') + ".png";
  // The limit less 4 spare bytes, one slash and the 100-byte name. With a PATH_MAX of 4096 the
  // folder's path is 3991 bytes long.
  const std::size_t deep_size = PATH_MAX - 4 - 1 - long_name.size();
  std::string deep = dir;
  while (deep.size() < deep_size) {
    // A folder name is at most 250 bytes, which keeps it below NAME_MAX, and the 1 taken off is
    // for the slash. The last folder is cut to what remains, so the path ends at exactly the size
    // wanted.
    const std::size_t length = std::min<std::size_t>(250, deep_size - deep.size() - 1);
    deep += '/';
    deep.append(length, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << std::strerror(errno);
  }
  ASSERT_EQ(deep.size(), deep_size);
  // The last folder's name is usually shorter than 250 letters; it is kept so that the listing
  // below can leave it out.
  const std::string last_folder = deep.substr(deep.rfind('/') + 1);
  struct Case {
    std::string folder;
    std::string name;
  };
  // The first name has exactly NAME_MAX bytes, so any suffix added to it fails. The second path
  // has 4 bytes to spare below PATH_MAX. The third has a short name in the same deep folder, where
  // a temporary name longer than the target's could also pass the limit.
  const Case cases[] = {
      {dir, std::string(NAME_MAX - 4, 'n') + ".png"},
      {deep, long_name},
      {deep, "a.png"},
  };
  for (const Case& c : cases) {
    const std::string path = c.folder + "/" + c.name;
    ASSERT_LT(path.size(), static_cast<std::size_t>(PATH_MAX)) << path.size();
    const auto name = document::FilePath::FromBytes(QByteArray::fromStdString(path));
    std::string error = "no error";
    try {
      // The first write creates the file and the second replaces it, as the two may take different
      // ways to the name.
      document::WritePicture(image, name);
      document::WritePicture(image, name);  // and once more over the file
    } catch (const PictureError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "no error") << path.size() << " bytes";
    EXPECT_EQ(Difference(document::ReadPicture(name), image), "") << path.size() << " bytes";
    // In the first case the temporary folder also holds the top of the deep path. That folder is
    // taken out of the list, so what is left must be the picture alone.
    std::vector<std::string> left = NamesIn(c.folder);
    for (const std::string& folder : {std::string(250, 'd'), last_folder})
      left.erase(std::remove(left.begin(), left.end(), folder), left.end());
    EXPECT_EQ(left, std::vector<std::string>{c.name}) << path.size() << " bytes";
    ::unlink(path.c_str());
  }
}

TEST_F(PictureFiles, NamesThatAreNotUtf8AreUsedAsTheyAre) {
  const std::string dir = dir_.path().toStdString();
  const Image image = testing_support::Opaque(testing_support::RandomImage(4, 3, 5));
  // The bytes 0xFF and 0xFE do not occur in UTF-8. Turning such a name into a QString and back
  // would change it, so the path is passed as bytes throughout.
  const auto name = document::FilePath::FromBytes(QByteArray::fromStdString(dir + "/out\xff\xfe.png"));
  document::WritePicture(image, name);
  EXPECT_EQ(Difference(document::ReadPicture(name), image), "");
  // Compares the name as the folder holds it, which shows that the write did not create a file
  // under a converted name.
  EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"out\xff\xfe.png"});
  ::unlink((dir + "/out\xff\xfe.png").c_str());  // a name QTemporaryDir cannot spell
}

TEST(DisplayName, EscapesWhatIsNoTextAndNothingElse) {
  struct Case {
    QByteArray bytes;
    std::string shown;
  };
  // Bytes that are not valid UTF-8 are escaped one by one, and an ordinary character after them
  // stays, as the bracket after 0xC3 does. Control characters are escaped although they are valid
  // text, since they could steer a terminal.
  const Case cases[] = {
      {"plain.png", "plain.png"},
      {"\xe7\x94\xbb\xe5\x83\x8f.png", "\xe7\x94\xbb\xe5\x83\x8f.png"},  // 画像.png
      {"out\xff.png", "out\\xff.png"},
      {"\xc3(", "\\xc3("},                  // a sequence cut short
      {"\xc0\xaf", "\\xc0\\xaf"},           // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"tab\there", "tab\\x09here"},
      {"\x1b[31mred", "\\x1b[31mred"},  // a terminal escape
      {"\xc2\x9b", "\\xc2\\x9b"},       // a C1 control
  };
  for (const Case& c : cases) EXPECT_EQ(document::DisplayName(c.bytes), c.shown) << c.shown;
}

// --- Formats ------------------------------------------------------------------

// Every format animefx declares it reads and writes has its reader and writer
// on this machine; a missing one names the package that brings it.
TEST(PictureFormatSet, EveryFormatAnimefxTakesHasItsPluginHere) {
  // An empty string means that nothing is missing; otherwise the failure prints the names of the
  // formats and packages.
  EXPECT_EQ(document::MissingFormats(), "")
      << "Qt has no reader or writer here for these formats; scripts/install-deps.sh installs the packages";
  // The set itself: the common formats, each named once.
  std::set<std::string> names;
  for (const document::ReadFormat& format : document::ReadFormats()) {
    // insert returns false in second when the name is already there, so a format listed twice
    // fails here.
    EXPECT_TRUE(names.insert(format.name).second) << format.name;
    EXPECT_TRUE(std::string(format.mime_type).starts_with("image/")) << format.mime_type;
  }
  for (const char* name : {"png", "jpg", "jpeg", "bmp", "gif", "webp", "tif", "svg", "svgz"})
    EXPECT_TRUE(names.count(name)) << name;
  // Every colour format that is written is read back.
  for (const QByteArray& name : document::ColourWriteFormatNames())
    EXPECT_TRUE(document::FindReadFormat(name)) << name.toStdString();
}

TEST(WriteFormats, WhatEachFormatHolds) {
  struct Case {
    const char* format;
    int width, height;
    const char* problem;  // empty when it fits
  };
  // The cases sit at the limits: the last size that fits and the first that does not. For ICNS 48
  // is no power of two, 64 × 32 is no square, and 2048 is a power of two but above 1024.
  const Case cases[] = {
      {"png", 16384, 16384, ""},
      {"jpg", 65500, 1, ""},
      {"jpeg", 1, 65501, "JPEG holds at most 65500 pixels a side"},
      {"webp", 16383, 16383, ""},
      {"webp", 16384, 1, "WebP holds at most 16383 pixels a side"},
      {"ico", 256, 256, ""},
      {"ico", 257, 1, "ICO holds at most 256 pixels a side"},
      {"cur", 1, 300, "CUR holds at most 256 pixels a side"},
      {"icns", 64, 64, ""},
      {"icns", 48, 48, "ICNS holds only squares whose side is a power of two up to 1024 pixels"},
      {"icns", 64, 32, "ICNS holds only squares whose side is a power of two up to 1024 pixels"},
      {"icns", 2048, 2048, "ICNS holds only squares whose side is a power of two up to 1024 pixels"},
      {"bmp", 1 << 20, 256, ""},
  };
  for (const Case& c : cases) {
    const document::WriteFormat* format = document::FindWriteFormat(c.format);
    // Stops here when the format is unknown, since the next line uses what the pointer names.
    ASSERT_NE(format, nullptr) << c.format;
    EXPECT_EQ(document::CapacityProblem(*format, c.width, c.height), c.problem)
        << c.format << " " << c.width << " x " << c.height;
  }
  // An empty answer means the format can be written, and capitals make no difference. GIF is
  // refused for writing although it can be read.
  EXPECT_EQ(document::FormatRefusal("PNG"), "");
  EXPECT_EQ(document::FormatRefusal("pgm"), "PGM keeps only grey levels, not the colours");
  EXPECT_EQ(document::FormatRefusal("wbmp"), "WBMP keeps only black and white, not the colours");
  EXPECT_EQ(document::FormatRefusal("gif"), "animefx cannot write 'gif' pictures");
}

// The largest pictures the table admits come back from Qt's writers at
// their size, and the next larger would not.
TEST(WriteFormats, TheLimitsAreWhereQtsWritersStop) {
  struct Case {
    const char* format;
    int width, height;
  };
  const Case cases[] = {
      {"ico", 256, 256}, {"cur", 256, 3}, {"webp", 16383, 2}, {"jpg", 65500, 2}, {"icns", 1024, 1024}};
  for (const Case& c : cases) {
    const document::WriteFormat& format = *document::FindWriteFormat(c.format);
    // A single colour keeps the files small even at the largest sizes, and only the size is
    // compared afterwards.
    const Image image = testing_support::Opaque(testing_support::FilledImage(c.width, c.height, 0xFF336699u));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EncodePicture returns an empty string on success and otherwise the reason.
    ASSERT_EQ(document::EncodePicture(image, format, buffer), "") << c.format;
    EXPECT_EQ(QImage::fromData(bytes).size(), QSize(c.width, c.height)) << c.format;

    // One column more than the limit. A format that takes only squares gets one more row as well,
    // so 1024 × 1024 becomes 1025 × 1025 and is not refused merely for its shape.
    QImage larger(c.width + 1, c.height + (format.square_power_of_two ? 1 : 0), QImage::Format_RGB32);
    larger.fill(0xFF336699u);
    QByteArray over;
    QBuffer over_buffer(&over);
    over_buffer.open(QIODevice::WriteOnly);
    // Uses Qt's writer directly, because EncodePicture's own checks could refuse the picture first
    // and the test would say nothing about the writer.
    QImageWriter writer(&over_buffer, c.format);
    const bool written = writer.write(larger);
    // The writer may refuse the larger picture, or report success and produce something of another
    // size. Only a picture that comes back whole shows that the table's limit is too low.
    EXPECT_TRUE(!written || QImage::fromData(over).size() != larger.size()) << c.format << " holds more";
  }
}

TEST(AvailableMemory, IsWhatTheSystemReports) {
  const std::uint64_t available = document::AvailableMemory();
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t total_kib = 0;
  // MemTotal is the first line of the file, and the next check confirms that. Its figure is in
  // units of 1024 bytes, hence the factor below.
  meminfo >> key >> total_kib;
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_GT(available, 0u);
  // The total is an upper bound; no closer figure can be expected, as the available memory changes
  // from moment to moment.
  EXPECT_LE(available, total_kib * 1024);
}

// The figures read from a fake proc and cgroup tree: MemAvailable, less what
// a control group (v2 or v1, its own limit or one above it) or the address
// space limit leaves.
TEST(AvailableMemory, TheLeastOfMemAvailableTheControlGroupsAndTheAddressSpaceLimit) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kNone = UINT64_MAX;
  struct Case {
    const char* name;
    const char* cgroup;                                      // proc/self/cgroup
    std::vector<std::pair<std::string, std::uint64_t>> files;  // under the cgroup root, in MiB
    std::uint64_t address_space_limit;                       // in MiB, or kNone
    std::uint64_t expected;                                  // in MiB
  };
  // This is the largest signed 64-bit number rounded down to a multiple of 4096. Read as a plain
  // number it is a limit so high that MemAvailable stays the least.
  const std::string v1_none = "9223372036854771712";  // v1's "no limit"
  // Each limit leaves itself less what is used, and the least of all counts. In "v2 limit above"
  // the group b leaves 990 and its parent a leaves 200 - 150 = 50, so 50 is expected. Use beyond a
  // limit gives 0 and must not wrap to a huge number.
  const Case cases[] = {
      {"no control group", "", {}, kNone, 8000},
      {"v2 group without a limit", "0::/user.slice/app\n", {{"user.slice/app/memory.current", 100}}, kNone, 8000},
      {"v2 limit", "0::/app\n", {{"app/memory.max", 400}, {"app/memory.current", 100}}, kNone, 300},
      {"v2 limit above", "0::/a/b\n",
       {{"a/memory.max", 200}, {"a/memory.current", 150}, {"a/b/memory.max", 1000}, {"a/b/memory.current", 10}},
       kNone, 50},
      {"v2 group used beyond its limit", "0::/app\n", {{"app/memory.max", 100}, {"app/memory.current", 120}}, kNone, 0},
      {"v1 limit", "12:memory:/user.slice\n1:name=systemd:/user.slice\n",
       {{"memory/user.slice/memory.limit_in_bytes", 400}, {"memory/user.slice/memory.usage_in_bytes", 0}}, kNone,
       400},
      {"v1 limit with another controller", "4:cpuacct,memory:/job\n",
       {{"memory/job/memory.limit_in_bytes", 400}, {"memory/job/memory.usage_in_bytes", 150}}, kNone, 250},
      {"v1 container, its group mounted as the root", "9:memory:/docker/abc\n",
       {{"memory/memory.limit_in_bytes", 600}, {"memory/memory.usage_in_bytes", 100}}, kNone, 500},
      {"v1 without a limit", "9:memory:/\n", {{"memory/memory.limit_in_bytes", kNone}}, kNone, 8000},
      {"address space limit", "", {}, 1000, 1000 - 300},
      {"address space limit below what is mapped", "", {}, 200, 0},
  };
  // Each case has a tree of its own, so the files of one group do not turn up in the next.
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    // Creates the folders above a file first, because the group's path differs from case to case.
    auto put = [&](const std::string& path, const std::string& text) {
      QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
      ASSERT_TRUE(testing_support::WriteFileBytes(path, QByteArray::fromStdString(text)));
    };
    // MemFree is far below MemAvailable, so taking the wrong line gives a wrong result. The figure
    // 8000 × 1024 kB is 8000 MiB.
    put(root + "/proc/meminfo", "MemTotal:       16000000 kB\nMemFree:         100 kB\nMemAvailable:   " +
                                    std::to_string(8000 * 1024) + " kB\n");
    put(root + "/proc/self/cgroup", c.cgroup);
    // VmSize, 300 MiB, is what the address space limit is reduced by: 1000 - 300 leaves 700.
    // VmPeak stands before it with another number, so the two cannot be mistaken for each other.
    put(root + "/proc/self/status", "Name:\tanimefx\nVmPeak:\t 999999 kB\nVmSize:\t  " +
                                        std::to_string(300 * 1024) + " kB\n");
    for (const auto& [file, mib] : c.files)
      put(root + "/cgroup/" + file, mib == kNone ? v1_none + "\n" : std::to_string(mib * kMiB) + "\n");
    document::MemorySources sources;
    sources.proc = root + "/proc";
    sources.cgroup = root + "/cgroup";
    // The marker for "no limit" is passed on as it is, since multiplying it by a MiB would
    // overflow.
    sources.address_space_limit = c.address_space_limit == kNone ? kNone : c.address_space_limit * kMiB;
    EXPECT_EQ(document::AvailableMemory(sources), c.expected * kMiB) << c.name;
  }
}

TEST(ImageFromQImage, FlatteningOntoWhiteAtTheEdgesOfAlpha) {
  for (int c : {0, 100, 255}) {
    QImage q(3, 1, QImage::Format_ARGB32);
    // With an alpha of 0 the result has to be pure white and with 255 the colour unchanged,
    // whatever the colour; a rounding error at either end would show here.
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
  // The alphas 0 and 0x7F are both expected to become 0xFF with the colour bits untouched. On the
  // way out nothing is laid onto white, unlike in ImageFromQImage.
  image.SetPixel(0, 0, 0x00123456u);
  image.SetPixel(1, 0, 0x7F000000u);
  const QImage q = document::QImageFromImage(image);
  EXPECT_EQ(q.format(), QImage::Format_RGB32);
  EXPECT_EQ(q.pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(q.pixel(1, 0), 0xFF000000u);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt looks for its image format plugins with the help of the application object, so it has to
  // exist before the first picture is read or written.
  QCoreApplication app(argc, argv);
  // Called before the tests run, since the size tests read and write pictures of many million
  // pixels.
  document::AllowLargePictures();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
