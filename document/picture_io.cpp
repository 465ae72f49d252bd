#include "document/picture_io.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cstring>

#include "document/layer_set.h"
#include "document/picture_formats.h"
#include "document/picture_reader.h"
#include "document/render.h"

namespace document {

imageops::Image ImageFromQImage(const QImage& picture) { return ImageFromQImage(picture, imageops::Image()); }

imageops::Image ImageFromQImage(const QImage& picture, imageops::Image&& reuse) {
  if (picture.isNull()) throw PictureError("the picture is empty");
  if (!SizeFits(picture.width(), picture.height()))
    throw PictureTooLarge("the picture is too large", picture.width(), picture.height());
  const int w = picture.width(), h = picture.height();
  imageops::Image image =
      reuse.Width() == w && reuse.Height() == h ? std::move(reuse) : imageops::Image::Uninitialized(w, h);
  if (picture.hasAlphaChannel()) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull()) throw PictureError("the picture could not be converted");
    for (int y = 0; y < h; ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      std::uint8_t* out = image.Row(y);
      for (int x = 0; x < w; ++x) {
        const int a = qAlpha(in[x]);
        auto flat = [a](int c) { return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255); };
        out[x * 4 + 0] = flat(qBlue(in[x]));
        out[x * 4 + 1] = flat(qGreen(in[x]));
        out[x * 4 + 2] = flat(qRed(in[x]));
        out[x * 4 + 3] = 0xFF;
      }
    }
  } else {
    // RGB32 is 0xffRRGGBB words: in memory blue, green, red, 0xFF.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull()) throw PictureError("the picture could not be converted");
    for (int y = 0; y < h; ++y) std::memcpy(image.Row(y), rgb.constScanLine(y), image.Stride());
  }
  return image;
}

QImage QImageFromImage(const imageops::Image& image) {
  QImage out(image.Width(), image.Height(), QImage::Format_RGB32);
  if (out.isNull() && !image.IsNull()) throw std::bad_alloc();
  for (int y = 0; y < image.Height(); ++y) {
    const auto* in = image.Row(y);
    auto* o = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
    for (int x = 0; x < image.Width(); ++x) {
      std::uint32_t w;
      std::memcpy(&w, in + x * 4, 4);
      o[x] = w | 0xFF000000u;
    }
  }
  return out;
}

void AllowLargePictures() {
  // 16384 × 16384 at 16 bits a channel with alpha is 2 GiB.
  QImageReader::setAllocationLimit(4096);
}

void LimitDecoderMemory(std::uint64_t bytes) {
  const std::uint64_t megabytes = std::max<std::uint64_t>(1, std::min<std::uint64_t>(4096, bytes >> 20));
  QImageReader::setAllocationLimit(static_cast<int>(megabytes));
}

imageops::Image ReadPicture(const FilePath& path) {
  PictureDecoder decoder(ReadRegularFile(path), path.Quoted(), path.Suffix());
  return decoder.Decode();
}

imageops::Image ReadPicture(const QString& path) { return ReadPicture(FilePath::FromText(path)); }

imageops::Image ReadPictureWithin(const FilePath& path, std::uint64_t budget,
                                  const std::function<std::uint64_t(int, int)>& holding, const std::string& bound) {
  PictureDecoder decoder(ReadRegularFile(path, std::min(kMaxFileBytes, budget), bound), path.Quoted(), path.Suffix());
  auto check = [&](QSize size) {
    decoder.CheckSize(size);
    const std::uint64_t decoding = decoder.FileBytes() + decoder.DecodeMemoryNeeded(size) + kProgramMemory;
    const std::uint64_t needed = std::max(decoding, holding(size.width(), size.height()));
    if (needed > budget)
      throw PictureError(decoder.Name() + " (" + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()) + " pixels) needs about " + ByteSizeText(needed) +
                         " of memory, more than the " + ByteSizeText(budget) + " " + bound);
  };
  const QSize announced = decoder.AnnouncedSize();
  if (announced.isValid()) check(announced);
  imageops::Image picture = decoder.Decode();
  if (QSize(picture.Width(), picture.Height()) != announced) check(QSize(picture.Width(), picture.Height()));
  return picture;
}

QByteArray WriteFormatFor(const FilePath& path) {
  const QByteArray suffix = path.Suffix();
  if (suffix.isEmpty() || !FormatRefusal(suffix).empty()) return {};
  return suffix;
}

QByteArray WriteFormatFor(const QString& path) { return WriteFormatFor(FilePath::FromText(path)); }

namespace {

const WriteFormat& CheckedFormat(const imageops::Image& image, const QByteArray& name, const std::string& what) {
  if (const std::string refusal = FormatRefusal(name); !refusal.empty()) throw PictureError(what + ": " + refusal);
  const WriteFormat& format = *FindWriteFormat(name);
  if (const std::string problem = CapacityProblem(format, image.Width(), image.Height()); !problem.empty())
    throw PictureError(what + ": the picture is " + std::to_string(image.Width()) + " x " +
                       std::to_string(image.Height()) + " pixels; " + problem);
  return format;
}

}  // namespace

void WritePicture(const imageops::Image& image, const FilePath& path, const QByteArray& format_name) {
  WritePicture(image, path, format_name, EncodeOptions{});
}

void WritePicture(const imageops::Image& image, const FilePath& path, const QByteArray& format_name,
                  const EncodeOptions& options) {
  const std::string what = "cannot write " + path.Quoted();
  if (format_name.isEmpty()) throw PictureError(what + ": its extension names no colour picture format animefx writes");
  const WriteFormat& format = CheckedFormat(image, format_name, what);
  ReplaceFile(path, [&](QIODevice& device) { return EncodePicture(image, format, device, options); });
}

void WritePicture(const imageops::Image& image, const FilePath& path) {
  const QByteArray suffix = path.Suffix();
  if (suffix.isEmpty() || !FindWriteFormat(suffix))
    throw PictureError("cannot write " + path.Quoted() +
                       ": its extension names no colour picture format animefx writes");
  WritePicture(image, path, suffix);
}

void WritePicture(const imageops::Image& image, const QString& path) { WritePicture(image, FilePath::FromText(path)); }

bool WriteCancel::Cancel() {
  int running = kRunning;
  return state_.compare_exchange_strong(running, kCancelled) || running == kCancelled;
}

bool WriteCancel::Commit() {
  int running = kRunning;
  return state_.compare_exchange_strong(running, kCommitted) || running == kCommitted;
}

namespace {

// The file's device as the encoder sees it: every write fails once the
// write is called off, so that the encoder gives up at its next one.
class CancellableDevice : public QIODevice {
 public:
  CancellableDevice(QIODevice& target, const WriteCancel& cancel) : target_(target), cancel_(cancel) {
    QIODevice::open(target.openMode() | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return target_.isSequential(); }
  qint64 size() const override { return target_.size(); }
  bool seek(qint64 pos) override { return QIODevice::seek(pos) && target_.seek(pos); }

 protected:
  qint64 readData(char* data, qint64 max) override { return target_.read(data, max); }
  qint64 writeData(const char* data, qint64 length) override {
    if (cancel_.Cancelled()) {
      setErrorString(QStringLiteral("cancelled"));
      return -1;
    }
    const qint64 written = target_.write(data, length);
    if (written < 0) setErrorString(target_.errorString());
    return written;
  }

 private:
  QIODevice& target_;
  const WriteCancel& cancel_;
};

}  // namespace

void WritePicture(const imageops::Image& image, const FilePath& path, WriteCancel& cancel) {
  const QByteArray suffix = path.Suffix();
  const std::string what = "cannot write " + path.Quoted();
  if (suffix.isEmpty() || !FindWriteFormat(suffix))
    throw PictureError(what + ": its extension names no colour picture format animefx writes");
  const WriteFormat& format = CheckedFormat(image, suffix, what);
  ReplaceFile(path, [&](QIODevice& device) {
    std::string reason;
    {
      CancellableDevice through(device, cancel);
      reason = EncodePicture(image, format, through, EncodeOptions{});
    }
    if (!cancel.Commit()) return std::string("the write was cancelled");
    return reason;
  });
}

QByteArray EncodedPicture(const imageops::Image& image, const QByteArray& format_name, const std::string& name) {
  return EncodedPicture(image, format_name, name, EncodeOptions{});
}

QByteArray EncodedPicture(const imageops::Image& image, const QByteArray& format_name, const std::string& name,
                          const EncodeOptions& options) {
  const std::string what = "cannot write " + name;
  const WriteFormat& format = CheckedFormat(image, format_name, what);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (const std::string reason = EncodePicture(image, format, buffer, options); !reason.empty())
    throw PictureError(what + ": " + reason);
  return bytes;
}

}  // namespace document
