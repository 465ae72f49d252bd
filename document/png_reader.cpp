#include "document/png_reader.h"

#include <libdeflate.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace document {
namespace {

std::uint32_t Big32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool Type(const std::uint8_t* p, const char* name) { return std::memcmp(p, name, 4) == 0; }

struct Idat {
  std::size_t data;    // where its data starts in the file
  std::size_t length;  // its length
};

// libpng's limit on a side, beyond which it refuses the file.
constexpr std::uint32_t kMaxSide = 1000000;

// The IDAT chunks of a file of the kind decoded here, or none.
std::vector<Idat> PlainChunks(const std::uint8_t* file, std::size_t size, int width, int height) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(file, kSignature, 8) != 0) return {};
  std::vector<Idat> idats;
  bool header = false, physical = false, ended = false;
  for (std::size_t at = 8; !ended;) {
    if (size - at < 12) return {};
    const std::uint32_t length = Big32(file + at);
    if (length > 0x7FFFFFFFu || size - at - 12 < length) return {};
    const std::uint8_t* type = file + at + 4;
    const std::uint8_t* data = type + 4;
    if (libdeflate_crc32(libdeflate_crc32(0, type, 4), data, length) != Big32(data + length)) return {};
    if (!header) {
      if (!Type(type, "IHDR") || length != 13) return {};
      const std::uint32_t w = Big32(data), h = Big32(data + 4);
      if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return {};
      if (w != static_cast<std::uint32_t>(width) || h != static_cast<std::uint32_t>(height)) return {};
      // 8 bits, RGB, deflate, adaptive filters, not interlaced.
      if (data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 || data[12] != 0) return {};
      header = true;
    } else if (Type(type, "IDAT")) {
      // IDAT chunks follow one another.
      if (!idats.empty() && idats.back().data + idats.back().length + 4 != at) return {};
      idats.push_back({static_cast<std::size_t>(data - file), length});
    } else if (Type(type, "pHYs")) {
      if (physical || !idats.empty() || length != 9) return {};
      physical = true;
    } else if (Type(type, "IEND")) {
      if (length != 0 || idats.empty()) return {};
      ended = true;
    } else {
      return {};
    }
    at += 12 + length;
    if (ended && at != size) return {};
  }
  return idats;
}

// The IDAT chunks' data gathered at the first one's place, and put back
// where it was when this ends.
class GatheredData {
 public:
  GatheredData(std::uint8_t* file, const std::vector<Idat>& idats) : file_(file), idats_(idats) {
    // The 12 bytes between two chunks' data (a CRC, a length and a type)
    // that the gathered data covers.
    gaps_.resize(idats.size() - 1);
    for (std::size_t i = 1; i < idats.size(); ++i) std::memcpy(gaps_[i - 1].data(), file + idats[i].data - 12, 12);
    std::size_t to = idats[0].data + idats[0].length;
    for (std::size_t i = 1; i < idats.size(); ++i) {
      std::memmove(file + to, file + idats[i].data, idats[i].length);
      to += idats[i].length;
    }
    length_ = to - idats[0].data;
  }
  ~GatheredData() {
    // From the last chunk back, each one's data moves to where it was (never
    // before where the gathered data of the chunks before it lies).
    std::size_t from = idats_[0].data + length_;
    for (std::size_t i = idats_.size(); i-- > 1;) {
      from -= idats_[i].length;
      std::memmove(file_ + idats_[i].data, file_ + from, idats_[i].length);
    }
    for (std::size_t i = 1; i < idats_.size(); ++i) std::memcpy(file_ + idats_[i].data - 12, gaps_[i - 1].data(), 12);
  }
  GatheredData(const GatheredData&) = delete;
  GatheredData& operator=(const GatheredData&) = delete;

  const std::uint8_t* Data() const { return file_ + idats_[0].data; }
  std::size_t Length() const { return length_; }

 private:
  std::uint8_t* file_;
  const std::vector<Idat>& idats_;
  std::vector<std::array<std::uint8_t, 12>> gaps_;
  std::size_t length_ = 0;
};

int Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Unfilters one row of 3-byte pixels `in` into `out` as 4-byte pixels; `up`
// is the row above, already unfiltered (4 bytes a pixel). `in` may lie
// within `out` at least `width` bytes after its start: each pixel is read
// before it is written, and pixel x's 4 bytes end before pixel x+1's input.
template <int kFilter>
void Unfilter(const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, int width) {
  std::uint8_t left[3] = {0, 0, 0}, corner[3] = {0, 0, 0};
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* i = in + 3 * static_cast<std::size_t>(x);
    const std::uint8_t* u = up + 4 * static_cast<std::size_t>(x);
    // Channel c in the file's order (red, green, blue) is byte 2 - c of a
    // pixel in memory.
    std::uint8_t v[3];
    for (int c = 0; c < 3; ++c) {
      int predicted = 0;
      if constexpr (kFilter == 1) predicted = left[c];
      if constexpr (kFilter == 2) predicted = u[2 - c];
      if constexpr (kFilter == 3) predicted = (left[c] + u[2 - c]) >> 1;
      if constexpr (kFilter == 4) predicted = Paeth(left[c], u[2 - c], corner[c]);
      v[c] = static_cast<std::uint8_t>(i[c] + predicted);
    }
    std::uint8_t* o = out + 4 * static_cast<std::size_t>(x);
    for (int c = 0; c < 3; ++c) {
      if constexpr (kFilter == 4) corner[c] = u[2 - c];
      left[c] = v[c];
    }
    // PNG's order is red, green, blue; memory's blue, green, red.
    o[0] = v[2];
    o[1] = v[1];
    o[2] = v[0];
    o[3] = 0xFF;
  }
}

}  // namespace

bool ReadPlainPng(QByteArray& file, imageops::Image& into) {
  if (into.IsNull() || !file.isDetached()) return false;
  const int width = into.Width(), height = into.Height();
  auto* bytes = reinterpret_cast<std::uint8_t*>(file.data());
  const std::vector<Idat> idats = PlainChunks(bytes, static_cast<std::size_t>(file.size()), width, height);
  if (idats.empty()) return false;

  const std::size_t in_row = 1 + 3 * static_cast<std::size_t>(width);
  const std::size_t raw = in_row * static_cast<std::size_t>(height);
  std::uint8_t* const raw_rows = into.Bits() + (into.ByteCount() - raw);
  {
    GatheredData stream(bytes, idats);
    // A window of 32 KiB (CINFO 7): libpng inflates with the window the
    // header states, libdeflate always with 32 KiB.
    if (stream.Length() < 2 || (stream.Data()[0] & 0xF0) != 0x70) return false;
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater) throw std::bad_alloc();
    std::size_t used = 0, made = 0;
    if (libdeflate_zlib_decompress_ex(inflater.get(), stream.Data(), stream.Length(), raw_rows, raw, &used, &made) !=
            LIBDEFLATE_SUCCESS ||
        used != stream.Length() || made != raw)
      return false;
  }

  // The row above the first is zero.
  const std::vector<std::uint8_t> zero_row(into.Stride(), 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = raw_rows + in_row * static_cast<std::size_t>(y);
    std::uint8_t* out = into.Row(y);
    const std::uint8_t filter = in[0];
    if (filter > 4) return false;
    const std::uint8_t* up = y > 0 ? into.Row(y - 1) : zero_row.data();
    switch (filter) {
      case 0: Unfilter<0>(in + 1, up, out, width); break;
      case 1: Unfilter<1>(in + 1, up, out, width); break;
      case 2: Unfilter<2>(in + 1, up, out, width); break;
      case 3: Unfilter<3>(in + 1, up, out, width); break;
      default: Unfilter<4>(in + 1, up, out, width); break;
    }
  }
  return true;
}

}  // namespace document
