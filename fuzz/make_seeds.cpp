// Writes the fuzz target's seed corpus: a small valid picture in every
// format and variant Qt reads here, and pictures whose headers announce
// sizes far beyond what animefx takes.
//
//   animefx_make_seeds FOLDER
//
// Formats Qt writes are written by Qt; GIF, TGA, MNG, SVG, the plain-text
// netpbm forms, run-length BMP and the OS/2 BMP header are built here byte
// by byte. The corpus in the repository was made with this program; run it
// again after adding a variant.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

// Set in main before the first Save, which resolves each name against it.
QDir g_folder;

// A short write counts as a failure too. The program ends at the first one, so a run that reaches
// its closing message has had each write accepted.
void Save(const QString& name, const QByteArray& bytes) {
  QFile file(g_folder.filePath(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    std::exit(1);
  }
}

// The pixels are set in ARGB32 and converted afterwards, because setPixel on an indexed image
// takes a palette index, not a colour. Alpha falls by 11 for each step right or down: 255 at (0,
// 0), 145 at (6, 4).
QImage Pattern(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgba(x * 37 & 255, y * 53 & 255, (x ^ y) * 29 & 255, 255 - (x + y) * 11 % 256));
  return image.convertToFormat(format);
}

// Encodes into memory with the format named outright, as there is no file name to tell it from.
// `tune` runs before write, since the writer's options count only if they are set by then.
QByteArray Written(const QImage& image, const char* format, const std::function<void(QImageWriter&)>& tune = {}) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (tune) tune(writer);
  if (!writer.write(image)) {
    std::fprintf(stderr, "Qt cannot write %s: %s\n", format, qPrintable(writer.errorString()));
    std::exit(1);
  }
  return bytes;
}

// Keeps the low byte of each value, so callers can pass v and v >> 8 without masking them.
QByteArray Of(std::initializer_list<unsigned> bytes) {
  QByteArray out;
  for (unsigned b : bytes) out += static_cast<char>(b & 255);
  return out;
}

// Low byte first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped.
QByteArray Le16(unsigned v) { return Of({v, v >> 8}); }
QByteArray Le32(quint32 v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
QByteArray Be32(quint32 v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
  return b;
}

// The bitwise CRC-32 that PNG chunks and gzip share. 0u - (crc & 1u) is all ones when the low bit
// is set and zero otherwise, so the polynomial is applied without a branch. The cast to quint8
// keeps bytes from 0x80 up from being sign-extended into the upper bits.
quint32 Crc32(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFFu;
  for (char ch : data) {
    crc ^= static_cast<quint8>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The length counts the data alone, while the CRC covers the type and the data.
QByteArray PngChunk(const QByteArray& type, const QByteArray& data) {
  const QByteArray body = type + data;
  return Be32(static_cast<quint32>(data.size())) + body + Be32(Crc32(body));
}

// A zlib stream of `raw`, as PNG and MNG hold it.
QByteArray Zlib(const QByteArray& raw) { return qCompress(raw).mid(4); }

// --- GIF: LZW as GIF writes it -------------------------------------------------

QByteArray Lzw(const std::vector<int>& pixels, int min_code_size) {
  // The two control codes follow the pixel codes: a min_code_size of 2 gives clear 4 and end 5, so
  // table entries start at 6 and codes start 3 bits wide. Pixels must be below `clear`.
  const int clear = 1 << min_code_size, end = clear + 1;
  QByteArray out;
  quint32 bits = 0;
  int held = 0, size = min_code_size + 1;
  // Packs codes low bit first. Fewer than 8 bits stay held between calls, so with a code of 12
  // bits at most 19 are in use and `bits` cannot overflow.
  auto put = [&](int code) {
    bits |= static_cast<quint32>(code) << held;
    held += size;
    while (held >= 8) {
      out += static_cast<char>(bits & 255);
      bits >>= 8;
      held -= 8;
    }
  };
  std::map<std::pair<int, int>, int> table;
  int next = end + 1;
  put(clear);
  // -1 means that no run has begun. Otherwise `prefix` is the code of the longest run matched so
  // far, which is written only when the next pixel no longer extends it.
  int prefix = -1;
  for (int p : pixels) {
    if (prefix < 0) {
      prefix = p;
      continue;
    }
    const auto found = table.find({prefix, p});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    put(prefix);
    if (next < 4096) {
      table[{prefix, p}] = next++;
      // With 3-bit codes, adding entry 8 makes next 9, and 8 == 1 << 3 widens the following codes
      // to 4 bits. The width stops at 12, enough for the last entry, 4095.
      if (next - 1 == (1 << size) && size < 12) ++size;  // the decoder grows once it holds this entry
    } else {
      // The clear code must go out at the old width, before size is reset, because the decoder
      // reads it at that width.
      put(clear);
      table.clear();
      next = end + 1;
      size = min_code_size + 1;
    }
    prefix = p;
  }
  // Writes the run still pending at the end; with no pixels at all the stream is just clear and
  // end.
  if (prefix >= 0) put(prefix);
  put(end);
  // The last bits go out as a whole byte, filled up with zeros.
  if (held > 0) out += static_cast<char>(bits & 255);
  return out;
}

// Each block has its length in one byte before it, hence the limit of 255, and a zero length ends
// the list. 300 bytes become blocks of 255 and 45 and the final zero, 303 bytes in all.
QByteArray SubBlocks(const QByteArray& data) {
  QByteArray out;
  for (qsizetype i = 0; i < data.size(); i += 255) {
    const QByteArray block = data.mid(i, 255);
    out += static_cast<char>(block.size());
    out += block;
  }
  return out + '\0';
}

// `index` gives the palette index at (x, y), which must lie inside the colour table; a negative
// `transparent` leaves out the extension that names a transparent index.
QByteArray Gif(int width, int height, int colours, bool interlaced, int transparent,
               const std::function<int(int, int)>& index) {
  // The table's size must be a power of two, at least 2: 16 colours take 4 bits, 5 colours would
  // take 3.
  int table_bits = 1;
  while ((1 << table_bits) < colours) ++table_bits;
  QByteArray out = "GIF89a" + Le16(width) + Le16(height);
  // The table's presence flag, the colour resolution, and the table's bits less one: 16 colours
  // give 0xF3.
  out += static_cast<char>(0x80 | 0x70 | (table_bits - 1));
  out += '\0';
  out += '\0';
  for (int i = 0; i < (1 << table_bits); ++i) {
    out += static_cast<char>(i * 97 & 255);
    out += static_cast<char>(i * 31 & 255);
    out += static_cast<char>(255 - i * 13 % 256);
  }
  if (transparent >= 0) {
    // The length is passed because the literal holds zero bytes, at which a plain C string would
    // end.
    out += QByteArray("\x21\xF9\x04\x01\x00\x00", 6);
    out += static_cast<char>(transparent);
    out += '\0';
  }
  out += ',' + Le16(0) + Le16(0) + Le16(width) + Le16(height);
  out += static_cast<char>(interlaced ? 0x40 : 0);
  // GIF's LZW starts at no less than 2 bits, even for a table of two colours.
  const int min_code_size = std::max(2, table_bits);
  out += static_cast<char>(min_code_size);
  std::vector<int> rows;
  if (interlaced) {
    // Rows are stored in four passes: a height of 11 gives 0 8, then 4, then 2 6 10, then 1 3 5 7
    // 9. `index` still gets the real row, so the decoded picture comes out in its proper order.
    for (int pass : {0, 1, 2, 3}) {
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
    }
  } else {
    for (int y = 0; y < height; ++y) rows.push_back(y);
  }
  std::vector<int> pixels;
  for (int y : rows)
    for (int x = 0; x < width; ++x) pixels.push_back(index(x, y));
  out += SubBlocks(Lzw(pixels, min_code_size));
  return out + ';';
}

// --- TGA ---------------------------------------------------------------------

QByteArray TgaHeader(int type, int width, int height, int depth) {
  // The fields left at zero say that there is no ID text and no colour map, so the pixels follow
  // straight after these 18 bytes.
  QByteArray h(18, '\0');
  h[2] = static_cast<char>(type);
  h.replace(12, 2, Le16(width));
  h.replace(14, 2, Le16(height));
  h[16] = static_cast<char>(depth);
  h[17] = 0x20;  // top-left origin
  return h;
}
// The eight zero bytes are the offsets of the extension and developer areas, zero for absent. The
// signature's 17 characters and a closing zero make 26 bytes in all.
QByteArray TgaFooter() { return QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 17) + '\0'; }

// --- BMP ---------------------------------------------------------------------

QByteArray BmpRle8(int width, int height) {
  QByteArray pixels;
  for (int y = 0; y < height; ++y) {
    // The run's length is a single byte, so the width must not exceed 255.
    pixels += static_cast<char>(width);  // one run a row
    pixels += static_cast<char>(y % 4);
    // The pair 0, 0 ends a row; the pair 0, 1 after the loop ends the bitmap.
    pixels += QByteArray("\x00\x00", 2);
  }
  pixels += QByteArray("\x00\x01", 2);
  QByteArray palette;
  for (int i = 0; i < 4; ++i) palette += Le32(0x00204080u * static_cast<quint32>(i + 1));
  // The file header, the info header and four palette entries of 4 bytes: 14 + 40 + 16 puts the
  // pixels at 70.
  const quint32 offset = 14 + 40 + static_cast<quint32>(palette.size());
  QByteArray info = Le32(40) + Le32(width) + Le32(height) + Le16(1) + Le16(8) + Le32(1) +
                    Le32(static_cast<quint32>(pixels.size())) + Le32(2835) + Le32(2835) + Le32(4) + Le32(0);
  return "BM" + Le32(offset + static_cast<quint32>(pixels.size())) + Le32(0) + Le32(offset) + info + palette + pixels;
}

QByteArray BmpOs2(int width, int height) {
  QByteArray pixels;
  // BMP rows are padded to a multiple of four bytes: 7 pixels take 21 bytes and are stored in 24.
  const int row = (width * 3 + 3) / 4 * 4;
  for (int y = 0; y < height; ++y) {
    QByteArray r(row, '\0');
    for (int x = 0; x < width * 3; ++x) r[x] = static_cast<char>(x * 7 + y * 3);
    pixels += r;
  }
  // The OS/2 header is 12 bytes long with 16-bit sizes, and 24-bit pixels need no palette, so the
  // pixels start at 26.
  const quint32 offset = 14 + 12;
  return "BM" + Le32(offset + static_cast<quint32>(pixels.size())) + Le32(0) + Le32(offset) + Le32(12) + Le16(width) +
         Le16(height) + Le16(1) + Le16(24) + pixels;
}

// Only 64 bytes of pixels follow, whatever the header claims. A negative height, which marks rows
// stored from the top down, keeps its two's complement bits through the cast.
QByteArray BmpAnnouncing(qint32 width, qint32 height) {
  const QByteArray info = Le32(40) + Le32(static_cast<quint32>(width)) + Le32(static_cast<quint32>(height)) + Le16(1) +
                          Le16(24) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  return "BM" + Le32(54 + 64) + Le32(0) + Le32(54) + info + QByteArray(64, '\x55');
}

// The CRCs are worked out over the announced sizes, so the chunks check out and a reader gets as
// far as the sizes themselves.
QByteArray PngAnnouncing(quint32 width, quint32 height) {
  const QByteArray header = Be32(width) + Be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", Zlib(QByteArray(64, '\0'))) +
         PngChunk("IEND", {});
}

// A JPEG whose frame header announces another size: Qt's own JPEG with the
// height and width of its start-of-frame marker (0xFFC0 or 0xFFC2) changed.
QByteArray JpegAnnouncing(const QByteArray& jpeg, int width, int height) {
  QByteArray out = jpeg;
  // Starts after the two-byte start-of-image marker; the bound keeps the four size bytes, at i + 5
  // to i + 8, inside the data.
  for (qsizetype i = 2; i + 9 < out.size(); ++i) {
    if (static_cast<quint8>(out[i]) == 0xFF &&
        (static_cast<quint8>(out[i + 1]) == 0xC0 || static_cast<quint8>(out[i + 1]) == 0xC2)) {
      // The marker, the segment's length and the sample precision take five bytes; then come the
      // height and the width, in that order, high byte first.
      out.replace(i + 5, 4, Of({unsigned(height >> 8), unsigned(height), unsigned(width >> 8), unsigned(width)}));
      return out;
    }
  }
  std::fprintf(stderr, "no frame header in Qt's JPEG\n");
  std::exit(1);
}

QByteArray Mng(const QImage& image) {
  const QByteArray png = Written(image, "png");
  // A PNG's chunks follow its 8-byte signature; the MNG holds them as they are.
  const QByteArray chunks = png.mid(8);
  const QByteArray header =
      Be32(image.width()) + Be32(image.height()) + Be32(1) + Be32(1) + Be32(1) + Be32(1) + Be32(0);
  return QByteArray("\x8AMNG\r\n\x1a\n", 8) + PngChunk("MHDR", header) + chunks.left(chunks.size() - 12) +
         PngChunk("MEND", {});
}

QByteArray Gzip(const QByteArray& raw) {
  const QByteArray zlib = Zlib(raw);
  // Drops zlib's two-byte header and four-byte checksum, leaving the bare deflate data that gzip
  // wraps in its own header and trailer.
  const QByteArray deflate = zlib.mid(2, zlib.size() - 6);
  // The trailer holds the CRC and the length of the uncompressed bytes, both little-endian, unlike
  // the CRC of a PNG chunk.
  return QByteArray("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10) + deflate + Le32(Crc32(raw)) +
         Le32(static_cast<quint32>(raw.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Qt finds its image format plugins through the application object, so it has to exist before
  // the first picture is written.
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: animefx_make_seeds FOLDER\n");
    return 2;
  }
  // The result is not looked at: if the folder cannot be made, the first Save fails to open its
  // file and ends the program.
  QDir().mkpath(QString::fromLocal8Bit(argv[1]));
  g_folder = QDir(QString::fromLocal8Bit(argv[1]));

  // A width of 7 leaves a one-bit row short of a full byte and a 24-bit BMP row short of a
  // multiple of four, so row padding comes into play.
  const int w = 7, h = 5;
  // Formats Qt writes.
  Save("rgb.png", Written(Pattern(w, h, QImage::Format_RGB32), "png"));
  Save("argb.png", Written(Pattern(w, h, QImage::Format_ARGB32), "png"));
  Save("palette.png", Written(Pattern(w, h, QImage::Format_Indexed8), "png"));
  Save("grey.png", Written(Pattern(w, h, QImage::Format_Grayscale8), "png"));
  Save("grey16.png", Written(Pattern(w, h, QImage::Format_Grayscale16), "png"));
  Save("rgba64.png", Written(Pattern(w, h, QImage::Format_RGBA64), "png"));
  Save("mono.png", Written(Pattern(w, h, QImage::Format_Mono), "png"));
  Save("interlaced.png",
       Written(Pattern(w, h, QImage::Format_RGB32), "png", [](QImageWriter& wr) { wr.setOptimizedWrite(true); }));
  Save("rgb.bmp", Written(Pattern(w, h, QImage::Format_RGB32), "bmp"));
  Save("palette.bmp", Written(Pattern(w, h, QImage::Format_Indexed8), "bmp"));
  Save("mono.bmp", Written(Pattern(w, h, QImage::Format_Mono), "bmp"));
  Save("rle8.bmp", BmpRle8(w, h));
  Save("os2.bmp", BmpOs2(w, h));
  Save("rgb.jpg", Written(Pattern(16, 8, QImage::Format_RGB32), "jpg", [](QImageWriter& wr) { wr.setQuality(90); }));
  Save("progressive.jpg", Written(Pattern(16, 8, QImage::Format_RGB32), "jpg",
                                  [](QImageWriter& wr) { wr.setProgressiveScanWrite(true); }));
  Save("grey.jpg", Written(Pattern(w, h, QImage::Format_Grayscale8), "jpg"));
  Save("rgb.ppm", Written(Pattern(w, h, QImage::Format_RGB32), "ppm"));
  Save("grey.pgm", Written(Pattern(w, h, QImage::Format_Grayscale8), "pgm"));
  Save("mono.pbm", Written(Pattern(w, h, QImage::Format_Mono), "pbm"));
  Save("mono.xbm", Written(Pattern(w, h, QImage::Format_Mono), "xbm"));
  Save("colours.xpm", Written(Pattern(w, h, QImage::Format_ARGB32), "xpm"));
  Save("rgb.tif", Written(Pattern(w, h, QImage::Format_RGB32), "tif"));
  Save("argb.tif", Written(Pattern(w, h, QImage::Format_ARGB32), "tif"));
  Save("lzw.tif", Written(Pattern(w, h, QImage::Format_RGB32), "tif", [](QImageWriter& wr) { wr.setCompression(1); }));
  Save("lossy.webp", Written(Pattern(w, h, QImage::Format_RGB32), "webp"));
  // Quality 100 makes Qt write lossless WebP; huge.webp below depends on the same setting.
  Save("lossless.webp",
       Written(Pattern(w, h, QImage::Format_ARGB32), "webp", [](QImageWriter& wr) { wr.setQuality(100); }));
  Save("icon.ico", Written(Pattern(w, h, QImage::Format_ARGB32), "ico"));
  Save("cursor.cur", Written(Pattern(w, h, QImage::Format_ARGB32), "cur"));
  Save("icon.icns", Written(Pattern(16, 16, QImage::Format_ARGB32), "icns"));
  Save("mono.wbmp", Written(Pattern(w, h, QImage::Format_Mono), "wbmp"));

  // Formats built here.
  Save("rgb.gif", Gif(w, h, 16, false, -1, [](int x, int y) { return (x + 2 * y) % 16; }));
  Save("interlaced.gif", Gif(w, 11, 4, true, -1, [](int x, int y) { return (x * y) % 4; }));
  Save("transparent.gif", Gif(w, h, 4, false, 0, [](int x, int y) { return (x ^ y) & 3; }));
  // Enough different runs for the codes to grow to 12 bits and the table to
  // start again.
  Save("codes.gif",
       Gif(128, 96, 256, false, -1, [](int x, int y) { return ((x * 73 + y * 151) ^ (x * y * 19)) & 255; }));
  {
    QByteArray pixels;
    // Stored blue, green, red. Of cuts each value to a byte: the last pixel, i = 34, has a blue of
    // 306, stored as 50.
    for (int i = 0; i < w * h; ++i) pixels += Of({unsigned(i * 9), unsigned(i * 5), unsigned(255 - i)});
    Save("rgb.tga", TgaHeader(2, w, h, 24) + pixels + TgaFooter());
  }
  {
    QByteArray p3 = "P3\n# colours\n3 2\n255\n";
    QByteArray p2 = "P2\n3 2\n15\n";
    QByteArray p1 = "P1\n3 2\n";
    // Six values for 3 x 2 pixels, each within its file's maximum: no more than 255 in the PPM and
    // 10 of 15 in the PGM.
    for (int i = 0; i < 6; ++i) {
      p3 +=
          QByteArray::number(i * 40) + ' ' + QByteArray::number(255 - i * 30) + ' ' + QByteArray::number(i * 7) + '\n';
      p2 += QByteArray::number(i * 2) + ' ';
      p1 += QByteArray::number(i % 2) + ' ';
    }
    Save("plain.ppm", p3);
    Save("plain.pgm", p2);
    Save("plain.pbm", p1);
  }
  const QByteArray svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='6'>"
      "<rect x='1' y='1' width='5' height='3' fill='#c03080'/><circle cx='6' cy='3' r='2' fill='teal'/></svg>";
  Save("shapes.svg", svg);
  Save("shapes.svgz", Gzip(svg));
  Save("animation.mng", Mng(Pattern(w, h, QImage::Format_RGB32)));

  // Headers that announce sizes far beyond the layer set.
  Save("huge-2g.png", PngAnnouncing(0x7FFFFFFF, 0x7FFFFFFF));
  Save("huge-16385.png", PngAnnouncing(16385, 16385));
  Save("huge-wide.png", PngAnnouncing(0x7FFFFFFF, 1));
  Save("zero.png", PngAnnouncing(0, 0));
  // The height is the negative of the largest int, not the smallest int, so its absolute value
  // still fits 32 bits.
  Save("huge.bmp", BmpAnnouncing(0x7FFFFFFF, -0x7FFFFFFF));
  Save("huge-tall.bmp", BmpAnnouncing(1, 0x7FFFFFFF));
  // The screen's width and height are the four bytes after the six-byte signature; the frame
  // inside stays 1 x 1.
  Save("huge.gif", Gif(1, 1, 2, false, -1, [](int, int) { return 0; }).replace(6, 4, Le16(65535) + Le16(65535)));
  {
    QByteArray frame = Gif(2, 2, 2, false, -1, [](int, int) { return 1; });
    frame.replace(6, 4, Le16(2) + Le16(2));
    // The first comma is the frame's descriptor, because neither the header nor the two palette
    // entries (0, 0, 255 and 97, 31, 242) hold that byte, 44. Other colours or sizes could break
    // this search.
    const qsizetype descriptor = frame.indexOf(',');
    // The comma and the frame's left and top positions take five bytes, then come its width and
    // height. Here the frame is oversized while the screen stays 2 x 2.
    frame.replace(descriptor + 5, 4, Le16(65535) + Le16(65535));
    Save("huge-frame.gif", frame);
  }
  const QByteArray jpeg = Written(Pattern(16, 8, QImage::Format_RGB32), "jpg");
  Save("huge.jpg", JpegAnnouncing(jpeg, 65500, 65500));
  Save("huge-wide.jpg", JpegAnnouncing(jpeg, 65500, 3));
  Save("huge.ppm", "P6\n2147483647 2147483647\n255\n" + QByteArray(30, '\x7f'));
  Save("huge.tga", TgaHeader(2, 65535, 65535, 32) + QByteArray(64, '\x10') + TgaFooter());
  Save("huge.svg",
       "<svg xmlns='http://www.w3.org/2000/svg' width='1000000000' height='1000000000'>"
       "<rect width='10' height='10' fill='red'/></svg>");
  Save("huge.xpm", "/* XPM */\nstatic char *x[] = {\n\"2147483647 2147483647 1 1\",\n\"a c #ff0000\",\n\"aaaa\"\n};\n");
  Save("huge.xbm", "#define x_width 2147483647\n#define x_height 2147483647\nstatic char x_bits[] = {0x00};\n");
  {
    // An icon directory whose one entry claims a 256 × 256 PNG that is
    // really a huge one.
    const QByteArray png = PngAnnouncing(70000, 70000);
    QByteArray ico = Le16(0) + Le16(1) + Le16(1);
    // The first two zero bytes are the width and height, where 0 stands for 256. The picture
    // starts at 22, after the 6-byte header and this 16-byte entry.
    ico += QByteArray(4, '\0') + Le16(1) + Le16(32) + Le32(static_cast<quint32>(png.size())) + Le32(22);
    Save("huge.ico", ico + png);
  }
  {
    const QByteArray lossless =
        Written(Pattern(w, h, QImage::Format_ARGB32), "webp", [](QImageWriter& wr) { wr.setQuality(100); });
    // VP8L keeps width − 1 and height − 1 in 14 bits each after its 0x2F
    // signature, at offset 21 of the file.
    if (lossless.mid(12, 4) != "VP8L") {
      std::fprintf(stderr, "Qt's lossless WebP is not VP8L\n");
      return 1;
    }
    QByteArray huge = lossless;
    // 16383 is the largest value 14 bits hold and stands for 16384 pixels. The top four bits of
    // byte 24, the alpha flag and the version, are kept, so only the sizes change.
    const quint32 dims = 16383u | 16383u << 14 | (static_cast<quint8>(huge[24]) & 0xF0u) << 24;
    huge.replace(21, 4, Le32(dims));
    Save("huge.webp", huge);
  }
  std::printf("seeds written to %s\n", qPrintable(g_folder.path()));
  return 0;
}
