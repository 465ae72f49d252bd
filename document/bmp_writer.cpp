#include "document/bmp_writer.h"

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace document {
namespace {

void Put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t v) {
  Put16(at, v);
  Put16(at + 2, v >> 16);
}

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

// Row y of the image as blue, green, red triples, then zero padding.
void PackRow(const std::uint8_t* in, int width, std::uint8_t* out, std::size_t row_bytes) {
  // Four bytes a pixel are copied and the next pixel's store overwrites
  // the fourth; the last pixel is copied with its three.
  int x = 0;
  for (; x + 1 < width; ++x) std::memcpy(out + 3 * static_cast<std::size_t>(x), in + 4 * static_cast<std::size_t>(x), 4);
  std::memcpy(out + 3 * static_cast<std::size_t>(x), in + 4 * static_cast<std::size_t>(x), 3);
  const std::size_t used = 3 * static_cast<std::size_t>(width);
  std::fill(out + used, out + row_bytes, std::uint8_t{0});
}

}  // namespace

std::string WriteBmp(const imageops::Image& image, QIODevice& device, std::size_t block_bytes) {
  if (image.IsNull()) return "the picture is empty";
  const int width = image.Width(), height = image.Height();
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
  const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(row_bytes) * static_cast<std::uint64_t>(height);
  const std::uint64_t file_bytes = kFileHeader + kInfoHeader + pixel_bytes;
  if (file_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return "the picture is too large for a BMP file";

  // The resolution a QImage states by default (Qt's writer writes the
  // picture's own, which for a picture made here is that default).
  const QImage wrapper(image.Bits(), width, height, static_cast<qsizetype>(image.Stride()), QImage::Format_RGB32);
  const auto dpm_x = static_cast<std::uint32_t>(wrapper.dotsPerMeterX() ? wrapper.dotsPerMeterX() : 2834);
  const auto dpm_y = static_cast<std::uint32_t>(wrapper.dotsPerMeterY() ? wrapper.dotsPerMeterY() : 2834);

  const std::size_t rows_per_block = std::max<std::size_t>(1, block_bytes / row_bytes);
  std::vector<std::uint8_t> block(kFileHeader + kInfoHeader + std::min<std::size_t>(rows_per_block, static_cast<std::size_t>(height)) * row_bytes);
  std::uint8_t* h = block.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, static_cast<std::uint32_t>(file_bytes));
  Put32(h + 6, 0);  // two reserved words
  Put32(h + 10, kFileHeader + kInfoHeader);
  std::uint8_t* info = h + kFileHeader;
  Put32(info + 0, kInfoHeader);
  Put32(info + 4, static_cast<std::uint32_t>(width));
  Put32(info + 8, static_cast<std::uint32_t>(height));
  Put16(info + 12, 1);   // planes
  Put16(info + 14, 24);  // bits a pixel
  Put32(info + 16, 0);   // no compression
  Put32(info + 20, static_cast<std::uint32_t>(pixel_bytes));
  Put32(info + 24, dpm_x);
  Put32(info + 28, dpm_y);
  Put32(info + 32, 0);  // colours used
  Put32(info + 36, 0);  // colours important

  std::size_t filled = kFileHeader + kInfoHeader;
  for (int y = height - 1; y >= 0;) {
    std::size_t rows = 0;
    for (; rows < rows_per_block && y >= 0; ++rows, --y) {
      PackRow(image.Row(y), width, block.data() + filled, row_bytes);
      filled += row_bytes;
    }
    const auto length = static_cast<qint64>(filled);
    if (device.write(reinterpret_cast<const char*>(block.data()), length) != length) {
      const QString reason = device.errorString();
      return reason.isEmpty() ? std::string("the device took only some of the picture's bytes") : reason.toStdString();
    }
    filled = 0;
  }
  return {};
}

}  // namespace document
