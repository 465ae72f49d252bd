#include "document/picture_io.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <cstring>

#include "document/layer_set.h"

namespace document {
namespace {

QString Quoted(const QString& path) { return QStringLiteral("'%1'").arg(path); }

std::string Line(const QString& text) { return text.simplified().toStdString(); }

QString TooLarge(const QString& path, QSize size) {
  return QStringLiteral("%1 is too large (%2 x %3 pixels; at most %4 pixels, such as 16384 x 16384)")
      .arg(Quoted(path))
      .arg(size.width())
      .arg(size.height())
      .arg(kMaxPixels);
}

}  // namespace

imageops::Image ImageFromQImage(const QImage& picture) {
  if (picture.isNull()) throw PictureError("the picture is empty");
  if (!SizeFits(picture.width(), picture.height()))
    throw PictureTooLarge("the picture is too large", picture.width(), picture.height());
  const int w = picture.width(), h = picture.height();
  imageops::Image image = imageops::Image::Uninitialized(w, h);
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

imageops::Image ReadPicture(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) throw PictureError(Line(QStringLiteral("cannot read %1: no such file").arg(Quoted(path))));
  if (info.isDir()) throw PictureError(Line(QStringLiteral("cannot read %1: it is a folder").arg(Quoted(path))));
  QImageReader reader(path);
  reader.setAutoTransform(true);
  if (!reader.canRead()) {
    if (!info.isReadable() || reader.error() == QImageReader::DeviceError)
      throw PictureError(Line(QStringLiteral("cannot read %1: permission denied or unreadable").arg(Quoted(path))));
    throw PictureError(Line(QStringLiteral("%1 is not a picture animefx can read").arg(Quoted(path))));
  }
  const QSize announced = reader.size();
  if (announced.isValid() && !SizeFits(announced.width(), announced.height()))
    throw PictureTooLarge(Line(TooLarge(path, announced)), announced.width(), announced.height());
  QImage picture;
  if (!reader.read(&picture))
    throw PictureError(Line(QStringLiteral("cannot read %1: %2").arg(Quoted(path), reader.errorString())));
  if (!SizeFits(picture.width(), picture.height()))
    throw PictureTooLarge(Line(TooLarge(path, picture.size())), picture.width(), picture.height());
  return ImageFromQImage(picture);
}

QByteArray WriteFormatFor(const QString& path) {
  const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
  // Formats that hold only grey or black and white would lose the colours.
  if (suffix.isEmpty() || suffix == "pgm" || suffix == "pbm" || suffix == "xbm") return {};
  if (!QImageWriter::supportedImageFormats().contains(suffix)) return {};
  return suffix;
}

void WritePicture(const imageops::Image& image, const QString& path) {
  const QByteArray format = WriteFormatFor(path);
  if (format.isEmpty())
    throw PictureError(
        Line(QStringLiteral("cannot write %1: its extension names no colour picture format animefx writes")
                 .arg(Quoted(path))));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw PictureError(Line(QStringLiteral("cannot write %1: %2").arg(Quoted(path), file.errorString())));
  QImageWriter writer(&file, format);
  if (format == "jpg" || format == "jpeg") writer.setQuality(95);
  if (!writer.write(QImageFromImage(image))) {
    file.cancelWriting();
    throw PictureError(Line(QStringLiteral("cannot write %1: %2").arg(Quoted(path), writer.errorString())));
  }
  if (!file.commit())
    throw PictureError(Line(QStringLiteral("cannot write %1: %2").arg(Quoted(path), file.errorString())));
}

}  // namespace document
