#include "document/picture_reader.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "document/jpeg_codec.h"
#include "document/layer_set.h"
#include "document/picture_checks.h"
#include "document/picture_colour.h"
#include "document/picture_error.h"
#include "document/picture_formats.h"
#include "document/picture_io.h"

namespace document {
namespace {

// --- Decoder warnings -------------------------------------------------------
//
// Qt's readers report what they had to guess at through its message log.
// While a decode runs, warnings from its thread are collected instead of
// printed; messages from other threads, and all messages outside a decode,
// go on to the handler that was there before.

// Everything a decoder says on this thread, and whether it warned.
struct DecoderMessages {
  QStringList warnings;
};

thread_local DecoderMessages* t_collected = nullptr;
std::mutex g_handler_mutex;
int g_handler_users = 0;
QtMessageHandler g_previous = nullptr;

void CollectMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (t_collected) {
    // Complaints about a colour profile are no damage to the picture:
    // profiles are read by picture_colour.h, which ignores one it cannot use.
    if (context.category && std::strcmp(context.category, "qt.gui.icc") == 0) return;
    // Notes below a warning (libpng's "known incorrect sRGB profile") leave
    // the picture whole; they are not shown either.
    if (type == QtWarningMsg || type == QtCriticalMsg) t_collected->warnings.append(message);
    if (type != QtFatalMsg) return;
  }
  QtMessageHandler previous;
  {
    std::lock_guard lock(g_handler_mutex);
    previous = g_previous;
  }
  if (previous) {
    previous(type, context, message);
  } else {
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  }
}

class MessageCollector {
 public:
  explicit MessageCollector(DecoderMessages& into) : outer_(t_collected) {
    {
      std::lock_guard lock(g_handler_mutex);
      if (g_handler_users++ == 0) g_previous = qInstallMessageHandler(CollectMessages);
    }
    t_collected = &into;
  }
  ~MessageCollector() {
    t_collected = outer_;
    std::lock_guard lock(g_handler_mutex);
    if (--g_handler_users == 0) qInstallMessageHandler(g_previous);
  }
  MessageCollector(const MessageCollector&) = delete;
  MessageCollector& operator=(const MessageCollector&) = delete;

 private:
  DecoderMessages* outer_;
};

std::string Line(const QString& text) { return text.simplified().toStdString(); }

// The pictures an MNG holds (its IHDR and JHDR chunks), for a reader that
// does not count its frames.
int MngPictures(const QByteArray& data) {
  int pictures = 0;
  for (qsizetype at = 8; at + 12 <= data.size();) {
    const auto byte = [&](qsizetype i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[i])); };
    const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    const QByteArray type = data.mid(at + 4, 4);
    if (type == "IHDR" || type == "JHDR") ++pictures;
    if (type == "MEND" || length > static_cast<std::uint64_t>(data.size() - at - 12)) break;
    at += 12 + static_cast<qsizetype>(length);
  }
  return pictures;
}

}  // namespace

PictureDecoder::PictureDecoder(QByteArray data, std::string name, const QByteArray& suffix)
    : data_(std::move(data)), name_(std::move(name)), buffer_(std::make_unique<QBuffer>()) {
  buffer_->setBuffer(&data_);
  buffer_->open(QIODevice::ReadOnly);

  DecoderMessages ignored;  // probing formats that do not fit makes their readers talk
  MessageCollector collector(ignored);
  // The reader the extension names, when it takes the file. Each reader is
  // asked for by its format, with no detection from the content: Qt then
  // loads that one plugin, not every plugin it has (asking which formats it
  // reads would load them all too).
  if (!suffix.isEmpty() && FindReadFormat(suffix)) {
    QImageReader probe(buffer_.get(), suffix);
    probe.setAutoDetectImageFormat(false);
    if (probe.canRead()) format_ = suffix;
    buffer_->seek(0);
  }
  if (format_.isEmpty()) {
    format_ = QImageReader::imageFormat(buffer_.get());
    buffer_->seek(0);
  }
  // A format outside animefx's own set is refused even where some plugin of
  // this machine's Qt reads it.
  if (format_.isEmpty() || !FindReadFormat(format_)) throw PictureError(name_ + " is not a picture animefx can read");
  reader_ = std::make_unique<QImageReader>(buffer_.get(), format_);
  reader_->setAutoDetectImageFormat(false);
  reader_->setAutoTransform(true);
  if (!reader_->canRead()) throw PictureError(name_ + " is not a picture animefx can read");

  QSize size = reader_->size();
  const QSize stated = StructureSize(format_, data_);
  if (stated.isValid()) size = size.isValid() ? size.expandedTo(stated) : stated;
  transformation_ = reader_->transformation();
  turned_ = transformation_ != QImageIOHandler::TransformationNone;
  announced_ = reader_->transformation() & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
  // Some plugins answer with a value that is no format at all (TIFF's, for
  // a file whose directory cannot be read): that counts as no answer.
  int announced_format;
  {
    const QImage::Format answer = reader_->imageFormat();
    std::memcpy(&announced_format, &answer, sizeof announced_format);
  }
  decoded_format_ = announced_format > QImage::Format_Invalid && announced_format < QImage::NImageFormats
                        ? static_cast<QImage::Format>(announced_format)
                        : QImage::Format_Invalid;
}

PictureDecoder::~PictureDecoder() = default;

std::uint64_t PictureDecoder::DecodeMemoryNeeded(QSize size) const {
  if (!size.isValid()) return 0;
  const auto pixels = static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height());
  const std::uint64_t decoded_bits =
      decoded_format_ == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(decoded_format_).bitsPerPixel();
  const std::uint64_t decoded = pixels * decoded_bits / 8;
  const bool converted = decoded_format_ != QImage::Format_RGB32 && decoded_format_ != QImage::Format_ARGB32;
  return decoded * (turned_ ? 2 : 1) + (converted ? pixels * 4 : 0) + pixels * 4;
}

void PictureDecoder::CheckSize(QSize size) const {
  if (SizeFits(size.width(), size.height())) return;
  throw PictureTooLarge(name_ + " is too large (" + std::to_string(size.width()) + " x " +
                            std::to_string(size.height()) + " pixels; at most " + std::to_string(kMaxPixels) +
                            " pixels, such as 16384 x 16384)",
                        size.width(), size.height());
}

imageops::Image PictureDecoder::Decode() {
  if (announced_.isValid()) CheckSize(announced_);
  if (const std::string damage = FindDamage(format_, data_); !damage.empty())
    throw PictureError(name_ + " is damaged: " + damage);

  if (format_ == "jpeg" || format_ == "jpg") {
    if (std::optional<imageops::Image> image = DecodeJpegDirectly()) return std::move(*image);
  }

  // A reader that announces 32-bit RGB pixels (PNG, JPEG and BMP without
  // alpha) decodes straight into the Source image's memory when the picture
  // is not turned: Qt's readers fill an image of the right size and format
  // that they are handed.
  imageops::Image direct;
  QImage picture;
  if (!turned_ && decoded_format_ == QImage::Format_RGB32 && announced_.isValid() && !announced_.isEmpty()) {
    direct = imageops::Image::Uninitialized(announced_.width(), announced_.height());
    picture = QImage(direct.Bits(), direct.Width(), direct.Height(), static_cast<qsizetype>(direct.Stride()),
                     QImage::Format_RGB32);
  }
  DecoderMessages messages;
  bool read;
  {
    {
      // What a reader says while it counts the frames does not bear on the first.
      DecoderMessages counting;
      MessageCollector counter(counting);
      // A reader of its own, so that counting leaves the decoding reader's
      // state as it is.
      QBuffer buffer(&data_);
      buffer.open(QIODevice::ReadOnly);
      QImageReader counter_reader(&buffer, format_);
      const int counted = counter_reader.imageCount();
      frames_ = std::max(1, counted > 0 || format_ != "mng" ? counted : MngPictures(data_));
    }
    MessageCollector collector(messages);
    read = reader_->read(&picture);
  }
  const QStringList& warnings = messages.warnings;
  for (const QString& warning : warnings)
    if (warning.contains(QLatin1String("out of memory"))) throw std::bad_alloc();
  if (!read || picture.isNull()) {
    // A reader that could not get the memory for its picture says only that
    // it could not read it: where a picture of the size announced cannot be
    // had now either, memory is why.
    if (announced_.isValid()) {
      const QImage::Format format = decoded_format_ == QImage::Format_Invalid ? QImage::Format_ARGB32 : decoded_format_;
      if (QImage(announced_, format).isNull()) throw std::bad_alloc();
    }
    const QString reason = warnings.isEmpty() ? reader_->errorString() : warnings.join(QStringLiteral("; "));
    throw PictureError(name_ + " is damaged or incomplete: " + Line(reason));
  }
  if (!warnings.isEmpty()) throw PictureError(name_ + " is damaged: " + Line(warnings.join(QStringLiteral("; "))));
  CheckSize(picture.size());
  picture = PictureInSrgb(std::move(picture), format_, data_, transformation_);
  transparency_ = TransparencyOf(picture);
  if (!direct.IsNull() && picture.constBits() == direct.Bits() && picture.format() == QImage::Format_RGB32 &&
      picture.size() == QSize(direct.Width(), direct.Height())) {
    picture = QImage();
    return direct;
  }
  return ImageFromQImage(picture, std::move(direct));
}

bool PictureDecoder::DecodesRows() const {
  if (!decodes_rows_)
    decodes_rows_ = (format_ == "jpeg" || format_ == "jpg") && announced_.isValid() && !announced_.isEmpty() &&
                    transformation_ == QImageIOHandler::TransformationNone && !IsCmykJpeg(data_) &&
                    EmbeddedIccProfile(format_, data_).isEmpty() &&
                    JpegTaken(data_, announced_.width(), announced_.height(), true);
  return *decodes_rows_;
}

bool PictureDecoder::DecodeRows(const imageops::PictureRows& rows, RowsReady& made, const RowsReady* done) {
  StopUnlessDone stop(&made);
  if (!DecodesRows() || rows.width != announced_.width() || rows.height != announced_.height())
    throw std::logic_error("a picture decoded a row at a time is a JPEG of the announced size");
  CheckSize(announced_);
  if (const std::string damage = FindDamage(format_, data_); !damage.empty())
    throw PictureError(name_ + " is damaged: " + damage);
  // As DecodeJpegDirectly, with nothing to turn and no colours to convert.
  const JpegDecoding decoding = DecodeJpeg(data_, rows.width, rows.height, true, &rows, &made, done);
  switch (decoding.outcome) {
    case JpegDecoding::Outcome::kNotTaken:
      throw std::logic_error("the JPEG decoder refused a picture it took");
    case JpegDecoding::Outcome::kStopped:
      return false;
    case JpegDecoding::Outcome::kFailed:
      throw PictureError(name_ + " is damaged or incomplete: " + decoding.message);
    case JpegDecoding::Outcome::kDecoded:
      break;
  }
  if (!decoding.message.empty()) throw PictureError(name_ + " is damaged: " + decoding.message);
  frames_ = 1;
  stop.Done();
  made.Publish(rows.height);
  return true;
}

std::optional<imageops::Image> PictureDecoder::DecodeJpegDirectly() {
  // CMYK and a grey picture with a profile take the toolkit's way, which
  // picture_colour.h knows how to finish.
  if (!announced_.isValid() || announced_.isEmpty()) return std::nullopt;
  if (IsCmykJpeg(data_)) return std::nullopt;
  const bool grey_untagged = EmbeddedIccProfile(format_, data_).isEmpty();
  // The header's size, before the orientation turns it.
  const QSize stored = transformation_ & QImageIOHandler::TransformationRotate90 ? announced_.transposed() : announced_;
  JpegDecoding decoding = DecodeJpeg(data_, stored.width(), stored.height(), grey_untagged);
  switch (decoding.outcome) {
    case JpegDecoding::Outcome::kNotTaken:
      return std::nullopt;
    case JpegDecoding::Outcome::kFailed:
    case JpegDecoding::Outcome::kStopped:  // not without a reader of the rows
      throw PictureError(name_ + " is damaged or incomplete: " + decoding.message);
    case JpegDecoding::Outcome::kDecoded:
      break;
  }
  if (!decoding.message.empty()) throw PictureError(name_ + " is damaged: " + decoding.message);
  // The reader that counts frames counts one for every JPEG.
  frames_ = 1;
  imageops::Image& image = decoding.image;
  QImage picture(image.Bits(), image.Width(), image.Height(), static_cast<qsizetype>(image.Stride()),
                 QImage::Format_RGB32);
  picture = Turned(std::move(picture), transformation_);
  if (picture.isNull()) throw std::bad_alloc();
  picture = PictureInSrgb(std::move(picture), format_, data_, transformation_);
  transparency_ = QImage();
  if (picture.constBits() == image.Bits()) return std::move(image);
  return ImageFromQImage(picture, std::move(image));
}

BackgroundDecode::BackgroundDecode(PictureDecoder& decoder, int ring) {
  const QSize size = decoder.AnnouncedSize();
  ring_ = imageops::Image(size.width(), std::min(ring, size.height()));
  picture_.rows = {size.width(), size.height(), imageops::RowRing::Of(ring_)};
  picture_.image = picture_.rows.Whole() ? &ring_ : nullptr;
  picture_.made = &made_;
  picture_.taken = &done_;
  work_.Start([this, &decoder] { return decoder.DecodeRows(picture_.rows, made_, &done_); });
}

BackgroundDecode::~BackgroundDecode() {
  if (!work_.Finished()) done_.Stop();
}

bool BackgroundDecode::Finish() { return work_.Finish(); }

}  // namespace document
