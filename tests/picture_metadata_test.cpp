// What a picture file carries besides its pixels: a camera's metadata kept
// from input to output by the command line and by the window's save, the
// notice for files of several frames, and metadata that is damaged.
//
// The camera file is made here: a JPEG written by Qt, with EXIF (Make,
// Model, DateTimeOriginal, Artist, Orientation 6 and a thumbnail), an XMP
// and an IPTC field and a colour profile that is not sRGB added with Exiv2.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "cli/render_command.h"
#include "document/picture_io.h"
#include "document/picture_metadata.h"
#include "tests/window_support.h"
#include "window/file_actions.h"
#include "window/status_line.h"

namespace {

using namespace window_testing;

// The fields the camera file carries, by Exiv2 key, and their values.
const std::map<std::string, std::string> kExifFields = {
    {"Exif.Image.Make", "AnimeCam"},
    {"Exif.Image.Model", "AC-1 Mark II"},
    {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"},
    {"Exif.Image.Artist", "Hana Sato"},
};
// Held apart from the EXIF fields because Exiv2 keeps XMP in a container of its own: CameraJpeg
// and MetadataIn go through each map with the key type that fits it.
const std::map<std::string, std::string> kXmpFields = {{"Xmp.photoshop.City", "Kyoto"}};
// A map of its own because not every output holds IPTC. ExpectedFields leaves these keys out for
// the formats whose holds_iptc is false.
const std::map<std::string, std::string> kIptcFields = {{"Iptc.Application2.Headline", "Evening street"}};

// Encodes in memory, so that the bytes can be altered before a test writes them to disk. A failed
// save is reported with EXPECT, since ASSERT cannot be used in a function that returns a value;
// the test then goes on with whatever bytes there are.
QByteArray Encoded(const QImage& picture, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, format));
  return bytes;
}

// Takes the profile over and closes it, so the caller must not use the handle afterwards.
// LittleCMS is asked twice: with a null buffer it gives the size alone, and the second call fills
// an array of just that size.
QByteArray Profile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile with sRGB's primaries and a plain gamma of 1.8: a profile
// of the camera's own, never to be copied.
QByteArray CameraProfile() {
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  // One curve serves red, green and blue, so the three entries point at the same object and it is
  // freed once, not three times. The profile keeps its own copy, which is why the curve can go
  // before Profile writes the profile out.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return Profile(profile);
}

// The description a profile gives itself; empty when it is no profile.
std::string Description(const QByteArray& icc) {
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
  if (!profile) return {};
  // Zeroed first, so that a profile which opens but yields no description gives an empty string
  // rather than stray bytes.
  char text[256] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
  cmsCloseProfile(profile);
  return text;
}

// What LittleCMS's own sRGB profile calls itself.
std::string SrgbDescription() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  char text[256] = {};
  cmsGetProfileInfoASCII(srgb, cmsInfoDescription, "en", "US", text, sizeof text);
  cmsCloseProfile(srgb);
  return text;
}

// A 64 × 48 picture, red on its left half and blue on its right, stored
// as a camera stores a portrait: Orientation 6 turns it into 48 × 64 with
// the red half on top.
QImage Landscape() {
  // The two colours lie far apart in red and blue, so that JPEG's losses and a rendering effect
  // leave no doubt which half is which. The tests compare the two channels of a pixel and never
  // ask for exact values.
  QImage picture(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) picture.setPixel(x, y, x < 32 ? qRgb(220, 30, 30) : qRgb(30, 30, 220));
  return picture;
}

// Builds the camera file without touching the disk: Qt encodes the pixels, Exiv2 opens those bytes
// as an image in memory, the metadata is set on it and written, and the finished file is read back
// from the image's own storage.
QByteArray CameraJpeg() {
  const QByteArray plain = Encoded(Landscape(), "JPEG");
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(plain.constData()),
                                         static_cast<long>(plain.size()));
  image->readMetadata();
  Exiv2::ExifData exif;
  for (const auto& [key, value] : kExifFields) exif[key] = value;
  // The casts choose the type the tag is stored with, since Exiv2 takes it from the C++ type
  // assigned: 16 bits for the orientation, 32 bits for the two dimensions. The dimensions are
  // those of the stored pixels, 64 × 48, before any turning.
  exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
  exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(64);
  exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(48);
  const QByteArray thumbnail = Encoded(Landscape().scaled(16, 12), "JPEG");
  // ExifThumb writes into exif itself, so this has to come before setExifData below, which hands
  // the image a copy; a thumbnail added later would not reach the file.
  Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()),
                                          static_cast<long>(thumbnail.size()));
  Exiv2::XmpData xmp;
  for (const auto& [key, value] : kXmpFields) xmp[key] = value;
  Exiv2::IptcData iptc;
  for (const auto& [key, value] : kIptcFields) iptc[key] = value;
  image->setExifData(exif);
  image->setXmpData(xmp);
  image->setIptcData(iptc);
  const QByteArray camera_profile = CameraProfile();
  Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(camera_profile.constData()),
                         static_cast<long>(camera_profile.size()));
  // With true Exiv2 checks the profile before it takes it. Like the three calls above, this
  // changes the image object alone; the bytes change with writeMetadata.
  image->setIccProfile(profile, true);
  image->writeMetadata();
  // After writeMetadata the image's storage holds the whole new file. It is opened again to be
  // read from its start, and the returned array copies the bytes, because the buffer is freed when
  // the function ends.
  Exiv2::BasicIo& io = image->io();
  io.open();
  Exiv2::DataBuf all = io.read(static_cast<long>(io.size()));
  io.close();
  return QByteArray(reinterpret_cast<const char*>(all.pData_), all.size_);
}

// A JPEG written by Qt with one more segment after its start.
QByteArray JpegWithSegment(char marker, const QByteArray& payload) {
  // The new segment goes straight after the two bytes that start a JPEG, ahead of the segments Qt
  // wrote, and the rest of the file follows unchanged.
  const QByteArray plain = Encoded(Landscape(), "JPEG");
  QByteArray segment("\xFF", 1);
  segment += marker;
  // A segment's length counts its own two bytes but not the marker's, and is stored high byte
  // first. A payload of 56 bytes gives 58, stored as 0x00 0x3A. Two bytes hold no more than 65535,
  // so the payload may have 65533 bytes at most.
  const int length = static_cast<int>(payload.size()) + 2;
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  return plain.left(2) + segment + payload + plain.mid(2);
}

// What Exiv2 finds in a file.
struct Found {
  // Keys that are absent get no entry, so comparing this map with ExpectedFields finds a lost
  // field and a changed value alike.
  std::map<std::string, std::string> fields;  // every key of the camera file that is there
  std::string orientation;                     // Exif.Image.Orientation, empty when absent
  bool thumbnail = false;                      // any Exif.Thumbnail key, or thumbnail data
  QByteArray profile;                          // the ICC profile
  bool storage_tags = false;                   // a TIFF's tags of how its pixels are stored
};

// Reads a file back with the same key tables CameraJpeg writes from, so a field added to one of
// those maps is both written and checked. Each lookup tests for the end iterator first, and what
// is absent leaves its member of Found as it was constructed.
Found MetadataIn(const QByteArray& bytes) {
  Found found;
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                         static_cast<long>(bytes.size()));
  image->readMetadata();
  const Exiv2::ExifData& exif = image->exifData();
  for (const auto& [key, value] : kExifFields)
    if (auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end()) found.fields[key] = it->toString();
  for (const auto& [key, value] : kXmpFields)
    if (auto it = image->xmpData().findKey(Exiv2::XmpKey(key)); it != image->xmpData().end())
      found.fields[key] = it->toString();
  for (const auto& [key, value] : kIptcFields)
    if (auto it = image->iptcData().findKey(Exiv2::IptcKey(key)); it != image->iptcData().end())
      found.fields[key] = it->toString();
  if (auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); it != exif.end())
    found.orientation = it->toString();
  // Goes through all EXIF entries because a thumbnail can leave tags behind without its data: a
  // single entry of the Thumbnail group is enough to set the flag, and so is one of the three
  // storage tags for the other.
  for (const Exiv2::Exifdatum& d : exif) {
    found.thumbnail = found.thumbnail || d.groupName() == "Thumbnail";
    for (const char* tag : {"Exif.Image.Compression", "Exif.Image.StripOffsets", "Exif.Image.BitsPerSample"})
      found.storage_tags = found.storage_tags || d.key() == tag;
  }
  // The reverse case: image data that can be extracted counts too, even if the loop above met no
  // entry of the group.
  found.thumbnail = found.thumbnail || Exiv2::ExifThumbC(exif).copy().size_ > 0;
  if (image->iccProfileDefined())
    found.profile = QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_), image->iccProfile()->size_);
  return found;
}

// What a file holding all the camera's fields must show, less IPTC where the format has no place
// for it. The keys start with Exif, Xmp or Iptc, so the maps never share a key and insert drops
// nothing.
std::map<std::string, std::string> ExpectedFields(bool iptc) {
  std::map<std::string, std::string> all = kExifFields;
  all.insert(kXmpFields.begin(), kXmpFields.end());
  if (iptc) all.insert(kIptcFields.begin(), kIptcFields.end());
  return all;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // A file that cannot be opened and an empty file both come back as an empty array.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The picture in a file as a viewer shows it (turned by its orientation).
QImage Shown(const QString& path) {
  QImageReader reader(path);
  // QImageReader leaves the orientation alone unless told otherwise. With this on, a file whose
  // pixels were turned but whose orientation still said 6 would be turned a second time and show
  // the wrong size.
  reader.setAutoTransform(true);
  return reader.read();
}

// Runs the render command inside the test process, on files in a directory of the test's own.
// GoogleTest makes a new fixture object for each test, so the directory and err_ start fresh, and
// the directory goes with the object.
class PictureMetadata : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // The file is closed, and so flushed, when the function returns; a command run afterwards finds
  // all its bytes. A failed ASSERT leaves this function only, not the test that called it.
  void Write(const QString& name, const QByteArray& bytes) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Gives the command's exit status and leaves its standard error in err_, replacing the text of
  // the run before. What goes to standard output is thrown away, so a test that needs it has to
  // call RunRender itself.
  int Run(const QStringList& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = cli::RunRender(args, out, err, false);
    std::fclose(out);
    err_.clear();
    // The command left the position at the end of what it wrote; without going back to the start
    // the loop would read nothing. Closing a file from tmpfile also deletes it.
    std::rewind(err);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) err_.append(buffer, n);
    std::fclose(err);
    return status;
  }

  QTemporaryDir dir_;
  std::string err_;
};

// One output file to try. The tests that use it pass no --format, so the name's ending is all the
// command gets to tell the format by.
struct OutputCase {
  const char* name;
  bool holds_iptc;
};
const OutputCase kOutputs[] = {{"out.jpg", true}, {"out.png", true}, {"out.tif", true}, {"out.webp", false}};

TEST_F(PictureMetadata, ACameraFilesFieldsSurviveEveryFormatThatHoldsThemUprightWithoutThumbnailTaggedSrgb) {
  Write("camera.jpg", CameraJpeg());
  const Found input = MetadataIn(ReadAll(Path("camera.jpg")));
  // Four of these checks, down to the one that the two profile descriptions differ, guard the
  // later ones against passing for nothing: without a thumbnail in the input, for example, its
  // absence from the output would prove nothing.
  ASSERT_EQ(input.fields, ExpectedFields(true));  // the fixture is what it says
  ASSERT_EQ(input.orientation, "6");
  ASSERT_TRUE(input.thumbnail);
  ASSERT_EQ(input.profile, CameraProfile());
  ASSERT_NE(Description(CameraProfile()), SrgbDescription());

  for (const OutputCase& c : kOutputs) {
    SCOPED_TRACE(c.name);
    const QString out = Path(QString::fromLatin1(c.name));
    // Stops the test on failure, as the checks below need the file; err_ is added to the message
    // so that the command's own words are seen.
    ASSERT_EQ(Run({Path("camera.jpg"), QStringLiteral("-o"), out, QStringLiteral("--glow")}), 0) << err_;
    EXPECT_EQ(err_, "");
    const Found output = MetadataIn(ReadAll(out));
    EXPECT_EQ(output.fields, ExpectedFields(c.holds_iptc));
    // The pixels are written already turned, so the orientation must be reset to 1. Had it stayed
    // 6, Shown would turn the 48 × 64 picture back to 64 × 48 and the size check below would fail.
    EXPECT_EQ(output.orientation, "1");
    EXPECT_FALSE(output.thumbnail);
    EXPECT_EQ(Description(output.profile), SrgbDescription());
    // Upright pixels under orientation 1: the portrait, red on top.
    const QImage shown = Shown(out);
    ASSERT_EQ(shown.size(), QSize(48, 64));
    // Row 4 lies in the upper half (rows 0 to 31), which must be red, and row 60 in the lower
    // half, which must be blue. This also tells a turn the wrong way from the right one, which the
    // size alone would not.
    EXPECT_GT(qRed(shown.pixel(24, 4)), qBlue(shown.pixel(24, 4)));
    EXPECT_GT(qBlue(shown.pixel(24, 60)), qRed(shown.pixel(24, 60)));
  }
}

// A TIFF input's metadata goes on as a JPEG's does; its tags of how its own
// pixels are stored stay behind.
TEST_F(PictureMetadata, ATiffsMetadataGoesOnWithoutItsStorageTags) {
  Write("camera.jpg", CameraJpeg());
  // The TIFF input is made by the command itself from the camera file. The next line makes sure
  // that it really has storage tags, since otherwise finding none in the outputs would say
  // nothing.
  ASSERT_EQ(Run({Path("camera.jpg"), QStringLiteral("-o"), Path("camera.tif")}), 0) << err_;
  ASSERT_TRUE(MetadataIn(ReadAll(Path("camera.tif"))).storage_tags);
  for (const OutputCase& c : kOutputs) {
    SCOPED_TRACE(c.name);
    const QString out = Path(QString::fromLatin1(c.name));
    ASSERT_EQ(Run({Path("camera.tif"), QStringLiteral("-o"), out, QStringLiteral("--glow")}), 0) << err_;
    const Found output = MetadataIn(ReadAll(out));
    EXPECT_EQ(output.fields, ExpectedFields(c.holds_iptc));
    EXPECT_EQ(output.orientation, "1");
    EXPECT_EQ(Description(output.profile), SrgbDescription());
    if (QString::fromLatin1(c.name).endsWith(QLatin1String(".tif"))) continue;  // a TIFF states its own
    EXPECT_FALSE(output.storage_tags);
  }
}

TEST_F(PictureMetadata, StripMetadataWritesNoneInAnyFormat) {
  Write("camera.jpg", CameraJpeg());
  for (const OutputCase& c : kOutputs) {
    SCOPED_TRACE(c.name);
    const QString out = Path(QString::fromLatin1(c.name));
    // The profile counts as metadata here, so it must be missing as well, unlike in an ordinary
    // run, which tags its output as sRGB.
    ASSERT_EQ(Run({Path("camera.jpg"), QStringLiteral("-o"), out, QStringLiteral("--strip-metadata")}), 0) << err_;
    const Found output = MetadataIn(ReadAll(out));
    EXPECT_TRUE(output.fields.empty());
    EXPECT_NE(output.orientation, "6");  // a TIFF encoder states orientation 1 of its own
    EXPECT_FALSE(output.thumbnail);
    EXPECT_TRUE(output.profile.isEmpty());
    // Dropping the orientation must not lose its effect: the pixels are still turned before they
    // are written, or this would be 64 × 48.
    EXPECT_EQ(Shown(out).size(), QSize(48, 64));
  }
}

TEST_F(PictureMetadata, MetadataGoesToStandardOutputAsToAFile) {
  Write("camera.jpg", CameraJpeg());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // Calls RunRender itself because Run discards standard output. With - there is no file name to
  // take the format from, so --format names it.
  ASSERT_EQ(cli::RunRender({Path("camera.jpg"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("--format=jpg")},
                           out, err, false),
            0);
  // The picture is read back from the start of the temporary file in pieces of 4096 bytes. Fields
  // found in these bytes show that the metadata is in the stream itself.
  std::rewind(out);
  QByteArray bytes;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) bytes.append(buffer, static_cast<qsizetype>(n));
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(MetadataIn(bytes).fields, ExpectedFields(true));
}

// Metadata Exiv2 cannot read: the picture is rendered all the same, without
// metadata, and a note on standard error says why.
TEST_F(PictureMetadata, DamagedMetadataStillGivesThePictureWithANote) {
  // The explicit lengths of the byte strings are needed: they contain zero bytes, and without a
  // length QByteArray would stop at the first one. When a string changes, its length has to change
  // with it.
  const struct {
    const char* name;
    QByteArray file;
  } cases[] = {
      {"an EXIF directory of 65535 entries",
       JpegWithSegment('\xE1', QByteArray("Exif\0\0II*\0\x08\0\0\0\xff\xff", 16) + QByteArray(40, '\x55'))},
      {"an EXIF entry far larger than its block",
       JpegWithSegment('\xE1', QByteArray("Exif\0\0II*\0\x08\0\0\0\x01\0\x0f\x01\x02\0\xff\xff\xff\x7f\x10\0\0\0\0\0\0\0", 32))},
      {"a colour profile shorter than it says",
       JpegWithSegment('\xE2', QByteArray("ICC_PROFILE\0\x01\x01\x7f\0\0\0", 18) + QByteArray(20, 'a'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("damaged.jpg", c.file);
    for (const char* target : {"out.jpg", "out.png"}) {
      const QString out = Path(QString::fromLatin1(target));
      // The same two output names serve all cases, so the old file is removed first; otherwise a
      // run that wrote nothing could pass on the picture of the case before.
      QFile::remove(out);
      ASSERT_EQ(Run({Path("damaged.jpg"), QStringLiteral("-o"), out, QStringLiteral("--glow")}), 0) << err_;
      EXPECT_NE(err_.find("animefx render: note: the metadata of '" + Path("damaged.jpg").toStdString() +
                          "' cannot be read ("),
                std::string::npos)
          << err_;
      EXPECT_NE(err_.find("is written without it"), std::string::npos) << err_;
      EXPECT_EQ(err_.find("Exiv2"), std::string::npos) << "Exiv2's own log reached the terminal: " << err_;
      // No orientation can be read from the damaged block, so the picture keeps its stored size
      // and is not turned.
      EXPECT_EQ(Shown(out).size(), QSize(64, 48));
      EXPECT_TRUE(MetadataIn(ReadAll(out)).profile.isEmpty());
      // Without the note: --strip-metadata does not read it.
      ASSERT_EQ(Run({Path("damaged.jpg"), QStringLiteral("-o"), out, QStringLiteral("--strip-metadata")}), 0);
      EXPECT_EQ(err_, "");
    }
  }
}

// --- Several frames ------------------------------------------------------------

// A GIF of `frames` frames of one pixel, black then white alternately.
QByteArray AnimatedGif(int frames) {
  // The lengths are given because the literals contain zero bytes. The loop block is written even
  // for a single frame, so a still file made here differs from an animated one in its frame count
  // alone, and a notice based on the looping would be caught.
  QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
  gif += QByteArray("\x00\x00\x00\xff\xff\xff", 6);       // black, white
  gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loops
  for (int i = 0; i < frames; ++i) {
    gif += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);  // 0.1 s
    gif += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    // LZW, minimum code size 2, codes of 3 bits: clear (4), the colour, end (5).
    gif += i % 2 == 0 ? QByteArray("\x02\x02\x44\x01\x00", 5) : QByteArray("\x02\x02\x4c\x01\x00", 5);
  }
  gif += ';';
  return gif;
}

// A TIFF of `pages` grey pages of 1 × 1 pixel.
QByteArray MultiPageTiff(int pages) {
  QByteArray tiff("II*\x00", 4);
  auto u16 = [](QByteArray& b, int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  };
  // Low half first, as the II at the start of the file demands. A 16-bit value written through
  // this function into an entry's value field therefore still sits in the field's first two bytes.
  auto u32 = [&](QByteArray& b, std::uint32_t v) {
    u16(b, static_cast<int>(v & 0xFFFF));
    u16(b, static_cast<int>(v >> 16));
  };
  constexpr int kIfdSize = 2 + 9 * 12 + 4;
  u32(tiff, 8);
  // The file is an 8-byte header, then one directory of 2 + 9 · 12 + 4 = 114 bytes for each page,
  // then one byte for each page's pixel. For two pages the directories start at 8 and 122 and the
  // pixels at 236 and 237.
  const std::uint32_t pixels_at = 8 + static_cast<std::uint32_t>(pages) * kIfdSize;
  for (int p = 0; p < pages; ++p) {
    u16(tiff, 9);
    // Each row is a tag, its type and its value, in rising order of tags as TIFF requires. Entry
    // 273 is the one that differs between pages: it points at the page's own byte after the
    // directories.
    const std::uint32_t entries[9][3] = {{256, 3, 1},   {257, 3, 1}, {258, 3, 8},
                                         {259, 3, 1},   {262, 3, 1}, {273, 4, pixels_at + static_cast<std::uint32_t>(p)},
                                         {277, 3, 1},   {278, 3, 1}, {279, 4, 1}};
    for (const auto& e : entries) {
      u16(tiff, static_cast<int>(e[0]));
      u16(tiff, static_cast<int>(e[1]));
      u32(tiff, 1);
      u32(tiff, e[2]);
    }
    // Links to the next page's directory; 0 ends the chain, and so decides how many pages a reader
    // counts.
    u32(tiff, p + 1 < pages ? 8 + static_cast<std::uint32_t>(p + 1) * kIfdSize : 0);
  }
  // The first page is dark (0x20) and the second light (0xE0), as in the GIF, so one test can tell
  // for both formats which frame was taken.
  for (int p = 0; p < pages; ++p) tiff += static_cast<char>(p % 2 == 0 ? 0x20 : 0xE0);
  return tiff;
}

struct FramesCase {
  const char* name;
  QByteArray file;
  int frames;
};

// Both formats come with several frames and with one, so the tests check that the notice appears
// and also that it stays away. The files of several frames come first; the window's test below
// depends on that order.
std::vector<FramesCase> FramesCases() {
  return {{"animated.gif", AnimatedGif(3), 3},
          {"pages.tif", MultiPageTiff(2), 2},
          {"still.gif", AnimatedGif(1), 1},
          {"page.tif", MultiPageTiff(1), 1}};
}

TEST_F(PictureMetadata, ThePictureOfSeveralFramesGivesItsFirstWithANoteOnStandardError) {
  for (const FramesCase& c : FramesCases()) {
    SCOPED_TRACE(c.name);
    const QString in = Path(QString::fromLatin1(c.name));
    Write(QString::fromLatin1(c.name), c.file);
    const QString out = Path(QStringLiteral("frame.png"));
    ASSERT_EQ(Run({in, QStringLiteral("-o"), out}), 0) << err_;
    // Read back from a PNG, which is lossless, so the grey value is the one the command wrote.
    const QImage first = QImage(out);
    ASSERT_FALSE(first.isNull());
    EXPECT_LT(qGray(first.pixel(0, 0)), 128);  // the first frame is the dark one
    if (c.frames > 1) {
      // Compares the whole text, so a second note or a stray warning from a library fails the test
      // too.
      EXPECT_EQ(err_, "animefx render: note: '" + in.toStdString() + "' holds " + std::to_string(c.frames) +
                          " frames or pages; only the first is taken\n");
    } else {
      EXPECT_EQ(err_, "");
    }
  }
}

// --- The window ------------------------------------------------------------------

class WindowMetadata : public WindowFixture {
 protected:
  WindowMetadata() : WindowFixture(testing_support::Opaque(testing_support::PatternImage(30, 24, 1))) {}
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Returns the path so that a file can be written and opened in one expression. The file closes
  // as the function returns, which is before the caller can open it.
  QString Write(const QString& name, const QByteArray& bytes) {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  QTemporaryDir dir_;
};

TEST_F(WindowMetadata, SavingAPictureOpenedFromAFileKeepsItsMetadataAsTheCommandLineDoes) {
  const QString camera = Write(QStringLiteral("camera.jpg"), CameraJpeg());
  window::Guarded([&] { F().Files->OpenFile(camera); });
  ASSERT_EQ(F().Files->OpenedFile(), camera);
  // The file is opened once and saved four times, so a save must not use up the metadata kept with
  // the picture.
  for (const OutputCase& c : kOutputs) {
    SCOPED_TRACE(c.name);
    const QString out = Path(QString::fromLatin1(c.name));
    F().Files->SaveFile(out);
    const Found saved = MetadataIn(ReadAll(out));
    EXPECT_EQ(saved.fields, ExpectedFields(c.holds_iptc));
    EXPECT_EQ(saved.orientation, "1");
    EXPECT_FALSE(saved.thumbnail);
    EXPECT_EQ(Description(saved.profile), SrgbDescription());
    EXPECT_EQ(Shown(out).size(), QSize(48, 64));
  }
  // A pasted picture has none.
  Paste(picture_);
  F().Files->SaveFile(Path(QStringLiteral("pasted.jpg")));
  const Found pasted = MetadataIn(ReadAll(Path(QStringLiteral("pasted.jpg"))));
  EXPECT_TRUE(pasted.fields.empty());
  EXPECT_TRUE(pasted.profile.isEmpty());
}

TEST_F(WindowMetadata, TheStatusLineSaysWhenOnlyTheFirstFrameIsTakenOrTheMetadataCannotBeKept) {
  for (const FramesCase& c : FramesCases()) {
    SCOPED_TRACE(c.name);
    window::Guarded([&] { F().Files->OpenFile(Write(QString::fromLatin1(c.name), c.file)); });
    ASSERT_EQ(F().Files->OpenedFile(), Path(QString::fromLatin1(c.name)));
    // Looks for the number of frames and not for the wording. As the single frames are opened
    // after the others, the empty text also shows that opening a file clears the notice of the one
    // before.
    const QString notice = F().Status->NoticeLabel->text();
    if (c.frames > 1) {
      EXPECT_TRUE(notice.contains(QString::number(c.frames))) << notice.toStdString();
      EXPECT_TRUE(F().Status->NoticeLabel->isVisible());
    } else {
      EXPECT_EQ(notice, QString());
      EXPECT_FALSE(F().Status->NoticeLabel->isVisible());
    }
  }
  // Opened again because the loop ended on a file without a notice; the ASSERT makes sure there is
  // something for the paste to clear.
  window::Guarded([&] { F().Files->OpenFile(Write(QStringLiteral("anim.gif"), AnimatedGif(3))); });
  ASSERT_FALSE(F().Status->NoticeLabel->text().isEmpty());
  Paste(picture_);  // the notice goes with its picture
  EXPECT_EQ(F().Status->NoticeLabel->text(), QString());

  const QString damaged = Write(QStringLiteral("damaged.jpg"),
                                JpegWithSegment('\xE2', QByteArray("ICC_PROFILE\0\x01\x01\x7f\0\0\0", 18) + QByteArray(20, 'a')));
  window::Guarded([&] { F().Files->OpenFile(damaged); });
  ASSERT_EQ(F().Files->OpenedFile(), damaged);
  // The picture opens all the same. The short text stands in the label and there must be a tooltip
  // as well; neither wording is fixed here.
  EXPECT_FALSE(F().Status->NoticeLabel->text().isEmpty());
  EXPECT_FALSE(F().Status->NoticeLabel->toolTip().isEmpty());
  F().Files->SaveFile(Path(QStringLiteral("from-damaged.png")));
  EXPECT_EQ(QImage(Path(QStringLiteral("from-damaged.png"))).size(), QSize(64, 48));
}

}  // namespace

#pragma GCC diagnostic pop

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
