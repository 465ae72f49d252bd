// JPEG decoding and writing of a 3840 × 2160 photo-like picture (smooth
// fields and a little noise, quality 92 as a camera saves), through
// jpeg_codec.h and through Qt's JPEG plugin the way the picture reader and
// writer used it: BM_JpegDecode against BM_JpegDecodeQt, BM_JpegWrite against
// BM_JpegWriteQt, as ratios of the same run.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <random>

#include "document/jpeg_codec.h"

namespace {

using imageops::Image;

constexpr int kWidth = 3840, kHeight = 2160;

const Image& Photo() {
  static Image photo;
  if (photo.IsNull()) {
    photo = Image(kWidth, kHeight);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 3);
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = photo.Row(y);
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          const double v = 128 + 70 * std::sin(x / (300.0 + 40 * c)) * std::cos(y / (260.0 - 30 * c)) +
                           25 * std::sin((x + 3 * y) / (37.0 + 5 * c)) + noise(rng);
          row[x * 4 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
      for (int x = 0; x < kWidth; ++x) row[x * 4 + 3] = 0xFF;
    }
  }
  return photo;
}

QImage Wrapped(const Image& image) {
  return QImage(image.Bits(), image.Width(), image.Height(), static_cast<qsizetype>(image.Stride()),
                QImage::Format_RGB32);
}

const QByteArray& PhotoJpeg() {
  static QByteArray bytes;
  if (bytes.isEmpty()) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(Wrapped(Photo()));
  }
  return bytes;
}

void BM_JpegDecode(benchmark::State& state) {
  const QByteArray& jpeg = PhotoJpeg();
  for (auto _ : state) {
    document::JpegDecoding decoding = document::DecodeJpeg(jpeg, kWidth, kHeight, true);
    benchmark::DoNotOptimize(decoding.image.Bits());
  }
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegDecodeQt(benchmark::State& state) {
  QByteArray jpeg = PhotoJpeg();
  for (auto _ : state) {
    // As the reader did: Qt's reader fills a Source image it is handed.
    Image image = Image::Uninitialized(kWidth, kHeight);
    QImage picture = Wrapped(image);
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.read(&picture);
    benchmark::DoNotOptimize(picture.constBits());
  }
}
BENCHMARK(BM_JpegDecodeQt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegWrite(benchmark::State& state) {
  const Image& photo = Photo();
  for (auto _ : state) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    document::WriteJpeg(photo, 95, buffer);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_JpegWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegWriteQt(benchmark::State& state) {
  const Image& photo = Photo();
  for (auto _ : state) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(Wrapped(photo));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_JpegWriteQt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
