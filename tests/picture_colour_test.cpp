// Colour management on reading: pictures with profiles become sRGB as
// LittleCMS converts them; untagged and sRGB pictures stay as decoded.
#include "document/picture_colour.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "document/picture_io.h"
#include "tests/picture_files_support.h"
#include "tests/test_support.h"

namespace {

using imageops::Image;

// Asks LittleCMS for the size with a null buffer first, then saves again into a buffer of that
// size. The profile is closed here, so a caller hands over its handle and must not use it
// afterwards.
QByteArray SavedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// One curve serves all three channels and is freed once the profile is made, so callers pass a
// freshly built curve and keep no pointer to it. The white point is D65 for each profile made
// here.
cmsHPROFILE RgbProfile(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

// Adobe RGB (1998)'s primaries with a gamma of 2.2.
QByteArray AdobeRgbLike() {
  return SavedProfile(RgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 2.2)));
}

// Display P3: DCI-P3's primaries, D65 and sRGB's curve.
QByteArray DisplayP3() {
  // In LittleCMS's parametric type 4 the numbers are g, a, b, c and d: (a·x + b)^g from d upwards
  // and c·x below it. Near 0.04045, for example, the straight part gives 0.04045 / 12.92, about
  // 0.0031.
  const double srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return SavedProfile(RgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                                 cmsBuildParametricToneCurve(nullptr, 4, srgb_curve)));
}

QByteArray SrgbProfile() { return SavedProfile(cmsCreate_sRGBProfile()); }

QByteArray CmykProfile() { return testing_support::ReadFileBytes(document::DefaultCmykProfilePath()); }

// Photograph-like pixels: smooth ramps with noise and a few saturated spots.
QImage Pixels(int w, int h) {
  // Both sides must be at least 2 pixels, since the ramps divide by w - 1 and h - 1, and the width
  // at least 5 for the spots set in row 0.
  QImage image(w, h, QImage::Format_RGB32);
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // random() % 9 - 4 shifts a value by -4 to 4, and the clamp keeps it within a byte. It also
      // catches the blue ramp, which passes below zero: at x + y = 68, 255 - 272 is -17.
      auto noisy = [&](int v) { return std::clamp(v + static_cast<int>(random() % 9) - 4, 0, 255); };
      image.setPixel(x, y, qRgb(noisy(x * 255 / (w - 1)), noisy(y * 255 / (h - 1)), noisy(255 - (x + y) * 4)));
    }
  // The spots overwrite ramp pixels with corners of the RGB cube, where the conversion from a
  // wider profile leaves sRGB's range and has to be clipped.
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(1, 0, qRgb(0, 255, 0));
  image.setPixel(2, 0, qRgb(0, 0, 255));
  image.setPixel(3, 0, qRgb(255, 255, 255));
  image.setPixel(4, 0, qRgb(0, 0, 0));
  return image;
}

// The colour-managed view: LittleCMS in floating point, unoptimised, with
// the perceptual intent, rounded to 8 bits.
std::vector<std::uint8_t> ReferenceSrgb(const QByteArray& icc, cmsUInt32Number format, const std::vector<double>& in,
                                        int pixels) {
  // The format describes the input: RGB doubles run from 0 to 1 and CMYK doubles from 0 to 100,
  // and the vector must hold that many values for each of the pixels. The result is three bytes a
  // pixel, red first.
  cmsHPROFILE from = cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // Without this flag LittleCMS may replace the chain of stages by a precomputed table, and the
  // reference would carry interpolation errors of its own.
  cmsHTRANSFORM t = cmsCreateTransform(from, format, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  std::vector<double> out(static_cast<std::size_t>(pixels) * 3);
  cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(from);
  std::vector<std::uint8_t> rounded(out.size());
  // Floating-point output can leave 0 to 1 for colours outside sRGB. The clamp comes before the
  // byte cast, as 1.02 × 255 rounds to 260 and would wrap to 4.
  for (std::size_t i = 0; i < out.size(); ++i)
    rounded[i] = static_cast<std::uint8_t>(std::lround(std::clamp(out[i], 0.0, 1.0) * 255));
  return rounded;
}

// The largest difference in any channel between the Source picture and
// the reference's RGB.
int LargestDifference(const Image& image, const std::vector<std::uint8_t>& rgb) {
  // Alpha is not compared. The vector has to hold three bytes for each pixel of the image in row
  // order; the sizes are not compared here, so callers build it from a picture of the same size.
  int largest = 0;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      const std::uint32_t p = image.Pixel(x, y);
      const std::size_t i = 3 * static_cast<std::size_t>(y * image.Width() + x);
      largest = std::max({largest, std::abs(static_cast<int>(p >> 16 & 0xFF) - rgb[i]),
                          std::abs(static_cast<int>(p >> 8 & 0xFF) - rgb[i + 1]),
                          std::abs(static_cast<int>(p & 0xFF) - rgb[i + 2])});
    }
  return largest;
}

// The picture as the toolkit decodes it, without colour management.
QImage PlainDecode(const QString& path) {
  QImageReader reader(path);
  // Applies an orientation tag, which the orientation test relies on when it compares positions
  // with ReadPicture's result.
  reader.setAutoTransform(true);
  return reader.read().convertToFormat(QImage::Format_RGB32);
}

// Four bytes a pixel, row by row. What a byte means depends on where the struct comes from:
// CmykJpeg takes 255 as full ink, whereas DecodedInks returns the file's inverted values, where
// 255 is no ink.
struct Inks {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

// A CMYK JPEG as Adobe's programs write it: an APP14 marker and inverted
// values (255 is no ink), with the profile when one is given.
QByteArray CmykJpeg(const Inks& inks, const QByteArray& icc) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // The standard error handler prints a message and exits the process on a fatal error, so control
  // does not come back from a call that fails that way.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(inks.width);
  info.image_height = static_cast<JDIMENSION>(inks.height);
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  // The defaults depend on in_color_space, which must be set before. For CMYK input they keep CMYK
  // in the file and turn on the Adobe marker.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  // The profile's markers have to be written after jpeg_start_compress and before the first
  // scanline.
  if (!icc.isEmpty())
    jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(icc.constData()),
                           static_cast<unsigned>(icc.size()));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(inks.width) * 4);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* in = inks.bytes.data() + static_cast<std::size_t>(info.next_scanline) * row.size();
    // Full ink is 255 in the struct and 0 in the file; an ink of 200 is stored as 55.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(255 - in[i]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // libjpeg allocates the memory behind buffer and settles its address and size when compression
  // finishes, so the bytes are copied only now, before the block is freed.
  QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
  std::free(buffer);
  return bytes;
}

// The stored (inverted) inks of a CMYK JPEG as libjpeg decodes them.
Inks DecodedInks(const QByteArray& jpeg) {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // Asks for plain CMYK even if the file stores YCCK. libjpeg does not undo the inversion, so 255
  // still means no ink in the result.
  info.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&info);
  Inks inks{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
  inks.bytes.resize(static_cast<std::size_t>(inks.width) * inks.height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW r = inks.bytes.data() + static_cast<std::size_t>(info.output_scanline) * inks.width * 4;
    jpeg_read_scanlines(&info, &r, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return inks;
}

// Gives each test a temporary folder of its own, which QTemporaryDir deletes when the fixture
// goes.
class PictureColour : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

// The reference is computed from what the toolkit decodes from the saved file, not from the pixels
// that were saved. Losses of JPEG or WebP thus fall on both sides, and the limit of one level
// measures the conversion alone.
TEST_F(PictureColour, TaggedRgbPicturesMatchLittleCmsConversionWithinOneLevel) {
  const struct {
    const char* name;
    QByteArray icc;
  } profiles[] = {{"adobe", AdobeRgbLike()}, {"p3", DisplayP3()}};
  const QImage pixels = Pixels(40, 30);
  for (const auto& profile : profiles) {
    for (const char* format : {"jpg", "png", "tif", "webp"}) {
      const QString name = QString::fromLatin1(profile.name) + "." + format;
      QImage tagged = pixels;
      tagged.setColorSpace(QColorSpace::fromIccProfile(profile.icc));
      ASSERT_TRUE(tagged.save(Path(name), format, 95)) << name.toStdString();
      const QByteArray file = testing_support::ReadFileBytes(Path(name).toStdString());
      // EmbeddedIccProfile is asked by the names jpeg and tiff, while the files are saved under
      // the short suffixes.
      const QByteArray qt_format = QByteArray(format) == "jpg" ? "jpeg" : QByteArray(format) == "tif" ? "tiff" : format;
      // The profile must come back byte for byte, since the reference below is built from the one
      // that was put in.
      ASSERT_EQ(document::EmbeddedIccProfile(qt_format, file), profile.icc) << name.toStdString();

      const QImage decoded = PlainDecode(Path(name));
      std::vector<double> in;
      for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x) {
          const QRgb p = decoded.pixel(x, y);
          in.insert(in.end(), {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0});
        }
      const auto reference = ReferenceSrgb(profile.icc, TYPE_RGB_DBL, in, decoded.width() * decoded.height());
      const Image read = document::ReadPicture(Path(name));
      EXPECT_LE(LargestDifference(read, reference), 1) << name.toStdString();
      // Not the unmanaged decoding: the conversion did something.
      EXPECT_NE(read, document::ImageFromQImage(decoded)) << name.toStdString();
    }
  }
}

TEST_F(PictureColour, CmykJpegsGoThroughTheirProfileOrTheDefaultOne) {
  const QByteArray cmyk = CmykProfile();
  ASSERT_FALSE(cmyk.isEmpty()) << document::DefaultCmykProfilePath() << " is missing (package libgs-common)";
  Inks inks{32, 24, {}};
  std::mt19937 random(3);
  // Cyan climbs to 248 across the width and magenta to 230 down the height, yellow is random, and
  // black is 200 on every fourth diagonal and at most 62 elsewhere, so light and heavy mixes both
  // occur.
  for (int y = 0; y < inks.height; ++y)
    for (int x = 0; x < inks.width; ++x)
      inks.bytes.insert(inks.bytes.end(), {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 10),
                                           static_cast<std::uint8_t>(random() % 256),
                                           static_cast<std::uint8_t>((x + y) % 4 == 0 ? 200 : x * 2)});
  // The embedded profile is another press than the default one, so that
  // reading one through the other shows.
  const QByteArray own = testing_support::ReadFileBytes("/usr/share/color/icc/ghostscript/ps_cmyk.icc");
  ASSERT_FALSE(own.isEmpty());
  for (const bool embedded : {true, false}) {
    const std::string name = embedded ? "tagged-cmyk.jpg" : "untagged-cmyk.jpg";
    const QByteArray file = CmykJpeg(inks, embedded ? own : QByteArray());
    ASSERT_TRUE(testing_support::WriteFileBytes(Path(QString::fromStdString(name)).toStdString(), file));
    ASSERT_TRUE(document::IsCmykJpeg(file));
    // JPEG changes the inks a little, so the reference starts from the decoded values and not from
    // those passed to CmykJpeg.
    const Inks stored = DecodedInks(file);
    // A stored 55, for example, becomes 200 × 100 / 255, about 78.4 per cent of ink.
    std::vector<double> in;
    // TYPE_CMYK_DBL takes ink percentages; the stored bytes are inverted.
    for (std::uint8_t v : stored.bytes) in.push_back((255 - v) * 100.0 / 255);
    const auto reference = ReferenceSrgb(embedded ? own : cmyk, TYPE_CMYK_DBL, in, stored.width * stored.height);
    // The same inks through the profile that does not apply. The last check wants more than 5
    // levels between this and the result, so using the default profile for a tagged file, or the
    // reverse, fails.
    const auto other = ReferenceSrgb(embedded ? cmyk : own, TYPE_CMYK_DBL, in, stored.width * stored.height);
    const Image read = document::ReadPicture(Path(QString::fromStdString(name)));
    EXPECT_LE(LargestDifference(read, reference), 1) << name;
    // The toolkit's own conversion is far from it.
    EXPECT_GT(LargestDifference(document::ImageFromQImage(PlainDecode(Path(QString::fromStdString(name)))), reference),
              20)
        << name;
    EXPECT_GT(LargestDifference(read, other), 5) << name;
  }
}

// The inks are turned as the toolkit turns a picture by its orientation
// tag: a dark block in one corner lands where the toolkit's own decoding
// puts it, for each of the eight orientations.
TEST_F(PictureColour, CmykJpegsAreTurnedByTheirOrientationTag) {
  // Black ink covers 8 × 4 pixels, 32 in all, in the top left corner and the rest has no ink, so a
  // wrong turn or mirroring puts the dark block in another place or shape.
  Inks inks{32, 24, {}};
  for (int y = 0; y < inks.height; ++y)
    for (int x = 0; x < inks.width; ++x)
      inks.bytes.insert(inks.bytes.end(), {0, 0, 0, static_cast<std::uint8_t>(x < 8 && y < 4 ? 255 : 0)});
  const QByteArray plain = CmykJpeg(inks, {});
  for (int orientation = 1; orientation <= 8; ++orientation) {
    // APP1 with a little-endian TIFF structure holding the one tag.
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    // The tag's value field takes four bytes, of which the orientation is the first. Of the seven
    // zeros after it, three fill that field and four say that no other directory follows, which
    // makes 32 bytes in all.
    exif += static_cast<char>(orientation);
    exif += QByteArray(7, '\0');
    QByteArray segment("\xff\xe1", 2);
    // The length is big-endian and counts its own two bytes but not the marker: 32 + 2 = 34.
    segment += static_cast<char>((exif.size() + 2) >> 8);
    segment += static_cast<char>((exif.size() + 2) & 0xFF);
    // The first two bytes are the start-of-image marker, and the new segment goes directly behind
    // them.
    const QByteArray file = plain.left(2) + segment + exif + plain.mid(2);
    const QString name = QStringLiteral("turned%1.jpg").arg(orientation);
    ASSERT_TRUE(testing_support::WriteFileBytes(Path(name).toStdString(), file));
    const QImage toolkit = PlainDecode(Path(name));
    const Image read = document::ReadPicture(Path(name));
    ASSERT_EQ(QSize(read.Width(), read.Height()), toolkit.size()) << orientation;
    // Orientations 5 to 8 swap the sides, so 32 × 24 turns into 24 × 32.
    if (orientation >= 5) {
      EXPECT_EQ(read.Width(), 24) << orientation;
    }
    int dark = 0;
    for (int y = 0; y < read.Height(); ++y)
      for (int x = 0; x < read.Width(); ++x) {
        // One channel is enough to tell dark from light, since the picture holds only full black
        // ink or none.
        const bool ours = (read.Pixel(x, y) & 0xFF) < 128;
        EXPECT_EQ(ours, qBlue(toolkit.pixel(x, y)) < 128) << orientation << " at " << x << "," << y;
        dark += ours ? 1 : 0;
      }
    // The comparison alone would pass if both pictures were white throughout. Asking for 24 dark
    // pixels of the block's 32 rules that out and leaves room for JPEG softening its edges.
    EXPECT_GE(dark, 24) << orientation;
  }
}

// A PNG with chunks put after its header.
QByteArray PngWithChunks(const QImage& image, const QByteArray& chunks) {
  // 33 bytes are the signature's 8 and the header chunk's 25: length 4, type 4, data 13, checksum
  // 4. Gamma, primaries and sRGB chunks must stand before the pixel data, which this place
  // ensures. With empty chunks the file is as Qt wrote it.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return png.left(33) + chunks + png.mid(33);
}

// The length field counts the data alone, while the checksum covers type and data.
QByteArray Chunk(const QByteArray& type, const QByteArray& data) {
  auto be32 = [](std::uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
    return b;
  };
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(testing_support::Crc32(type + data));
}

// Packs the numbers back to back, most significant byte first, as PNG stores them: 45455, which is
// 0xB18F, becomes 00 00 B1 8F.
QByteArray Be32s(std::initializer_list<std::uint32_t> values) {
  QByteArray out;
  for (std::uint32_t v : values)
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (24 - 8 * i));
  return out;
}

// Equality is exact here: even a conversion from sRGB to itself that rounds one channel
// differently would fail.
TEST_F(PictureColour, UntaggedAndSrgbPicturesAreLeftExactlyAsDecoded) {
  const QImage pixels = Pixels(40, 30);
  QImage qt_srgb = pixels;
  QImage lcms_srgb = pixels;
  qt_srgb.setColorSpace(QColorSpace(QColorSpace::SRgb));
  lcms_srgb.setColorSpace(QColorSpace::fromIccProfile(SrgbProfile()));
  // White point, red, green and blue, each as x and y times 100000, so 31270 is 0.3127. The
  // primaries are sRGB's own.
  const QByteArray srgb_chrm = Chunk("cHRM", Be32s({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}));
  const struct {
    const char* name;
    // Among the cases, a gAMA of 45455 is 1/2.2 times 100000. With sRGB's primaries, or with none
    // given, it has to count as sRGB although sRGB's real curve is not a pure power.
    std::function<QByteArray()> file;
  } cases[] = {
      {"untagged.png", [&] { return PngWithChunks(pixels, {}); }},
      {"srgb-chunk.png", [&] { return PngWithChunks(pixels, Chunk("sRGB", QByteArray(1, '\0'))); }},
      {"gamma-2.2.png", [&] { return PngWithChunks(pixels, Chunk("gAMA", Be32s({45455})) + srgb_chrm); }},
      {"gamma-2.2-alone.png", [&] { return PngWithChunks(pixels, Chunk("gAMA", Be32s({45455}))); }},
      {"qt-srgb.png", [&] {
         QByteArray b;
         QBuffer buffer(&b);
         buffer.open(QIODevice::WriteOnly);
         qt_srgb.save(&buffer, "png");
         return b;
       }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testing_support::WriteFileBytes(Path(c.name).toStdString(), c.file()));
    EXPECT_EQ(document::ReadPicture(Path(c.name)), document::ImageFromQImage(PlainDecode(Path(c.name)))) << c.name;
  }
  for (const char* format : {"jpg", "tif", "webp"}) {
    // The casts give the three pointers one type, as the list needs. Each picture overwrites the
    // last under the same name and is checked before the next is saved.
    for (const QImage* image : {&pixels, static_cast<const QImage*>(&qt_srgb), static_cast<const QImage*>(&lcms_srgb)}) {
      const QString name = QStringLiteral("srgb.") + format;
      ASSERT_TRUE(image->save(Path(name), format, 95));
      EXPECT_EQ(document::ReadPicture(Path(name)), document::ImageFromQImage(PlainDecode(Path(name)))) << format;
    }
  }
}

// The first case keeps sRGB's primaries with a linear curve; the second keeps the gamma of 2.2 and
// moves the green primary, so gamma and primaries are tried apart.
TEST_F(PictureColour, PngGammaAndPrimariesOtherThanSrgbAreConverted) {
  const QImage pixels = Pixels(40, 30);
  const struct {
    const char* name;
    std::uint32_t gamma;  // gAMA × 100000
    cmsCIExyYTRIPLE primaries;
  } cases[] = {
      {"linear.png", 100000, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}},
      {"wide.png", 45455, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}},
  };
  for (const auto& c : cases) {
    auto scaled = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 100000)); };
    const QByteArray chrm =
        Chunk("cHRM", Be32s({31270, 32900, scaled(c.primaries.Red.x), scaled(c.primaries.Red.y),
                             scaled(c.primaries.Green.x), scaled(c.primaries.Green.y), scaled(c.primaries.Blue.x),
                             scaled(c.primaries.Blue.y)}));
    ASSERT_TRUE(testing_support::WriteFileBytes(Path(c.name).toStdString(),
                                                PngWithChunks(pixels, Chunk("gAMA", Be32s({c.gamma})) + chrm)));
    // gAMA stores the encoding exponent, so the profile's decoding gamma is its inverse: 100000
    // gives 1.0, and 45455 gives about 2.2.
    const QByteArray icc = SavedProfile(RgbProfile(c.primaries, cmsBuildGamma(nullptr, 100000.0 / c.gamma)));
    std::vector<double> in;
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x) {
        // PNG is lossless, so the original pixels can stand for the decoded ones.
        const QRgb p = pixels.pixel(x, y);
        in.insert(in.end(), {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0});
      }
    const auto reference = ReferenceSrgb(icc, TYPE_RGB_DBL, in, pixels.width() * pixels.height());
    const Image read = document::ReadPicture(Path(c.name));
    EXPECT_LE(LargestDifference(read, reference), 1) << c.name;
    EXPECT_NE(read, document::ImageFromQImage(pixels)) << c.name;
  }
}

TEST_F(PictureColour, TransparencyKeepsItsAlphaThroughTheConversion) {
  // A translucent Adobe RGB PNG: the colours are converted, then laid onto
  // white as every transparent picture is.
  QImage pixels = Pixels(16, 8).convertToFormat(QImage::Format_ARGB32);
  // Row 3 gets alphas from 0 to 240 in steps of 16; the other rows stay opaque.
  for (int x = 0; x < 16; ++x) pixels.setPixel(x, 3, (pixels.pixel(x, 3) & 0xFFFFFF) | static_cast<QRgb>(x * 16) << 24);
  const QByteArray icc = AdobeRgbLike();
  QImage tagged = pixels;
  tagged.setColorSpace(QColorSpace::fromIccProfile(icc));
  ASSERT_TRUE(tagged.save(Path("alpha.png")));
  std::vector<double> in;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const QRgb p = pixels.pixel(x, y);
      in.insert(in.end(), {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0});
    }
  // The conversion sees the colours without their alpha. Row 3 is laid onto white only afterwards,
  // because blending first and converting then would give other values.
  auto reference = ReferenceSrgb(icc, TYPE_RGB_DBL, in, 16 * 8);
  for (int x = 0; x < 16; ++x)
    for (int k = 0; k < 3; ++k) {
      std::uint8_t& c = reference[3 * static_cast<std::size_t>(3 * 16 + x) + static_cast<std::size_t>(k)];
      const int a = x * 16;
      // Adding 127 rounds to the nearest level: c = 100 at a = 128 gives (12800 + 32385 + 127) /
      // 255 = 177.
      c = static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
    }
  EXPECT_LE(LargestDifference(document::ReadPicture(Path("alpha.png")), reference), 1);
}

TEST_F(PictureColour, ProfilesThatAreDamagedOrCutShortAreIgnored) {
  const QImage pixels = Pixels(16, 8);
  QImage tagged = pixels;
  tagged.setColorSpace(QColorSpace::fromIccProfile(AdobeRgbLike()));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(tagged.save(&buffer, "jpg", 95));
  // The profile's header says "acsp"; spoil it, and the picture is read as
  // it is stored.
  const qsizetype signature = jpeg.indexOf("acsp");
  ASSERT_GT(signature, 0);
  jpeg[signature] = 'x';
  ASSERT_TRUE(testing_support::WriteFileBytes(Path("spoilt.jpg").toStdString(), jpeg));
  EXPECT_EQ(document::ReadPicture(Path("spoilt.jpg")), document::ImageFromQImage(PlainDecode(Path("spoilt.jpg"))));
  // Profile chunks that do not add up are no profile.
  const qsizetype tag = jpeg.indexOf("ICC_PROFILE");
  ASSERT_GT(tag, 0);
  // The name and its zero byte take 12 bytes. After them come the chunk's number and, at offset
  // 13, the count of chunks.
  jpeg[tag + 13] = 2;  // "chunk 1 of 2", and no second one
  EXPECT_TRUE(document::EmbeddedIccProfile("jpeg", jpeg).isEmpty());
  // The TIFF's directory at offset 8 claims 65535 entries, and the file ends right after that
  // number.
  EXPECT_TRUE(document::EmbeddedIccProfile("tiff", QByteArray("II*\0\x08\0\0\0\xff\xff", 10)).isEmpty());
  // A file cut anywhere gives the whole profile or none, never a piece of it.
  const QByteArray icc = AdobeRgbLike();
  for (const char* format : {"jpeg", "png", "tiff", "webp"}) {
    QByteArray file;
    QBuffer out(&file);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(tagged.save(&out, format));
    ASSERT_EQ(document::EmbeddedIccProfile(format, file), icc) << format;
    // Each length from empty to one byte short is tried. IsCmykJpeg's answer is not looked at; the
    // call only has to get through the cut file.
    for (qsizetype cut = 0; cut < file.size(); ++cut) {
      const QByteArray found = document::EmbeddedIccProfile(format, file.left(cut));
      ASSERT_TRUE(found.isEmpty() || found == icc) << format << " cut at " << cut;
      document::IsCmykJpeg(file.left(cut));
    }
  }
  // The ICCP chunk announces 65535 bytes and none follow.
  EXPECT_TRUE(document::EmbeddedIccProfile("webp", QByteArray("RIFF\0\0\0\0WEBPICCP\xff\xff\0\0", 20)).isEmpty());
}

}  // namespace
