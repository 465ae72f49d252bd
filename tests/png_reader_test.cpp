#include "document/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QtEndian>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "document/picture_error.h"
#include "document/picture_reader.h"
#include "tests/test_support.h"

namespace {

using imageops::Image;

// --- PNG files made here, chunk by chunk ------------------------------------

void Append32(QByteArray& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>(v >> shift));
}

void AppendChunk(QByteArray& out, const char* type, const QByteArray& data, std::uint32_t crc_change = 0) {
  Append32(out, static_cast<std::uint32_t>(data.size()));
  QByteArray body = QByteArray(type, 4) + data;
  out += body;
  Append32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                                 static_cast<uInt>(body.size()))) ^
                    crc_change);
}

QByteArray Header(int width, int height, int depth = 8, int colour = 2, int interlace = 0) {
  QByteArray h;
  Append32(h, static_cast<std::uint32_t>(width));
  Append32(h, static_cast<std::uint32_t>(height));
  h.append(static_cast<char>(depth)).append(static_cast<char>(colour)).append('\0').append('\0');
  h.append(static_cast<char>(interlace));
  return h;
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The image's rows as PNG's filtered RGB rows, row y with filter(y).
QByteArray FilteredRows(const Image& image, const std::function<int(int)>& filter) {
  const int w = image.Width();
  QByteArray rows;
  std::vector<int> above(static_cast<std::size_t>(3 * w), 0), row(static_cast<std::size_t>(3 * w));
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = image.Row(y)[4 * x + 2 - c];
    const int f = filter(y);
    rows.append(static_cast<char>(f));
    for (int i = 0; i < 3 * w; ++i) {
      const int a = i >= 3 ? row[i - 3] : 0, b = above[i], c = i >= 3 ? above[i - 3] : 0;
      const int predicted = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? Paeth(a, b, c) : 0;
      rows.append(static_cast<char>((row[i] - predicted) & 0xFF));
    }
    above = row;
  }
  return rows;
}

QByteArray Zlib(const QByteArray& data, int window_bits = 15) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(static_cast<qsizetype>(z.total_out));
  deflateEnd(&z);
  return out;
}

struct Recipe {
  std::function<int(int)> filter = [](int y) { return y % 5; };
  qsizetype idat_bytes = 0;       // 0: one IDAT chunk
  bool empty_idat = false;        // an IDAT chunk of no bytes among them
  bool physical = true;           // a pHYs chunk
  QByteArray before_idat;         // whole chunks put before the IDATs
  QByteArray after_idat;          // and after them
  std::function<void(QByteArray&)> rows_change;    // on the filtered rows
  std::function<void(QByteArray&)> stream_change;  // on the zlib stream
  QByteArray header;              // in place of the picture's own
  int window_bits = 15;
  std::uint32_t idat_crc_change = 0;
  QByteArray trailing;            // bytes after IEND
};

QByteArray Png(const Image& image, const Recipe& r = {}) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  AppendChunk(png, "IHDR", r.header.isEmpty() ? Header(image.Width(), image.Height()) : r.header);
  if (r.physical) {
    QByteArray phys;
    Append32(phys, 3780);
    Append32(phys, 3780);
    phys.append('\1');
    AppendChunk(png, "pHYs", phys);
  }
  png += r.before_idat;
  QByteArray rows = FilteredRows(image, r.filter);
  if (r.rows_change) r.rows_change(rows);
  QByteArray stream = Zlib(rows, r.window_bits);
  if (r.stream_change) r.stream_change(stream);
  const qsizetype step = r.idat_bytes > 0 ? r.idat_bytes : stream.size();
  for (qsizetype at = 0; at < stream.size(); at += step) {
    AppendChunk(png, "IDAT", stream.mid(at, step), r.idat_crc_change);
    if (r.empty_idat && at == 0) AppendChunk(png, "IDAT", {});
  }
  png += r.after_idat;
  AppendChunk(png, "IEND", {});
  return png + r.trailing;
}

// libpng's pixels, through Qt's reader, as Source is made of them.
Image QtPixels(const QByteArray& png) {
  const QImage picture = QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32);
  if (picture.isNull()) return {};
  Image image(picture.width(), picture.height());
  for (int y = 0; y < picture.height(); ++y) std::memcpy(image.Row(y), picture.constScanLine(y), image.Stride());
  return image;
}

// Decoded here into memory that held other bytes, which must all be gone.
bool Ours(QByteArray& png, int w, int h, Image& out) {
  out = Image(w, h);
  std::fill_n(out.Bits(), out.ByteCount(), std::uint8_t{0xCD});
  return document::ReadPlainPng(png, out);
}

// Every filter on every row position, a row of one pixel and a column of
// one, widths of every remainder, the data in one IDAT chunk or spread over
// many (of a byte, of a few, with an empty one among them): the pixels are
// libpng's, and the file's bytes are as they were.
TEST(PngReader, PixelsAreLibpngsForEveryFilterShapeAndChunking) {
  struct Shape {
    int w, h;
  };
  const Shape shapes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 3}, {33, 17}, {64, 9}};
  const std::vector<std::pair<std::string, std::function<int(int)>>> filters = {
      {"mixed", [](int y) { return y % 5; }},      {"none", [](int) { return 0; }},
      {"sub", [](int) { return 1; }},              {"up", [](int) { return 2; }},
      {"average", [](int) { return 3; }},          {"paeth", [](int) { return 4; }},
      {"mixed backwards", [](int y) { return 4 - y % 5; }}};
  for (const Shape& s : shapes) {
    const Image image = testing_support::Opaque(testing_support::RandomImage(s.w, s.h, static_cast<std::uint32_t>(s.w * 31 + s.h)));
    for (const auto& [name, filter] : filters) {
      for (const qsizetype chunk : {qsizetype{0}, qsizetype{1}, qsizetype{7}}) {
        Recipe r;
        r.filter = filter;
        r.idat_bytes = chunk;
        r.empty_idat = chunk == 7;
        r.physical = chunk != 1;
        QByteArray png = Png(image, r);
        const QByteArray original(png.constData(), png.size());  // a copy of its own: `png` is not shared
        Image ours;
        const std::string what = std::to_string(s.w) + " x " + std::to_string(s.h) + ", " + name + ", IDATs of " +
                                 std::to_string(chunk);
        ASSERT_TRUE(Ours(png, s.w, s.h, ours)) << what;
        EXPECT_TRUE(ours == QtPixels(original)) << what;
        EXPECT_TRUE(ours == image) << what;
        EXPECT_EQ(png, original) << what;
      }
    }
  }
}

// Pictures with smooth areas, where the filters predict well and the zlib
// stream has long matches across IDAT chunks.
TEST(PngReader, PatternPicturesAreLibpngs) {
  const Image image = testing_support::PatternImage(301, 77, 3);
  Recipe r;
  r.idat_bytes = 500;
  QByteArray png = Png(image, r);
  Image ours;
  ASSERT_TRUE(Ours(png, 301, 77, ours));
  EXPECT_TRUE(ours == QtPixels(png));
}

// Files of another kind, or with a flaw, are left to libpng, and as they
// were.
TEST(PngReader, OtherKindsAndFlawsAreLeftToLibpngUntouched) {
  const Image image = testing_support::Opaque(testing_support::RandomImage(9, 6, 4));
  QByteArray gamma;
  Append32(gamma, 45455);
  QByteArray gama_chunk, text_chunk, second_phys;
  AppendChunk(gama_chunk, "gAMA", gamma);
  AppendChunk(text_chunk, "tEXt", QByteArray("Comment\0hello", 13));
  {
    QByteArray phys;
    Append32(phys, 1);
    Append32(phys, 1);
    phys.append('\0');
    AppendChunk(second_phys, "pHYs", phys);
  }
  struct Case {
    const char* name;
    Recipe recipe;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto change) {
    Recipe r;
    r.idat_bytes = 40;
    change(r);
    cases.push_back({name, r});
  };
  add("a gamma chunk", [&](Recipe& r) { r.before_idat = gama_chunk; });
  add("a text chunk", [&](Recipe& r) { r.before_idat = text_chunk; });
  add("a text chunk after the data", [&](Recipe& r) { r.after_idat = text_chunk; });
  add("a second pHYs", [&](Recipe& r) { r.before_idat = second_phys; });
  add("an IDAT's CRC wrong", [](Recipe& r) { r.idat_crc_change = 1; });
  add("16 bits a channel", [](Recipe& r) { r.header = Header(9, 6, 16); });
  add("RGBA", [](Recipe& r) { r.header = Header(9, 6, 8, 6); });
  add("interlaced", [](Recipe& r) { r.header = Header(9, 6, 8, 2, 1); });
  add("another size than the picture's", [](Recipe& r) { r.header = Header(6, 9); });
  add("a filter of 5", [](Recipe& r) { r.rows_change = [](QByteArray& rows) { rows[28 * 2] = 5; }; });
  add("a row short", [](Recipe& r) { r.rows_change = [](QByteArray& rows) { rows.chop(28); }; });
  add("a byte too many", [](Recipe& r) { r.rows_change = [](QByteArray& rows) { rows.append('\0'); }; });
  add("a wrong Adler-32", [](Recipe& r) { r.stream_change = [](QByteArray& s) { s[s.size() - 1] ^= 1; }; });
  add("bytes after the zlib stream", [](Recipe& r) { r.stream_change = [](QByteArray& s) { s.append("xyz"); }; });
  add("a window of 512 bytes", [](Recipe& r) { r.window_bits = 9; });
  add("bytes after IEND", [](Recipe& r) { r.trailing = "junk"; });
  {
    // Each case's flaw is what makes the difference.
    Recipe plain;
    plain.idat_bytes = 40;
    QByteArray png = Png(image, plain);
    Image ours;
    ASSERT_TRUE(Ours(png, 9, 6, ours));
  }
  for (const Case& c : cases) {
    QByteArray png = Png(image, c.recipe);
    const QByteArray original(png.constData(), png.size());  // a copy of its own: `png` is not shared
    Image ours;
    EXPECT_FALSE(Ours(png, 9, 6, ours)) << c.name;
    EXPECT_EQ(png, original) << c.name;
  }

  // An IDAT chunk apart from the others.
  {
    QByteArray png = Png(image);
    const qsizetype idat = png.indexOf("IDAT") - 4;
    const qsizetype length = 12 + static_cast<qsizetype>(qFromBigEndian<quint32>(png.constData() + idat));
    QByteArray split = png.left(idat);
    const QByteArray stream = png.mid(idat + 8, length - 12);
    AppendChunk(split, "IDAT", stream.left(10));
    AppendChunk(split, "tIME", QByteArray(7, '\1'));
    AppendChunk(split, "IDAT", stream.mid(10));
    AppendChunk(split, "IEND", {});
    const QByteArray original(split.constData(), split.size());
    Image ours;
    EXPECT_FALSE(Ours(split, 9, 6, ours));
    EXPECT_EQ(split, original);
  }
  // Cut short, and shared with another array.
  {
    QByteArray png = Png(image);
    QByteArray cut = png.left(png.size() - 5);
    Image ours;
    EXPECT_FALSE(Ours(cut, 9, 6, ours));
    ASSERT_TRUE(Ours(png, 9, 6, ours));
    const QByteArray other = png;
    EXPECT_FALSE(Ours(png, 9, 6, ours));
    EXPECT_EQ(png, other);
  }
}

// Through the picture reader: the file's bytes (kept for its metadata) are
// unchanged, the picture is libpng's, and a flawed file is still refused
// as libpng finds it.
TEST(PngReader, ThePictureReaderGivesLibpngsPixels) {
  const Image image = testing_support::Opaque(testing_support::PatternImage(130, 45, 8));
  Recipe r;
  r.idat_bytes = 1000;
  const QByteArray png = Png(image, r);
  // A file's bytes as the reader has them: an array of its own.
  document::PictureDecoder decoder(QByteArray(png.constData(), png.size()), "'x.png'", "png");
  EXPECT_TRUE(decoder.Decode() == QtPixels(png));
  EXPECT_EQ(decoder.Bytes(), png);
  EXPECT_EQ(decoder.FrameCount(), 1);

  r.idat_crc_change = 1;
  document::PictureDecoder damaged(Png(image, r), "'y.png'", "png");
  EXPECT_THROW(damaged.Decode(), document::PictureError);
}

// What the picture reader makes of a file: its pixels, or why it refused it.
std::string Outcome(QByteArray file, Image* pixels) {
  try {
    document::PictureDecoder decoder(std::move(file), "'m.png'", "png");
    *pixels = decoder.Decode();
    return "read";
  } catch (const document::PictureError& e) {
    return e.what();
  }
}

// Files with a few bytes changed (their chunks' CRCs mostly made right
// again, so that the change reaches the header, the stream or the rows) or
// cut short: the reader gives the same pixels, or the same refusal, whether
// the file is decoded here or, shared with another array, by libpng alone.
TEST(PngReader, ChangedFilesReadAsLibpngReadsThem) {
  const Image image = testing_support::Opaque(testing_support::PatternImage(13, 7, 2));
  Recipe r;
  r.idat_bytes = 50;
  const QByteArray png = Png(image, r);
  std::mt19937 rng(7);
  int decoded_here = 0;
  for (int round = 0; round < 3000; ++round) {
    QByteArray changed(png.constData(), png.size());
    if (rng() % 8 == 0) {
      changed.truncate(8 + static_cast<qsizetype>(rng() % static_cast<std::uint32_t>(changed.size() - 8)));
    } else {
      for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
        changed[8 + static_cast<qsizetype>(rng() % static_cast<std::uint32_t>(changed.size() - 8))] =
            static_cast<char>(rng());
    }
    if (rng() % 10 != 0) {
      for (qsizetype at = 8; at + 12 <= changed.size();) {
        const auto length = static_cast<qsizetype>(qFromBigEndian<quint32>(changed.constData() + at));
        if (length < 0 || length > changed.size() - at - 12) break;
        const auto sum = static_cast<quint32>(
            crc32(0, reinterpret_cast<const Bytef*>(changed.constData() + at + 4), static_cast<uInt>(length + 4)));
        qToBigEndian(sum, changed.data() + at + 8 + length);
        at += 12 + length;
      }
    }
    const QByteArray shared = changed;
    Image by_libpng, here;
    const std::string libpng = Outcome(shared, &by_libpng);
    QByteArray own(changed.constData(), changed.size());
    {
      Image probe(13, 7);
      QByteArray trial(changed.constData(), changed.size());
      if (document::ReadPlainPng(trial, probe)) ++decoded_here;
    }
    const std::string ours = Outcome(std::move(own), &here);
    ASSERT_EQ(ours, libpng) << "round " << round;
    if (ours == "read") {
      ASSERT_TRUE(here == by_libpng) << "round " << round;
    }
  }
  // Changed files of the kind decoded here were among them (most changes
  // to the stream break its checksum).
  EXPECT_GT(decoded_here, 50);
}

}  // namespace
