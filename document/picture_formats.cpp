#include "document/picture_formats.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <stdexcept>

#include "document/bmp_writer.h"
#include "document/jpeg_codec.h"
#include "document/picture_io.h"
#include "document/png_writer.h"

namespace document {
namespace {

// What Qt's writers do here: JPEG stops at 65500 pixels a side, WebP at
// 16383, ICO and CUR at 256 (larger pictures come out shrunk), ICNS keeps
// squares of 1 to 1024 pixels whose side is a power of two (anything else is
// shrunk to one).
constexpr WriteFormat kFormats[] = {
    {"png", "PNG", true, 0, false, nullptr, "libqt6gui6"},
    {"bmp", "BMP", true, 0, false, nullptr, "libqt6gui6"},
    {"jpg", "JPEG", true, 65500, false, nullptr, "libqt6gui6"},
    {"jpeg", "JPEG", true, 65500, false, nullptr, "libqt6gui6"},
    {"ppm", "PPM", true, 0, false, nullptr, "libqt6gui6"},
    {"tif", "TIFF", true, 0, false, nullptr, "qt6-image-formats-plugins"},
    {"tiff", "TIFF", true, 0, false, nullptr, "qt6-image-formats-plugins"},
    {"webp", "WebP", true, 16383, false, nullptr, "qt6-image-formats-plugins"},
    {"xpm", "XPM", true, 0, false, nullptr, "libqt6gui6"},
    {"ico", "ICO", true, 256, false, nullptr, "libqt6gui6"},
    {"cur", "CUR", true, 256, false, nullptr, "libqt6gui6"},
    {"icns", "ICNS", true, 1024, true, nullptr, "qt6-image-formats-plugins"},
    {"pgm", "PGM", false, 0, false, "grey levels", "libqt6gui6"},
    {"pbm", "PBM", false, 0, false, "black and white", "libqt6gui6"},
    {"xbm", "XBM", false, 0, false, "black and white", "libqt6gui6"},
    {"wbmp", "WBMP", false, 0, false, "black and white", "qt6-image-formats-plugins"},
};

// What the packages of Qt 6 read on Debian 12: Qt's own image library and
// its plugins, the image formats plugins and the SVG plugin.
const std::vector<ReadFormat> kReadFormats = {
    {"bmp", "image/bmp", "libqt6gui6"},
    {"cur", "image/vnd.microsoft.icon", "libqt6gui6"},
    {"gif", "image/gif", "libqt6gui6"},
    {"icns", "image/x-icns", "qt6-image-formats-plugins"},
    {"ico", "image/vnd.microsoft.icon", "libqt6gui6"},
    {"jpeg", "image/jpeg", "libqt6gui6"},
    {"jpg", "image/jpeg", "libqt6gui6"},
    {"mng", "image/x-mng", "qt6-image-formats-plugins"},
    {"pbm", "image/x-portable-bitmap", "libqt6gui6"},
    {"pgm", "image/x-portable-graymap", "libqt6gui6"},
    {"png", "image/png", "libqt6gui6"},
    {"ppm", "image/x-portable-pixmap", "libqt6gui6"},
    {"svg", "image/svg+xml", "libqt6svg6"},
    {"svgz", "image/svg+xml-compressed", "libqt6svg6"},
    {"tga", "image/x-tga", "qt6-image-formats-plugins"},
    {"tif", "image/tiff", "qt6-image-formats-plugins"},
    {"tiff", "image/tiff", "qt6-image-formats-plugins"},
    {"wbmp", "image/vnd.wap.wbmp", "qt6-image-formats-plugins"},
    {"webp", "image/webp", "qt6-image-formats-plugins"},
    {"xbm", "image/x-xbitmap", "libqt6gui6"},
    {"xpm", "image/x-xpixmap", "libqt6gui6"},
};

}  // namespace

const std::vector<ReadFormat>& ReadFormats() { return kReadFormats; }

const ReadFormat* FindReadFormat(const QByteArray& name) {
  const QByteArray lower = name.toLower();
  for (const ReadFormat& format : kReadFormats)
    if (lower == format.name) return &format;
  return nullptr;
}

bool ReaderAvailable(const ReadFormat& format) {
  static const QList<QByteArray> readers = QImageReader::supportedImageFormats();
  return readers.contains(QByteArray(format.name));
}

std::string MissingFormats() {
  // Package by package, in the order first met.
  std::vector<std::pair<std::string, std::string>> missing;
  auto note = [&](const char* what, const char* package) {
    auto it = std::find_if(missing.begin(), missing.end(), [&](const auto& m) { return m.first == package; });
    if (it == missing.end()) it = missing.insert(missing.end(), {package, {}});
    it->second += (it->second.empty() ? "" : ", ") + std::string(what);
  };
  for (const ReadFormat& format : kReadFormats)
    if (!ReaderAvailable(format)) note(format.name, format.package);
  for (const WriteFormat& format : kFormats)
    if (format.colour && !WriterAvailable(format))
      note((std::string(format.name) + " (writing)").c_str(), format.package);
  std::string text;
  for (const auto& [package, formats] : missing)
    text += (text.empty() ? "" : "; ") + formats + " (package " + package + ")";
  return text;
}

const WriteFormat* FindWriteFormat(const QByteArray& name) {
  const QByteArray lower = name.toLower();
  for (const WriteFormat& format : kFormats)
    if (lower == format.name) return &format;
  return nullptr;
}

bool WriterAvailable(const WriteFormat& format) {
  // JPEG and BMP are written by animefx's own encoders (EncodePicture): no
  // writer of Qt's is asked for, since asking for any writer loads every
  // image plugin Qt has.
  const QByteArray name = format.name;
  if (name == "jpg" || name == "jpeg" || name == "bmp") return true;
  static const QList<QByteArray> writers = QImageWriter::supportedImageFormats();
  return writers.contains(name);
}

std::string FormatRefusal(const QByteArray& name) {
  const WriteFormat* format = FindWriteFormat(name);
  if (!format || !WriterAvailable(*format))
    return "animefx cannot write '" + name.toLower().toStdString() + "' pictures";
  if (!format->colour) return std::string(format->title) + " keeps only " + format->holds + ", not the colours";
  return {};
}

std::string CapacityProblem(const WriteFormat& format, int width, int height) {
  const std::string title = format.title;
  if (format.square_power_of_two) {
    const bool power = width > 0 && (width & (width - 1)) == 0;
    if (width != height || !power || width > format.max_side)
      return title + " holds only squares whose side is a power of two up to " + std::to_string(format.max_side) +
             " pixels";
    return {};
  }
  if (format.max_side > 0 && (width > format.max_side || height > format.max_side))
    return title + " holds at most " + std::to_string(format.max_side) + " pixels a side";
  return {};
}

QByteArrayList ColourWriteFormats() {
  QByteArrayList names;
  for (const WriteFormat& format : kFormats)
    if (format.colour && WriterAvailable(format)) names << format.name;
  return names;
}

QByteArrayList ColourWriteFormatNames() {
  QByteArrayList names;
  for (const WriteFormat& format : kFormats)
    if (format.colour) names << format.name;
  return names;
}

std::string EncodePicture(const imageops::Image& image, const WriteFormat& format, QIODevice& device) {
  return EncodePicture(image, format, device, EncodeOptions{});
}

namespace {

// Qt's writer makes icons of both names (type 1 in the header). A cursor is
// the same file with type 2 and, in each entry of its directory, the hot
// spot (here the top left corner) where an icon keeps its planes and bit
// count; the bitmaps themselves carry their depth.
std::string EncodeCursor(const imageops::Image& image, QIODevice& device) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "ico");
  if (!writer.write(QImageFromImage(image)))
    return "the CUR encoder failed (" + writer.errorString().toStdString() + ")";
  const auto count =
      bytes.size() >= 6 ? static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 : 0;
  if (count == 0 || bytes.size() < 6 + 16 * count) return "the CUR encoder failed (no icon directory)";
  bytes[2] = 2;
  for (int i = 0; i < count; ++i) std::fill_n(bytes.data() + 6 + 16 * i + 4, 4, '\0');
  if (device.write(bytes) != bytes.size()) return device.errorString().toStdString();
  return {};
}

}  // namespace

std::string EncodePicture(const imageops::Image& image, const WriteFormat& format, QIODevice& device,
                          const EncodeOptions& options, const QImage& transparency) {
  const QByteArray name = format.name;
  if (name == "jpg" || name == "jpeg") {
    if (const std::string reason = WriteJpeg(image, options.JpegQuality(), device); !reason.empty())
      return "the JPEG encoder failed (" + reason + ")";
    return {};
  }
  if (name == "cur") return EncodeCursor(image, device);
  const bool alpha = !transparency.isNull() && HoldsTransparency(format.name);
  if (QByteArray(format.name) == "png" && !alpha) {
    if (const std::string reason = WritePng(image, options.png_compression, device); !reason.empty())
      return "the PNG encoder failed (" + reason + ")";
    return {};
  }
  if (QByteArray(format.name) == "bmp") {
    // BMP holds no transparency: the picture is written as laid onto white.
    if (const std::string reason = WriteBmp(image, device); !reason.empty())
      return "the BMP encoder failed (" + reason + ")";
    return {};
  }
  QImageWriter writer(&device, format.name);
  if (name == "webp") writer.setQuality(options.WebpLossless() ? 100 : std::clamp(*options.quality, 1, 99));
  if (name == "png") {
    // Qt's PNG writer (for pictures with transparency) takes the level as a
    // quality q, level (100 − q) × 9 / 91 rounded down: the largest q that
    // gives the level.
    const int level = std::clamp(options.png_compression, 0, 9);
    writer.setQuality(100 - (91 * level + 8) / 9);
  }
  if (alpha) {
    if (writer.write(WithTransparency(image, transparency))) return {};
  } else {
    // Qt's PPM writer reads only the colour channels of a 32-bit RGB
    // picture: it takes the image's own memory, the others an opaque copy
    // (byte 3 set, as that format promises).
    const bool colour_only = name == "ppm";
    const QImage picture = colour_only ? QImage(image.Bits(), image.Width(), image.Height(),
                                                static_cast<qsizetype>(image.Stride()), QImage::Format_RGB32)
                                       : QImageFromImage(image);
    if (writer.write(picture)) return {};
  }
  const QString reason = writer.errorString();
  return "the " + std::string(format.title) + " encoder failed (" + reason.toStdString() + ")";
}

std::string EncodePicture(const PictureInProgress& picture, const WriteFormat& format, QIODevice& device,
                          const EncodeOptions& options, const QImage& transparency) {
  const QByteArray name = format.name;
  if (name == "jpg" || name == "jpeg") {
    if (const std::string reason = WriteJpeg(picture, options.JpegQuality(), device); !reason.empty())
      return "the JPEG encoder failed (" + reason + ")";
    return {};
  }
  StopUnlessDone stop(picture.taken);
  if (picture.made && !picture.made->WaitFor(picture.rows.height)) return kPictureUnfinished;
  if (!picture.image) throw std::logic_error(std::string(format.title) + " is written from a whole picture");
  std::string reason = EncodePicture(*picture.image, format, device, options, transparency);
  if (!reason.empty()) return reason;
  if (picture.taken) picture.taken->Publish(picture.rows.height);
  stop.Done();
  return {};
}

}  // namespace document
