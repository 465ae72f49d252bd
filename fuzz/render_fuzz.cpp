// Fuzz target: a picture file through everything `animefx render` does with
// it: the format found, the structure checks, the size checks before
// decoding, the decoder, all six effects and an encoder.
//
// The effects' values and the output format come from a hash of the input,
// so every input is one fixed case and a crash replays from its file alone.
// Pictures are kept small (kMaxFuzzPixels) so that the fuzzer spends its
// time on many inputs rather than on large renders; pictures announcing more
// are refused before decoding, as the memory check refuses them in the
// command.
#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <cstddef>
#include <cstdint>
#include <new>

#include "document/layer_set.h"
#include "document/picture_error.h"
#include "document/picture_formats.h"
#include "document/picture_io.h"
#include "document/picture_reader.h"
#include "document/render.h"

namespace {

constexpr long long kMaxFuzzPixels = 256 * 256;

std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ULL;
  return h;
}

// Takes `bits` bits of the hash at a time.
class Bits {
 public:
  explicit Bits(std::uint64_t value) : value_(value) {}
  int Take(int bits) {
    const int v = static_cast<int>(value_ & ((1ULL << bits) - 1));
    value_ = value_ >> bits | value_ << (64 - bits);
    return v;
  }

 private:
  std::uint64_t value_;
};

document::EffectSettings Settings(Bits& bits, int width, int height) {
  document::EffectSettings s;
  s.bleed.on = bits.Take(1);
  s.bleed.strength = static_cast<document::BleedStrength>(bits.Take(2) % 3);
  s.diffuse.on = bits.Take(1);
  s.diffuse.low = bits.Take(8);
  s.diffuse.high = bits.Take(8);
  s.diffuse.radius = bits.Take(4) - 2;  // -2..13: negative and above the cap of 10
  s.soft_focus.on = bits.Take(1);
  s.soft_focus.radius = bits.Take(4) - 2;
  s.soft_focus.opacity = bits.Take(7) % 101;
  for (document::GradientSettings* g : {&s.light, &s.color_para}) {
    g->on = bits.Take(1);
    g->start_x = bits.Take(9) % (width + 2) - 1;
    g->start_y = bits.Take(9) % (height + 2) - 1;
    g->end_x = bits.Take(9) % (width + 2) - 1;
    g->end_y = bits.Take(9) % (height + 2) - 1;
    g->start_colour = static_cast<document::Colour>(bits.Take(24));
    g->end_colour = static_cast<document::Colour>(bits.Take(24));
    g->opacity = bits.Take(7) % 101;
  }
  s.glow.on = bits.Take(1);
  s.glow.low = bits.Take(8);
  s.glow.high = bits.Take(8);
  s.glow.radius = bits.Take(4) - 2;
  s.glow.opacity = bits.Take(7) % 101;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The image plugins are found through the application.
  static QCoreApplication* application = new QCoreApplication(*argc, *argv);
  (void)application;
  QImageReader::setAllocationLimit(64);  // megabytes: a decoder never takes more
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bits bits(Hash(data, size));
  // A file named .tga is read as TGA when its content allows (TGA has no
  // signature); half the inputs take that way.
  const QByteArray suffix = bits.Take(1) ? QByteArray("tga") : QByteArray();
  try {
    document::PictureDecoder decoder(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                                     "input", suffix);
    const QSize announced = decoder.AnnouncedSize();
    if (announced.isValid() && static_cast<long long>(announced.width()) * announced.height() > kMaxFuzzPixels)
      return 0;
    imageops::Image picture = decoder.Decode();
    if (static_cast<long long>(picture.Width()) * picture.Height() > kMaxFuzzPixels) return 0;

    const document::EffectSettings settings = Settings(bits, picture.Width(), picture.Height());
    const imageops::Image result = document::RenderPicture(std::move(picture), settings);
    static const char* const kFormats[] = {"png", "bmp", "jpg", "ppm", "tif", "webp", "ico", "xpm"};
    const char* format = kFormats[bits.Take(3)];
    const document::WriteFormat* write = document::FindWriteFormat(format);
    if (!write || !document::WriterAvailable(*write) ||
        !document::CapacityProblem(*write, result.Width(), result.Height()).empty())
      return 0;
    const QByteArray encoded = document::EncodedPicture(result, format, "output");
    if (encoded.isEmpty()) __builtin_trap();  // an encoder that reports success must give bytes
  } catch (const document::PictureError&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
