#include "document/picture_checks.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace document {
namespace {

class Bytes {
 public:
  explicit Bytes(const QByteArray& data)
      : p_(reinterpret_cast<const std::uint8_t*>(data.constData())), n_(static_cast<std::uint64_t>(data.size())) {}
  std::uint64_t Size() const { return n_; }
  std::uint8_t U8(std::uint64_t at) const { return p_[at]; }
  std::uint32_t U16(std::uint64_t at) const { return p_[at] | p_[at + 1] << 8; }
  std::uint32_t U32(std::uint64_t at) const { return U16(at) | U16(at + 2) << 16; }
  std::int32_t I32(std::uint64_t at) const { return static_cast<std::int32_t>(U32(at)); }
  bool Has(std::uint64_t at, std::uint64_t count) const { return at <= n_ && count <= n_ - at; }
  bool Matches(std::uint64_t at, const char* text, std::size_t count) const {
    return Has(at, count) && std::memcmp(p_ + at, text, count) == 0;
  }

 private:
  const std::uint8_t* p_;
  std::uint64_t n_;
};

std::string Counted(std::uint64_t have, std::uint64_t need, const char* unit) {
  return std::to_string(have) + " of " + std::to_string(need) + " " + unit;
}

// --- BMP --------------------------------------------------------------------

std::string CheckRunLengthBmp(const Bytes& b, std::uint64_t at, std::int64_t rows, bool four_bit) {
  std::int64_t row = 0;
  for (;;) {
    if (!b.Has(at, 2)) return "the file ends before its run-length pixel data does";
    const std::uint32_t count = b.U8(at), code = b.U8(at + 1);
    at += 2;
    if (count > 0) continue;  // a run of one value
    if (code == 0) {          // end of a row
      if (++row >= rows) return {};
    } else if (code == 1) {  // end of the picture
      return {};
    } else if (code == 2) {  // a move right and down
      if (!b.Has(at, 2)) return "the file ends before its run-length pixel data does";
      row += b.U8(at + 1);
      at += 2;
      if (row >= rows) return {};
    } else {  // `code` pixels as they are, padded to a whole number of words
      std::uint64_t bytes = four_bit ? (code + 1) / 2 : code;
      bytes += bytes & 1;
      if (!b.Has(at, bytes)) return "the file ends before its run-length pixel data does";
      at += bytes;
    }
  }
}

std::string CheckBmp(const Bytes& b) {
  if (!b.Matches(0, "BM", 2)) return {};
  if (!b.Has(0, 18)) return "the file ends inside its header";
  const std::uint64_t offset = b.U32(10), header = b.U32(14);
  std::int64_t width, height;
  std::uint32_t bits, compression;
  if (header == 12) {
    if (!b.Has(0, 26)) return "the file ends inside its header";
    width = b.U16(18), height = b.U16(20), bits = b.U16(24), compression = 0;
  } else if (header >= 40) {
    if (!b.Has(0, 54)) return "the file ends inside its header";
    width = b.I32(18), height = b.I32(22), bits = b.U16(28), compression = b.U32(30);
  } else {
    return {};  // a header the reader refuses itself
  }
  if (width <= 0 || height == 0) return {};
  const std::int64_t rows = std::llabs(height);
  if (offset > b.Size()) return "the file ends before its pixel data starts";
  if (offset < 14 + header) return {};  // the reader does not go by the offset then

  if (compression == 0 || compression == 3 || compression == 6) {  // plain rows (with bit-field masks)
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return {};
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t need = row_bytes * static_cast<std::uint64_t>(rows);
    const std::uint64_t have = b.Size() - offset;
    if (have < need) return "the file ends before its pixel data does (" + Counted(have, need, "bytes") + ")";
    return {};
  }
  if (compression == 1 && bits == 8) return CheckRunLengthBmp(b, offset, rows, false);
  if (compression == 2 && bits == 4) return CheckRunLengthBmp(b, offset, rows, true);
  return {};
}

// --- GIF --------------------------------------------------------------------

constexpr const char* kGifEnds = "the file ends before its picture does";

// Walks sub-blocks from `at` to their terminator; appends their data to
// `data` when given. False when the file ends first.
bool SkipSubBlocks(const Bytes& b, std::uint64_t& at, QByteArray* data, const QByteArray& whole) {
  for (;;) {
    if (!b.Has(at, 1)) return false;
    const std::uint32_t size = b.U8(at++);
    if (size == 0) return true;
    if (!b.Has(at, size)) return false;
    if (data) data->append(whole.constData() + at, size);
    at += size;
  }
}

// Counts the pixels that LZW codes give, as a GIF decoder reads them: codes
// of `min_code_size` + 1 bits, growing by a bit whenever the table reaches
// the next power of two, up to 12 bits.
std::string CheckGifLzw(const QByteArray& data, int min_code_size, std::uint64_t needed) {
  if (min_code_size < 1 || min_code_size > 11)
    return "its compressed data is corrupt (code size " + std::to_string(min_code_size) + ")";
  const std::uint32_t clear = 1u << min_code_size, end = clear + 1;
  std::vector<std::uint32_t> length(4096, 0);  // pixels each table entry stands for
  for (std::uint32_t i = 0; i < clear; ++i) length[i] = 1;
  int size = min_code_size + 1;
  std::uint32_t next = end + 1;
  std::int64_t previous = -1;
  std::uint64_t pixels = 0;

  const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
  const auto bytes = static_cast<std::uint64_t>(data.size());
  std::uint64_t at = 0, bits = 0;  // codes are packed from the lowest bit of each byte
  int held = 0;
  while (pixels < needed) {
    while (held < size && at < bytes) {
      bits |= static_cast<std::uint64_t>(p[at++]) << held;
      held += 8;
    }
    if (held < size) break;
    const auto code = static_cast<std::uint32_t>(bits & ((1u << size) - 1));
    bits >>= size;
    held -= size;
    if (code == clear) {
      size = min_code_size + 1;
      next = end + 1;
      previous = -1;
      continue;
    }
    if (code == end) break;
    if (previous < 0) {
      if (code >= clear) return "its compressed data is corrupt (a code before any entry)";
      pixels += 1;
      previous = code;
      continue;
    }
    std::uint32_t added;
    if (code < next) {
      pixels += length[code];
      added = length[previous] + 1;
    } else if (code == next) {
      added = length[previous] + 1;
      pixels += added;
    } else {
      return "its compressed data is corrupt (code " + std::to_string(code) + " before its entry)";
    }
    if (next < 4096) {
      length[next++] = added;
      if (next == (1u << size) && size < 12) ++size;
    }
    previous = code;
  }
  if (pixels < needed) return "its pixel data ends early (" + Counted(pixels, needed, "pixels") + ")";
  return {};
}

std::string CheckGif(const QByteArray& whole, const Bytes& b) {
  if (!b.Matches(0, "GIF87a", 6) && !b.Matches(0, "GIF89a", 6)) return {};
  if (!b.Has(0, 13)) return "the file ends inside its header";
  std::uint64_t at = 13;
  if (b.U8(10) & 0x80) at += 3ULL << ((b.U8(10) & 7) + 1);
  for (;;) {
    if (!b.Has(at, 1)) return kGifEnds;
    const std::uint32_t block = b.U8(at++);
    if (block == 0x21) {  // an extension: its label, then sub-blocks
      ++at;
      if (!SkipSubBlocks(b, at, nullptr, whole)) return kGifEnds;
    } else if (block == 0x2C) {  // the first image
      if (!b.Has(at, 9)) return kGifEnds;
      const std::uint64_t width = b.U16(at + 4), height = b.U16(at + 6);
      const std::uint32_t flags = b.U8(at + 8);
      at += 9;
      if (flags & 0x80) at += 3ULL << ((flags & 7) + 1);
      if (!b.Has(at, 1)) return kGifEnds;
      const int min_code_size = b.U8(at++);
      QByteArray codes;
      if (!SkipSubBlocks(b, at, &codes, whole)) return kGifEnds;
      return CheckGifLzw(codes, min_code_size, width * height);
    } else if (block == 0x3B) {
      return "it holds no picture";
    } else {
      return "it is corrupt (an unknown block before the picture)";
    }
  }
}

// --- TGA --------------------------------------------------------------------

std::string CheckTga(const Bytes& b) {
  if (!b.Has(0, 18)) return {};
  const std::uint32_t type = b.U8(2);
  if (type != 1 && type != 2 && type != 3) return {};  // run-length types: the reader takes none
  std::uint64_t end = b.Size();
  if (b.Size() >= 26 && b.Matches(b.Size() - 18, "TRUEVISION-XFILE.", 18)) end -= 26;
  std::uint64_t at = 18 + b.U8(0);
  if (b.U8(1) == 1) at += static_cast<std::uint64_t>(b.U16(5)) * ((b.U8(7) + 7) / 8);
  const std::uint64_t pixel_bytes = (b.U8(16) + 7) / 8;
  const std::uint64_t pixels = static_cast<std::uint64_t>(b.U16(12)) * b.U16(14);
  if (pixel_bytes == 0) return {};
  if (at > end) return "the file ends before its pixel data starts";
  const std::uint64_t need = pixels * pixel_bytes, have = end - at;
  if (have < need) return "the file ends before its pixel data does (" + Counted(have, need, "bytes") + ")";
  return {};
}

// --- XBM --------------------------------------------------------------------

// The number after "_<name> " in a "#define x_<name> N" line, or -1.
long long XbmDefine(const QByteArray& text, const char* name) {
  const qsizetype at = text.indexOf(name);
  if (at < 0) return -1;
  qsizetype i = at + static_cast<qsizetype>(std::strlen(name));
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  long long value = 0;
  qsizetype digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9; ++i, ++digits)
    value = value * 10 + (text[i] - '0');
  return digits > 0 ? value : -1;
}

std::string CheckXbm(const QByteArray& text) {
  const long long width = XbmDefine(text, "_width"), height = XbmDefine(text, "_height");
  if (width <= 0 || height <= 0) return {};
  const qsizetype open = text.indexOf('{');
  if (open < 0) return "the file ends before its data starts";
  const qsizetype close = text.indexOf('}', open);
  if (close < 0) return "the file ends before its data does";
  const QByteArrayView data(text.constData() + open, close - open);
  std::uint64_t have = 0;
  for (qsizetype i = 0; i + 1 < data.size(); ++i)
    if (data[i] == '0' && (data[i + 1] == 'x' || data[i + 1] == 'X')) ++have;
  const std::uint64_t need = static_cast<std::uint64_t>((width + 7) / 8) * static_cast<std::uint64_t>(height);
  if (have < need) return "its data ends early (" + Counted(have, need, "bytes") + ")";
  return {};
}

// --- Sizes the structure states ---------------------------------------------

QSize GifScreen(const Bytes& b) {
  if (!b.Has(0, 10)) return {};
  return QSize(static_cast<int>(b.U16(6)), static_cast<int>(b.U16(8)));
}

std::uint32_t Be32(const Bytes& b, std::uint64_t at) {
  return b.U8(at) << 24 | b.U8(at + 1) << 16 | b.U8(at + 2) << 8 | b.U8(at + 3);
}

QSize MngLargest(const Bytes& b) {
  if (!b.Matches(0, "\x8aMNG\r\n\x1a\n", 8)) return {};
  std::uint64_t width = 0, height = 0;
  for (std::uint64_t at = 8; b.Has(at, 8);) {
    const std::uint64_t length = Be32(b, at);
    const bool sized = b.Matches(at + 4, "MHDR", 4) || b.Matches(at + 4, "IHDR", 4) || b.Matches(at + 4, "JHDR", 4);
    if (sized && length >= 8 && b.Has(at + 8, 8)) {
      width = std::max<std::uint64_t>(width, Be32(b, at + 8));
      height = std::max<std::uint64_t>(height, Be32(b, at + 12));
    }
    at += 12 + length;
  }
  if (width == 0 && height == 0) return {};
  // Sizes beyond int stand for "too large" all the same.
  const auto clamp = [](std::uint64_t v) { return static_cast<int>(std::min<std::uint64_t>(v, 0x7FFFFFFF)); };
  return QSize(clamp(width), clamp(height));
}

// --- ICNS -------------------------------------------------------------------

std::uint32_t BigEndian32(const Bytes& b, std::uint64_t at) {
  return b.U8(at) << 24 | b.U8(at + 1) << 16 | b.U8(at + 2) << 8 | b.U8(at + 3);
}

// An ICNS file is 8-byte headers (a type and a big-endian length that counts
// the header) each followed by its data. A table of contents ("TOC ") right
// after the file's own header lists the icons that follow it, in order, by
// type and length; the reader takes those lengths on trust and asks for that
// much memory, less the header, so each must hold its header and end inside
// the file (a length below 8 wraps round to some 4 GiB).
std::string CheckIcns(const Bytes& b) {
  if (!b.Matches(0, "icns", 4) || !b.Matches(8, "TOC ", 4) || !b.Has(8, 8)) return {};
  const std::uint64_t table = BigEndian32(b, 12);
  if (table < 8 || !b.Has(8, table)) return "the file ends inside its table of contents";
  std::uint64_t at = 8 + table;
  for (std::uint64_t entry = 16; entry + 8 <= 8 + table; entry += 8) {
    const std::uint64_t length = BigEndian32(b, entry + 4);
    if (length < 8) return "its table of contents lists an icon shorter than its own header";
    if (!b.Has(at, length)) return "its table of contents lists an icon that ends beyond the file";
    at += length;
  }
  return {};
}

}  // namespace

QSize StructureSize(const QByteArray& format, const QByteArray& data) {
  const Bytes bytes(data);
  if (format == "gif") return GifScreen(bytes);
  if (format == "mng") return MngLargest(bytes);
  return {};
}

std::string FindDamage(const QByteArray& format, const QByteArray& data) {
  const Bytes bytes(data);
  if (format == "bmp") return CheckBmp(bytes);
  if (format == "gif") return CheckGif(data, bytes);
  if (format == "icns") return CheckIcns(bytes);
  if (format == "tga") return CheckTga(bytes);
  if (format == "xbm") return CheckXbm(data);
  return {};
}

}  // namespace document
