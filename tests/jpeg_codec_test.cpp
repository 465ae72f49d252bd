// The JPEG decoder and writer of jpeg_codec.h against Qt's JPEG plugin,
// which they stand in for: the same pixels, messages and file bytes.
#include "document/jpeg_codec.h"

#include <gtest/gtest.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <lcms2.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "document/picture_checks.h"
#include "document/picture_colour.h"
#include "document/picture_error.h"
#include "document/picture_formats.h"
#include "document/picture_io.h"
#include "document/picture_reader.h"
#include "tests/test_support.h"

// Files are described by the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using imageops::Image;

// --- Files made for the tests by libjpeg, with the choices Qt's writer
// never makes.

struct Making {
  // Neither side is a multiple of 16, the size of a block group in 4:2:0, so the decoder meets
  // partly filled blocks at the right and bottom edges.
  int width = 33, height = 17;
  int h = 2, v = 2;  // luma sampling factors (chroma 1 × 1)
  bool grey = false;
  bool rgb = false;  // stored as RGB (Adobe marker, no YCbCr transform)
  bool progressive = false;
  bool arithmetic = false;
  // Counted in rows of block groups, not pixel rows; 0 writes no restart markers.
  int restart_rows = 0;
  int quality = 85;
  QByteArray icc;
  int orientation = 0;  // EXIF orientation tag, none when 0
};

// The length 6 is passed because the literal holds NUL bytes, at the first of which the text would
// otherwise end. The orientation takes a single byte, enough for the values 1 to 8.
QByteArray ExifWithOrientation(int orientation) {
  // "Exif\0\0", a little-endian TIFF header and one IFD with the tag.
  QByteArray exif("Exif\0\0", 6);
  const unsigned char tiff[] = {
      'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation),
      0,   0,   0,  0, 0, 0, 0};
  exif.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
  return exif;
}

// Encodes a pattern picture in memory with the choices in m; the order of the calls matters.
// jpeg_set_defaults needs the input colour space, and both it and jpeg_set_colorspace reset the
// sampling factors, so those are written after them.
QByteArray MadeJpeg(const Making& m, std::uint32_t seed = 7) {
  const Image pixels = testing_support::PatternImage(m.width, m.height, seed);
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error manager must be in place before jpeg_create_compress, which reports through it. Its
  // standard fatal handler ends the process, so a combination libjpeg refuses stops the whole test
  // program.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Given a null pointer and size 0, libjpeg allocates the buffer itself and grows it as needed.
  // The final address and length are in out and size only after jpeg_finish_compress, and the
  // buffer is the caller's to free, once its bytes are copied.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(m.width);
  info.image_height = static_cast<JDIMENSION>(m.height);
  info.input_components = m.grey ? 1 : 4;
  // JCS_EXT_BGRX lets libjpeg take the image's four-byte pixels as they are and ignore the fourth
  // byte.
  info.in_color_space = m.grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  if (m.rgb) jpeg_set_colorspace(&info, JCS_RGB);
  jpeg_set_quality(&info, m.quality, TRUE);
  if (!m.grey) {
    // Component 0 is luma in a YCbCr file and the others stay at 1 x 1, so h = 2, v = 2 gives
    // 4:2:0 and h = 2, v = 1 gives 4:2:2.
    info.comp_info[0].h_samp_factor = m.h;
    info.comp_info[0].v_samp_factor = m.v;
  }
  // The scan script is built for the components and colour space in force now, so this has to
  // follow the colour space choice.
  if (m.progressive) jpeg_simple_progression(&info);
  info.arith_code = m.arithmetic;
  info.restart_in_rows = m.restart_rows;
  jpeg_start_compress(&info, TRUE);
  // libjpeg accepts extra markers, this one and the ICC profile's, only between
  // jpeg_start_compress and the first scanline.
  if (m.orientation) {
    const QByteArray exif = ExifWithOrientation(m.orientation);
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                      static_cast<unsigned>(exif.size()));
  }
  if (!m.icc.isEmpty())
    jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(m.icc.constData()),
                           static_cast<unsigned>(m.icc.size()));
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(m.width));
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* row = pixels.Row(static_cast<int>(info.next_scanline));
    JSAMPROW in = const_cast<JSAMPROW>(row);
    if (m.grey) {
      // The green byte of each pixel serves as its grey value; no weighting is needed, as the
      // picture only has to have some content.
      for (int x = 0; x < m.width; ++x) grey[static_cast<std::size_t>(x)] = row[x * 4 + 1];
      in = grey.data();
    }
    jpeg_write_scanlines(&info, &in, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
  std::free(out);
  return bytes;
}

QByteArray AdobeRgbLikeProfile() {
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  // One curve serves all three channels and is freed once; the profile keeps its own copy.
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  // Without a buffer, the call only reports the size needed; the second call fills a buffer of
  // that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

QByteArray GreyProfile() {
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  // This gamma differs from sRGB's curve, so a conversion left out would show in the pixels.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  cmsHPROFILE profile = cmsCreateGrayProfile(&d65, curve);
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// --- What the picture reader made of a JPEG through Qt's plugin alone: its
// pixels turned and brought to sRGB as picture_colour.h does, or the
// message for a damaged file.

thread_local QStringList* t_warnings = nullptr;

// Qt has one message handler for the whole process, but t_warnings belongs to a thread: messages
// from threads that set no list are dropped, and so is everything while the pointer is null.
// Messages about ICC profiles are left out, so that they never count as damage.
void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (!t_warnings) return;
  if (context.category && std::strcmp(context.category, "qt.gui.icc") == 0) return;
  if (type == QtWarningMsg || type == QtCriticalMsg) t_warnings->append(message);
}

struct Outcome {
  Image image;
  std::string message;  // empty when decoded whole
};

Outcome ThroughQt(const QByteArray& data) {
  Outcome outcome;
  // The messages built in this function are compared as whole strings with the reader's, so their
  // wording, down to the quoted name, must stay in step with it.
  if (const std::string damage = document::FindDamage("jpeg", data); !damage.empty()) {
    outcome.message = "'x.jpg' is damaged: " + damage;
    return outcome;
  }
  QByteArray copy = data;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoTransform(true);
  // Two lists keep the header's warnings apart from those of the pixels, because only the second
  // kind makes a file count as damaged.
  QStringList header_warnings, warnings;
  t_warnings = &header_warnings;
  const QtMessageHandler previous = qInstallMessageHandler(Collect);
  const QImageIOHandler::Transformations turn = reader.transformation();
  (void)reader.size();
  // Asking for the transformation and the size has made Qt read the header, so what is collected
  // from here on concerns the pixels.
  t_warnings = &warnings;
  QImage picture;
  const bool read = reader.read(&picture);
  t_warnings = nullptr;
  // Put back before the first return that follows, so that no path leaves Collect installed for
  // other tests.
  qInstallMessageHandler(previous);
  if (!read || picture.isNull()) {
    // The collected warnings name the cause more closely than Qt's general error string, which
    // serves only when there are none.
    outcome.message = "'x.jpg' is damaged or incomplete: " +
                      (warnings.isEmpty() ? reader.errorString() : warnings.join(QStringLiteral("; "))).toStdString();
    return outcome;
  }
  // Qt can report success for a picture libjpeg had to patch up, for instance one cut short; the
  // warning alone gives it away.
  if (!warnings.isEmpty()) {
    outcome.message = "'x.jpg' is damaged: " + warnings.join(QStringLiteral("; ")).toStdString();
    return outcome;
  }
  outcome.image = document::ImageFromQImage(document::PictureInSrgb(picture, "jpeg", data, turn));
  return outcome;
}

Outcome ThroughReader(const QByteArray& data) {
  Outcome outcome;
  try {
    // The second argument is the name that appears in messages, quotes included, and has to equal
    // the one written out in ThroughQt.
    document::PictureDecoder decoder(data, "'x.jpg'", "jpg");
    outcome.image = decoder.Decode();
    EXPECT_TRUE(decoder.Transparency().isNull());
  } catch (const document::PictureError& error) {
    outcome.message = error.what();
  }
  return outcome;
}

// The reader a row at a time where it takes the file, into a ring of 16
// rows that a taker copies out as they are told: the last row is told only
// once the picture is known whole, and on a failure the rows stop short.
Outcome ThroughRows(const QByteArray& data) {
  Outcome outcome;
  document::PictureDecoder decoder(data, "'x.jpg'", "jpg");
  // Files that need turning or colour conversion go through the whole-picture reader instead, so
  // that every caller still gets an outcome to compare.
  if (!decoder.DecodesRows()) return ThroughReader(data);
  const int width = decoder.AnnouncedSize().width(), height = decoder.AnnouncedSize().height();
  Image ring(width, 16), copied(width, height);
  const imageops::PictureRows rows{width, height, {ring.Bits(), ring.Stride(), 16}};
  document::RowsReady made, done;
  bool all_told = false;
  std::thread taker([&] {
    for (int y = 0; y < height; ++y) {
      // A false answer means that no further rows will come; the thread then ends with all_told
      // still false.
      if (!made.WaitFor(y + 1)) return;
      std::copy_n(rows.Row(y), ring.Stride(), copied.Row(y));
      // This lets the decoder write over the row, so it must come after the copy; published
      // earlier, the ring could change under it.
      done.Publish(y + 1);
    }
    all_told = true;
  });
  try {
    EXPECT_TRUE(decoder.DecodeRows(rows, made, &done));
  } catch (const document::PictureError& error) {
    outcome.message = error.what();
  }
  // all_told and copied are written by the other thread and may be read only after this join. On a
  // failure the join returns only if DecodeRows has stopped `made`; otherwise the taker would wait
  // for ever.
  taker.join();
  // Holds in both directions: a failed decode must not tell the last row, and a good one must tell
  // them all.
  EXPECT_EQ(all_told, outcome.message.empty());
  if (all_told) outcome.image = std::move(copied);
  return outcome;
}

void ExpectSameOutcome(const QByteArray& data, const std::string& what) {
  const Outcome qt = ThroughQt(data);
  const Outcome ours = ThroughReader(data);
  EXPECT_EQ(ours.message, qt.message) << what;
  const Outcome rows = ThroughRows(data);
  EXPECT_EQ(rows.message, qt.message) << what << " a row at a time";
  // Pixels are compared only where both sides decoded; if just one failed, the message check above
  // has already reported it.
  if (qt.message.empty() && rows.message.empty()) {
    EXPECT_EQ(testing_support::Difference(rows.image, qt.image), "") << what << " a row at a time";
  }
  if (qt.message.empty() && ours.message.empty()) {
    ASSERT_FALSE(ours.image.IsNull()) << what;
    EXPECT_EQ(testing_support::Difference(ours.image, qt.image), "") << what;
  }
}

TEST(JpegDecoder, GivesQtsPixelsForEveryLayoutOfFile) {
  const QByteArray adobe = AdobeRgbLikeProfile();
  struct Case {
    const char* name;
    Making making;
  };
  // Each entry changes only the fields it names, so the empty one is the default 4:2:0 colour
  // file.
  const Case cases[] = {
      {"4:2:0", {}},
      {"4:4:4", {.h = 1, .v = 1}},
      {"4:2:2", {.h = 2, .v = 1}},
      {"4:4:0", {.h = 1, .v = 2}},
      {"4:1:1", {.h = 4, .v = 1}},
      {"grey", {.grey = true}},
      {"stored as RGB", {.h = 1, .v = 1, .rgb = true}},
      {"progressive", {.progressive = true}},
      {"progressive grey", {.grey = true, .progressive = true}},
      {"arithmetic coding", {.arithmetic = true}},
      {"restart markers", {.width = 120, .height = 90, .restart_rows = 1}},
      {"1 x 1", {.width = 1, .height = 1}},
      {"1 x 23", {.width = 1, .height = 23}},
      {"23 x 1", {.width = 23, .height = 1}},
      {"odd size 4:2:0", {.width = 131, .height = 77}},
      {"large quality 100", {.width = 640, .height = 480, .quality = 100}},
      {"quality 10", {.quality = 10}},
      {"RGB profile", {.icc = adobe}},
      {"grey with an RGB profile", {.grey = true, .icc = adobe}},
      {"grey with a grey profile", {.grey = true, .icc = GreyProfile()}},
      {"grey turned", {.grey = true, .orientation = 8}},
      {"turned with an RGB profile", {.icc = adobe, .orientation = 5}},
  };
  for (const Case& c : cases) ExpectSameOutcome(MadeJpeg(c.making), c.name);
  // Width and height differ, so an orientation from 5 to 8, which swaps them, cannot pass with the
  // wrong shape.
  for (int orientation = 1; orientation <= 8; ++orientation)
    ExpectSameOutcome(MadeJpeg({.width = 31, .height = 9, .orientation = orientation}),
                      "orientation " + std::to_string(orientation));

  // A CMYK file (left to the toolkit and picture_colour.h).
  QImage cmyk_source(9, 5, QImage::Format_RGB32);
  cmyk_source.fill(qRgb(200, 40, 90));
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 9;
  info.image_height = 5;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> inks(9 * 4);
  // The values repeat every 5 samples while a pixel takes 4, so neighbouring pixels differ: the
  // first is 0, 40, 80, 120 and the second 160, 0, 40, 80.
  for (std::size_t i = 0; i < inks.size(); ++i) inks[i] = static_cast<JSAMPLE>(40 * (i % 5));
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = inks.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const QByteArray cmyk(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
  std::free(out);
  ExpectSameOutcome(cmyk, "CMYK");
}

// Only a JPEG with nothing to turn and no colours to convert is decoded a
// row at a time.
TEST(JpegDecoder, DecodesRowsOfPlainJpegsOnly) {
  const auto rows = [](const QByteArray& data, const QByteArray& suffix = "jpg") {
    return document::PictureDecoder(data, "'x'", suffix).DecodesRows();
  };
  EXPECT_TRUE(rows(MadeJpeg({})));
  EXPECT_TRUE(rows(MadeJpeg({.grey = true})));
  EXPECT_TRUE(rows(MadeJpeg({.progressive = true})));
  // Orientation 1 means upright, so a file that carries the tag can still go row by row.
  EXPECT_TRUE(rows(MadeJpeg({.orientation = 1})));
  EXPECT_FALSE(rows(MadeJpeg({.orientation = 6})));
  EXPECT_FALSE(rows(MadeJpeg({.icc = AdobeRgbLikeProfile()})));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImage(5, 4, QImage::Format_RGB32).save(&buffer, "png");
  EXPECT_FALSE(rows(png, "png"));
}

TEST(JpegDecoder, ReportsDamageAsQtsReaderDid) {
  // At 4:2:0 the 64 rows make 4 rows of block groups, so an interval of 2 puts one restart marker
  // in the middle of the scan.
  const QByteArray whole = MadeJpeg({.width = 96, .height = 64, .restart_rows = 2});
  const QByteArray progressive = MadeJpeg({.width = 96, .height = 64, .progressive = true});
  // Cut short inside the scan (libjpeg fills in and warns).
  ExpectSameOutcome(whole.left(whole.size() * 2 / 3), "cut");
  ExpectSameOutcome(progressive.left(progressive.size() * 2 / 3), "cut progressive");
  // Stray bytes between the header's segments: libjpeg warns while the
  // header is read, which Qt's reader lets pass, and then says nothing more
  // about the picture.
  {
    QByteArray stray = whole;
    stray.insert(stray.indexOf("\xFF\xDB"), "abc", 3);
    ExpectSameOutcome(stray, "stray bytes in the header");
    const qsizetype scan = stray.indexOf("\xFF\xDA");
    // The scan header of three components takes 14 bytes, marker included, so offset 40 lies
    // within the coded data. Neither new byte is 0xFF, so they start no marker themselves.
    stray[scan + 40] = '\x13';
    stray[scan + 41] = '\x37';
    ExpectSameOutcome(stray, "stray bytes in the header and damaged scan data");
  }
  // Bytes of the scan data changed, at seeded places: bad Huffman codes,
  // lost restart markers, markers where none belong.
  std::mt19937 random(11);
  for (const QByteArray& file : {whole, progressive}) {
    const qsizetype scan = file.indexOf("\xFF\xDA");
    ASSERT_GT(scan, 0);
    for (int trial = 0; trial < 60; ++trial) {
      QByteArray damaged = file;
      // One to three bytes change per trial, and the fixed seed makes a trial number enough to
      // find the same damage again.
      const int changes = 1 + trial % 3;
      for (int i = 0; i < changes; ++i) {
        // Offset 14 is the first byte after the scan header. The remainder is at most size - scan
        // - 17, so the last place is size - 3 and the two-byte end marker stays whole.
        const auto at =
            static_cast<qsizetype>(scan + 14 + random() % static_cast<std::uint32_t>(file.size() - scan - 16));
        // Every fourth trial writes 0xFF, the byte that introduces a marker; the others take any
        // value.
        damaged[at] = static_cast<char>(trial % 4 == 0 ? 0xFF : random() & 0xFF);
      }
      ExpectSameOutcome(damaged, "damaged trial " + std::to_string(trial));
    }
  }
}

// --- The writer.

QByteArray WrittenByQt(const Image& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  // The QImage only refers to the image's memory, which must stay alive until the write is done.
  const QImage picture(image.Bits(), image.Width(), image.Height(), static_cast<qsizetype>(image.Stride()),
                       QImage::Format_RGB32);
  EXPECT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
  return bytes;
}

QByteArray WrittenByUs(const Image& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_EQ(document::WriteJpeg(image, quality, buffer), "");
  return bytes;
}

TEST(JpegWriter, WritesQtsBytes) {
  struct Picture {
    const char* name;
    Image image;
  };
  const Picture pictures[] = {
      {"noise 64 x 48", testing_support::RandomImage(64, 48, 3)},
      {"pattern 333 x 211", testing_support::PatternImage(333, 211, 5)},
      {"1 x 1", testing_support::RandomImage(1, 1, 4)},
      {"1 x 29", testing_support::PatternImage(1, 29, 6)},
      {"29 x 1", testing_support::PatternImage(29, 1, 8)},
      {"flat 40 x 40", testing_support::FilledImage(40, 40, 0xFF336699u)},
  };
  for (const Picture& p : pictures)
    for (const int quality : {1, 25, 50, 75, 90, 91, 95, 100}) {
      const QByteArray ours = WrittenByUs(p.image, quality);
      // Comparing bytes and not pixels also catches a different table, sampling or marker that
      // would decode to the same picture.
      EXPECT_EQ(ours, WrittenByQt(p.image, quality)) << p.name << " at quality " << quality;
    }
}

TEST(JpegWriter, EncodePictureWritesTheDefaultQualityAndClampsOthers) {
  const Image image = testing_support::PatternImage(70, 50, 9);
  const auto encoded = [&](std::optional<int> quality) {
    document::EncodeOptions options;
    options.quality = quality;
    return document::EncodedPicture(image, "jpg", "out", options);
  };
  EXPECT_EQ(encoded(std::nullopt), WrittenByQt(image, document::kDefaultJpegQuality));
  EXPECT_EQ(encoded(0), WrittenByQt(image, 1));
  EXPECT_EQ(encoded(140), WrittenByQt(image, 100));
}

// A picture still being made: each row is read once it is there, so that
// the file is the one of the finished picture; rows that never come end the
// write with the reason, for every format.
TEST(JpegWriter, ReadsARowOnlyOnceItIsMade) {
  const Image finished = testing_support::PatternImage(333, 211, 5);
  // In the first round the rows start black, so a row read before it is made would change the
  // file.
  Image image = testing_support::FilledImage(333, 211, 0xFF000000u);
  // Whole, and through a ring of 24 rows the maker writes over once the
  // writer has taken them.
  for (const int ring_rows : {image.Height(), 24}) {
    document::RowsReady made, taken;
    const imageops::PictureRows rows{image.Width(), image.Height(), {image.Bits(), image.Stride(), ring_rows}};
    std::thread maker([&] {
      for (int y = 0; y < image.Height(); ++y) {
        // Row y goes where row y - ring_rows was, so that one must have been taken first: with 24
        // rows, row 24 waits until 1 row is taken. With the whole picture in memory the number
        // never exceeds 0, and there is nothing to wait for.
        if (!taken.WaitFor(y + 1 - ring_rows)) return;
        std::copy_n(finished.Row(y), finished.Stride(), rows.Row(y));
        // Batches of 7 do not line up with the 8 or 16 rows JPEG codes together, and 211 = 30 * 7
        // + 1 leaves a last batch of one row. The pause gives the writer time to catch up and
        // wait.
        if (y % 7 == 6 || y + 1 == image.Height()) {
          made.Publish(y + 1);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      }
    });
    document::PictureInProgress picture;
    picture.rows = rows;
    picture.made = &made;
    picture.taken = &taken;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(document::WriteJpeg(picture, 90, buffer), "");
    maker.join();
    EXPECT_EQ(bytes, WrittenByUs(finished, 90)) << ring_rows;
    EXPECT_EQ(taken.Ready(), image.Height());
  }

  // Rows that never come end the write, whatever the format, and tell the
  // maker to stop.
  for (const char* format : {"jpg", "png", "bmp", "ppm"}) {
    document::RowsReady short_of_rows, taken;
    // 100 of the 211 rows are announced and then no more. The pixels themselves are all in memory,
    // so only this count tells the encoder that the rest are missing.
    short_of_rows.Publish(100);
    short_of_rows.Stop();
    document::PictureInProgress picture = document::PictureInProgress::Whole(finished);
    picture.made = &short_of_rows;
    picture.taken = &taken;
    QBuffer none;
    none.open(QIODevice::WriteOnly);
    const std::string reason = document::EncodePicture(picture, *document::FindWriteFormat(format), none, {});
    EXPECT_NE(reason.find(document::kPictureUnfinished), std::string::npos) << format << ": " << reason;
    // If the encoder had not stopped `taken`, this call would block instead of answering false, as
    // a maker waiting for room would.
    EXPECT_FALSE(taken.WaitFor(finished.Height())) << format;
  }
}

// A device that takes `room` bytes, then refuses.
class ShortDevice : public QIODevice {
 public:
  explicit ShortDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

 protected:
  // QIODevice requires this override; the device is opened for writing only, so there is nothing
  // to read.
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 length) override {
    // A write that does not fit is refused whole, with nothing taken from the room; one that fits
    // exactly is accepted.
    if (length > room_) {
      setErrorString(QStringLiteral("No space left on device"));
      return -1;
    }
    room_ -= length;
    return length;
  }

 private:
  qint64 room_;
};

TEST(JpegWriter, AWriteThatFailsSaysWhy) {
  const Image image = testing_support::RandomImage(300, 300, 12);
  // Room 0 refuses the first bytes written, while larger rooms let the refusal come after some
  // have been accepted. In each case the device's own error string must come back as the reason.
  for (const qint64 room : {0, 100, 70000}) {
    ShortDevice device(room);
    EXPECT_EQ(document::WriteJpeg(image, 95, device), "No space left on device") << room;
  }
}

}  // namespace
