#include "document/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imageops/parallel.h"
#include "imageops/png_filter.h"

namespace document {
namespace {

constexpr std::size_t kMaxIdat = std::size_t{1} << 20;
constexpr std::size_t kWindow = 32768;  // deflate's history

// How the image's pixels become PNG bytes: the colour type of IHDR, the
// bytes a pixel and the row packer.
struct PngLayout {
  std::uint8_t colour_type;
  int channels;
  void (*pack)(const std::uint8_t* bgrx, int width, std::uint8_t* out);
};
constexpr PngLayout kRgb{2, 3, imageops::PackRgbRow};

void PutBigEndian(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

class ChunkWriter {
 public:
  explicit ChunkWriter(QIODevice& device) : device_(device) {}

  bool Write(const void* data, std::size_t size) {
    return device_.write(static_cast<const char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size);
  }

  // Length, type, data and the CRC of type and data.
  bool Chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    PutBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t sum = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) sum = libdeflate_crc32(sum, data, size);  // a null buffer would restart the sum
    std::uint8_t crc[4];
    PutBigEndian(crc, sum);
    return Write(head, 8) && (size == 0 || Write(data, size)) && Write(crc, 4);
  }

  // The zlib stream, in IDAT chunks of kMaxIdat bytes and a last shorter one.
  bool Idat(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const std::size_t take = std::min(size, kMaxIdat - idat_.size());
      idat_.insert(idat_.end(), data, data + take);
      data += take;
      size -= take;
      if (idat_.size() == kMaxIdat && !FlushIdat()) return false;
    }
    return true;
  }
  bool FlushIdat() {
    const bool written = idat_.empty() || Chunk("IDAT", idat_.data(), idat_.size());
    idat_.clear();
    return written;
  }

 private:
  QIODevice& device_;
  std::vector<std::uint8_t> idat_;
};

// Rows [first, end) of the image filtered, each its filter byte and then its
// bytes, appended to `out`.
void FilterRows(const imageops::Image& image, const PngLayout& layout, int first, int end,
                std::vector<std::uint8_t>& out) {
  const int w = image.Width();
  const std::size_t length = static_cast<std::size_t>(w) * layout.channels;
  std::vector<std::uint8_t> rows(2 * length), scratch(4 * length);
  std::uint8_t* row = rows.data();
  std::uint8_t* previous = rows.data() + length;
  if (first > 0) layout.pack(image.Row(first - 1), w, previous);
  const imageops::PngFilterRowFn filter = imageops::ChoosePngFilterRow();
  std::size_t at = out.size();
  out.resize(at + (length + 1) * static_cast<std::size_t>(end - first));
  for (int y = first; y < end; ++y, at += length + 1) {
    layout.pack(image.Row(y), w, row);
    filter(row, y == 0 ? nullptr : previous, length, layout.channels, out.data() + at, scratch.data());
    std::swap(row, previous);
  }
}

// Deflates `size` bytes as a piece of a raw deflate stream whose earlier
// bytes end with `dictionary`: the last piece ends the stream, the others
// end on a byte with a full flush, so that the pieces follow one another
// as they are. Throws std::bad_alloc.
std::vector<std::uint8_t> DeflatePiece(const std::uint8_t* data, std::size_t size, const std::uint8_t* dictionary,
                                       std::size_t dictionary_size, int level, int strategy, bool last) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::bad_alloc();
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, deflateEnd);
  if (dictionary_size > 0 && deflateSetDictionary(&stream, dictionary, static_cast<uInt>(dictionary_size)) != Z_OK)
    throw std::bad_alloc();
  std::vector<std::uint8_t> out(deflateBound(&stream, size) + 64);
  const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
  const std::uint8_t* in = data;
  std::size_t left = size;
  for (;;) {
    // zlib counts in 32-bit units: the input goes in by at most 1 GiB a call.
    if (stream.avail_in == 0 && left > 0) {
      const std::size_t give = std::min<std::size_t>(left, std::size_t{1} << 30);
      stream.next_in = const_cast<std::uint8_t*>(in);
      stream.avail_in = static_cast<uInt>(give);
      in += give;
      left -= give;
    }
    if (out.size() - stream.total_out < 64) out.resize(out.size() + out.size() / 2 + 64);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - stream.total_out, std::size_t{1} << 30));
    const bool flushing = left == 0;
    const int result = deflate(&stream, flushing ? flush : Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR) throw std::bad_alloc();
    if (result == Z_STREAM_END) break;
    // A flush is complete when it leaves output space unused.
    if (flushing && !last && stream.avail_in == 0 && stream.avail_out > 0) break;
  }
  out.resize(stream.total_out);
  return out;
}

// The compressed size libdeflate's fastest level gets (a cheap measure of
// how much longer matches than runs would gain).
std::size_t ProbeSize(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> probe(libdeflate_alloc_compressor(1),
                                                                                libdeflate_free_compressor);
  if (!probe) throw std::bad_alloc();
  std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(probe.get(), size));
  const std::size_t n = libdeflate_deflate_compress(probe.get(), data, size, out.data(), out.size());
  return n == 0 ? size : n;
}

struct Piece {
  int first = 0, end = 0;  // rows
  std::vector<std::uint8_t> deflated;
  std::uint32_t adler = 1;
  std::size_t bytes = 0;  // filtered bytes
};

void CompressPiece(const imageops::Image& image, const PngLayout& layout, int level, bool last, Piece& piece) {
  // The rows before the piece that fill deflate's history, then the piece.
  const std::size_t row_bytes = static_cast<std::size_t>(image.Width()) * layout.channels + 1;
  const int history_rows = static_cast<int>(std::min<std::size_t>(piece.first, (kWindow + row_bytes - 1) / row_bytes));
  std::vector<std::uint8_t> filtered;
  FilterRows(image, layout, piece.first - history_rows, piece.end, filtered);
  const std::size_t history = row_bytes * static_cast<std::size_t>(history_rows);
  const std::size_t dictionary = std::min(history, kWindow);
  const std::uint8_t* data = filtered.data() + history;
  piece.bytes = filtered.size() - history;
  piece.adler = libdeflate_adler32(1, data, piece.bytes);
  const std::uint8_t* preset = data - dictionary;
  if (level == 0) {
    piece.deflated = DeflatePiece(data, piece.bytes, preset, dictionary, 0, Z_DEFAULT_STRATEGY, last);
    return;
  }
  // Runs first; matches where the probe finds they gain a tenth or more.
  piece.deflated = DeflatePiece(data, piece.bytes, preset, dictionary, level, Z_RLE, last);
  const bool matches_gain = level >= 8 || static_cast<double>(ProbeSize(data, piece.bytes)) <
                                              0.9 * static_cast<double>(piece.deflated.size());
  if (matches_gain) {
    std::vector<std::uint8_t> matched = DeflatePiece(data, piece.bytes, preset, dictionary, level, Z_FILTERED, last);
    if (matched.size() < piece.deflated.size()) piece.deflated = std::move(matched);
  }
}

}  // namespace

std::string WritePng(const imageops::Image& image, int compression, QIODevice& device, std::size_t piece_bytes) {
  const PngLayout& layout = kRgb;
  const int level = std::clamp(compression, 0, 9);
  const int h = image.Height();
  const std::size_t row_bytes = static_cast<std::size_t>(image.Width()) * layout.channels + 1;
  const int rows_a_piece = static_cast<int>(std::clamp<std::size_t>(piece_bytes / row_bytes, 1, h));
  std::vector<Piece> pieces((h + rows_a_piece - 1) / rows_a_piece);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].first = static_cast<int>(i) * rows_a_piece;
    pieces[i].end = std::min(h, pieces[i].first + rows_a_piece);
  }
  std::atomic<bool> out_of_memory{false};
  imageops::RunParallel(static_cast<int>(pieces.size()), [&](int i) {
    if (out_of_memory) return;
    try {
      CompressPiece(image, layout, level, i + 1 == static_cast<int>(pieces.size()), pieces[i]);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  });
  if (out_of_memory) throw std::bad_alloc();

  ChunkWriter out(device);
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t header[13];
  PutBigEndian(header, static_cast<std::uint32_t>(image.Width()));
  PutBigEndian(header + 4, static_cast<std::uint32_t>(h));
  header[8] = 8;  // bits a channel
  header[9] = layout.colour_type;
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlacing
  std::uint8_t density[9];
  PutBigEndian(density, 3780);  // dots a metre
  PutBigEndian(density + 4, 3780);
  density[8] = 1;  // the unit is the metre
  static const std::uint8_t kZlibHeader[2] = {0x78, 0x9C};  // deflate, 32 KiB window, no dictionary
  bool written = out.Write(kSignature, 8) && out.Chunk("IHDR", header, 13) && out.Chunk("pHYs", density, 9) &&
                 out.Idat(kZlibHeader, 2);
  uLong adler = 1;
  for (Piece& piece : pieces) {
    written = written && out.Idat(piece.deflated.data(), piece.deflated.size());
    adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.bytes));
    std::vector<std::uint8_t>().swap(piece.deflated);
  }
  std::uint8_t trailer[4];
  PutBigEndian(trailer, static_cast<std::uint32_t>(adler));
  written = written && out.Idat(trailer, 4) && out.FlushIdat() && out.Chunk("IEND", nullptr, 0);
  if (!written) return device.errorString().toStdString();
  return {};
}

}  // namespace document
