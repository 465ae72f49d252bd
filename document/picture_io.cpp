/*
 * Turns picture files into the program's four-byte pixel images and back, between the file layer,
 * the decoder and the encoders. A read fetches the file's bytes, decodes them and lays the picture
 * on white, handing the alpha back separately so that a later write can restore it. A write
 * settles the format and size first, then encodes into a memory buffer or into the temporary file
 * that ReplaceFile renames over the target. The many overloads narrow down to a few workers: the
 * budgeted read, WritePicture with options, WriteKeeping and EncodedKeeping. Failures leave as
 * exceptions, while trouble with metadata alone comes back as text.
 */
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

// `reuse` gives up its memory only when both sides match; otherwise it is left as it was and a new
// image is made. The new one starts uninitialized, so both branches below must write all four
// bytes of each pixel.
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
        // Lays the colour on white, with 127 added to round to the nearest value. Black at alpha
        // 128 gives (0 + 255 × 127 + 127) / 255 = 127; alpha 0 gives 255 whatever the colour, and
        // alpha 255 gives the colour unchanged.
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
    // The length is the image's stride, not the QImage's, so a stride longer than the source row
    // would read past its end.
    for (int y = 0; y < h; ++y) std::memcpy(image.Row(y), rgb.constScanLine(y), image.Stride());
  }
  return image;
}

// Makes a copy that shares no memory with the image. An image without pixels gives a null QImage;
// for any other, a null QImage means that memory ran out.
QImage QImageFromImage(const imageops::Image& image) {
  QImage out(image.Width(), image.Height(), QImage::Format_RGB32);
  if (out.isNull() && !image.IsNull()) throw std::bad_alloc();
  for (int y = 0; y < image.Height(); ++y) {
    const auto* in = image.Row(y);
    auto* o = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
    for (int x = 0; x < image.Width(); ++x) {
      std::uint32_t w;
      std::memcpy(&w, in + x * 4, 4);
      // Byte 3 is forced to 0xFF, since RGB32 promises it and the image's own byte is not relied
      // on here. The mask hits byte 3 on a little-endian machine.
      o[x] = w | 0xFF000000u;
    }
  }
  return out;
}

// Returns a null QImage for a picture that has an alpha channel but no pixel below 255, so callers
// need only isNull to know whether there is transparency to keep. Otherwise the result is the
// whole picture as ARGB32, colours included, which WithTransparency needs.
QImage TransparencyOf(const QImage& picture) {
  if (!picture.hasAlphaChannel()) return {};
  QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) throw std::bad_alloc();
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(row[x]) != 255) return argb;
  }
  return {};
}

// The comparison is exact, so "PNG" does not match; callers pass the lower-case names of the
// format table.
bool HoldsTransparency(const QByteArray& format) {
  return format == "png" || format == "tif" || format == "tiff" || format == "webp";
}

// Gives the image the alpha of the picture it came from, choosing colours that show the image's
// values again when laid on white. A transparency of another size cannot be matched pixel by
// pixel, so the result is then opaque.
QImage WithTransparency(const imageops::Image& image, const QImage& transparency) {
  if (transparency.isNull() || transparency.size() != QSize(image.Width(), image.Height()))
    return QImageFromImage(image);
  QImage out(image.Width(), image.Height(), QImage::Format_ARGB32);
  if (out.isNull()) throw std::bad_alloc();
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint8_t* in = image.Row(y);
    // The rows are read as plain QRgb, so the transparency must be in ARGB32, as TransparencyOf
    // returns it, and not premultiplied.
    const auto* own = reinterpret_cast<const QRgb*>(transparency.constScanLine(y));
    auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.Width(); ++x) {
      const int a = qAlpha(own[x]);
      const int r = in[x * 4 + 2], g = in[x * 4 + 1], b = in[x * 4];
      auto flat = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
      if (a == 255) {
        o[x] = qRgba(r, g, b, 255);
      } else if (flat(qRed(own[x])) == r && flat(qGreen(own[x])) == g && flat(qBlue(own[x])) == b) {
        // The pixel still looks as it did on white, so its original colour is kept exactly.
        // Computing it anew would lose detail: at alpha 0, for instance, every colour flattens to
        // 255.
        o[x] = own[x];
      } else if (a == 0) {
        // A fully transparent pixel whose value is no longer white: no colour can show it, and
        // lift below would divide by zero, so the value is stored as it is.
        o[x] = qRgba(r, g, b, 0);
      } else {
        // The c with (c·a + 255·(255 − a)) / 255 nearest the image's value.
        auto lift = [&](int v) {
          // With alpha 128 and v = 200 this is (255 × 73 + 64) / 128 = 145, and flat(145) is 200
          // again. For v = 100 it is negative and clamped to 0, which flattens to 127, the darkest
          // that alpha allows.
          const int c = std::clamp((255 * (v - 255 + a) + a / 2) / a, 0, 255);
          // Integer division can land one step off, so both neighbours are tried for an exact
          // match before the estimate is accepted.
          for (const int near : {c, c + 1, c - 1})
            if (near >= 0 && near <= 255 && flat(near) == v) return near;
          return c;
        };
        o[x] = qRgba(lift(r), lift(g), lift(b), a);
      }
    }
  }
  return out;
}

// The limit is in MiB and holds for every QImageReader in the process, so the last call of this
// function or LimitDecoderMemory decides.
void AllowLargePictures() {
  // 16384 × 16384 at 16 bits a channel with alpha is 2 GiB.
  QImageReader::setAllocationLimit(4096);
}

void LimitDecoderMemory(std::uint64_t bytes) {
  // Whole MiB, rounded down and kept within 1 to 4096: 10 GiB becomes 4096. The lower end matters
  // because Qt takes 0 as no limit at all, which a budget under 1 MiB would otherwise turn into.
  const std::uint64_t megabytes = std::max<std::uint64_t>(1, std::min<std::uint64_t>(4096, bytes >> 20));
  QImageReader::setAllocationLimit(static_cast<int>(megabytes));
}

imageops::Image ReadPicture(const FilePath& path, QImage* transparency) {
  PictureDecoder decoder(ReadRegularFile(path), path.Quoted(), path.Suffix());
  imageops::Image image = decoder.Decode();
  if (transparency) *transparency = decoder.Transparency();
  return image;
}

imageops::Image ReadPicture(const QString& path, QImage* transparency) {
  return ReadPicture(FilePath::FromText(path), transparency);
}

imageops::Image ReadPictureWithin(const FilePath& path, std::uint64_t budget,
                                  const std::function<std::uint64_t(int, int)>& holding, const std::string& bound,
                                  QImage* transparency) {
  // The caller's transparency is set only after the read has succeeded; an exception leaves it
  // untouched.
  PictureExtras extras;
  imageops::Image picture = ReadPictureWithin(path, budget, holding, bound, extras);
  if (transparency) *transparency = std::move(extras.transparency);
  return picture;
}

imageops::Image ReadPictureWithin(const FilePath& path, std::uint64_t budget,
                                  const std::function<std::uint64_t(int, int)>& holding, const std::string& bound,
                                  PictureExtras& extras) {
  // The file has to fit the budget by itself, so a larger one is refused before its bytes are
  // read.
  PictureDecoder decoder(ReadRegularFile(path, std::min(kMaxFileBytes, budget), bound), path.Quoted(), path.Suffix());
  auto check = [&](QSize size) {
    decoder.CheckSize(size);
    const std::uint64_t decoding = decoder.FileBytes() + decoder.DecodeMemoryNeeded(size) + kProgramMemory;
    // The larger of the two needs counts, not their sum: 160 MiB for decoding and 400 MiB for
    // `holding` are compared with the budget as 400 MiB.
    const std::uint64_t needed = std::max(decoding, holding(size.width(), size.height()));
    if (needed > budget)
      throw PictureError(decoder.Name() + " (" + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                         " pixels) needs about " + ByteSizeText(needed) + " of memory, more than the " +
                         ByteSizeText(budget) + " " + bound);
  };
  const QSize announced = decoder.AnnouncedSize();
  // Refuses an oversized picture before any pixel is decoded, when the file tells its size.
  if (announced.isValid()) check(announced);
  imageops::Image picture = decoder.Decode();
  // Catches a decoded size that differs from the announced one. An unknown size is invalid and so
  // differs from any real one, which means that such pictures are checked here for the first time.
  if (QSize(picture.Width(), picture.Height()) != announced) check(QSize(picture.Width(), picture.Height()));
  extras = ExtrasOf(decoder);
  // Must follow the line above, which replaces the whole struct and would overwrite it.
  extras.transparency = decoder.Transparency();
  return picture;
}

// Returns the lower-case extension when it names a format that can be written here in colour,
// otherwise an empty array: "a.PNG" gives "png", "a.pgm" gives nothing.
QByteArray WriteFormatFor(const FilePath& path) {
  const QByteArray suffix = path.Suffix();
  if (suffix.isEmpty() || !FormatRefusal(suffix).empty()) return {};
  return suffix;
}

QByteArray WriteFormatFor(const QString& path) { return WriteFormatFor(FilePath::FromText(path)); }

namespace {

const WriteFormat& CheckedFormat(int width, int height, const QByteArray& name, const std::string& what) {
  if (const std::string refusal = FormatRefusal(name); !refusal.empty()) throw PictureError(what + ": " + refusal);
  // The pointer cannot be null, because FormatRefusal returns a reason for every name that
  // FindWriteFormat does not know. The reference points into the static format table and stays
  // valid.
  const WriteFormat& format = *FindWriteFormat(name);
  if (const std::string problem = CapacityProblem(format, width, height); !problem.empty())
    throw PictureError(what + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels; " + problem);
  return format;
}

const WriteFormat& CheckedFormat(const imageops::Image& image, const QByteArray& name, const std::string& what) {
  return CheckedFormat(image.Width(), image.Height(), name, what);
}

}  // namespace

void WritePicture(const imageops::Image& image, const FilePath& path, const QByteArray& format_name) {
  WritePicture(image, path, format_name, EncodeOptions{});
}

void WritePicture(const imageops::Image& image, const FilePath& path, const QByteArray& format_name,
                  const EncodeOptions& options, const QImage& transparency) {
  const std::string what = "cannot write " + path.Quoted();
  if (format_name.isEmpty()) throw PictureError(what + ": its extension names no colour picture format animefx writes");
  // Checked before ReplaceFile, so a refused format or size creates no temporary file.
  const WriteFormat& format = CheckedFormat(image, format_name, what);
  ReplaceFile(path, [&](QIODevice& device) { return EncodePicture(image, format, device, options, transparency); });
}

void WritePicture(const imageops::Image& image, const FilePath& path) {
  const QByteArray suffix = path.Suffix();
  // Only unknown extensions stop here. A known one that loses colour, such as "pgm", goes on to
  // CheckedFormat, whose message gives the exact reason.
  if (suffix.isEmpty() || !FindWriteFormat(suffix))
    throw PictureError("cannot write " + path.Quoted() +
                       ": its extension names no colour picture format animefx writes");
  WritePicture(image, path, suffix);
}

void WritePicture(const imageops::Image& image, const QString& path) { WritePicture(image, FilePath::FromText(path)); }

bool WriteCancel::Cancel() {
  int running = kRunning;
  // A failed exchange puts the actual state into `running`, so a repeated Cancel still returns
  // true, while one that comes after Commit returns false. Only one of Cancel and Commit can win.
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
    // The target must be open already, as its mode is copied here.
    QIODevice::open(target.openMode() | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return target_.isSequential(); }
  qint64 size() const override { return target_.size(); }
  // Both devices keep a position of their own, and both must move, or an encoder that goes back to
  // patch a header would write in the wrong place.
  bool seek(qint64 pos) override { return QIODevice::seek(pos) && target_.seek(pos); }

 protected:
  qint64 readData(char* data, qint64 max) override { return target_.read(data, max); }
  qint64 writeData(const char* data, qint64 length) override {
    if (cancel_.Cancelled()) {
      setErrorString(QStringLiteral("cancelled"));
      return -1;
    }
    const qint64 written = target_.write(data, length);
    // The encoder sees only this device, so the target's reason has to be copied for its message.
    if (written < 0) setErrorString(target_.errorString());
    return written;
  }

 private:
  QIODevice& target_;
  const WriteCancel& cancel_;
};

}  // namespace

namespace {

// The writes of a picture whole or still being made (EncodePicture of a
// PictureInProgress).
std::string WriteKeeping(const PictureInProgress& picture, const FilePath& path, const QByteArray& format_name,
                         const EncodeOptions& options, const PictureMetadata& metadata, const QImage& transparency,
                         WriteCancel* cancel) {
  // Returns the metadata's problem, or an empty string; failure of the write itself is thrown.
  // Metadata that is empty, or that the format cannot hold, is skipped without a problem.
  const bool keep = !metadata.Empty() && PictureMetadata::FormatHolds(format_name);
  const std::string what = "cannot write " + path.Quoted();
  if (format_name.isEmpty()) throw PictureError(what + ": its extension names no colour picture format animefx writes");
  const WriteFormat& format = CheckedFormat(picture.rows.width, picture.rows.height, format_name, what);
  auto encode = [&](QIODevice& into) {
    if (!cancel) return EncodePicture(picture, format, into, options, transparency);
    CancellableDevice through(into, *cancel);
    return EncodePicture(picture, format, through, options, transparency);
  };
  // With nothing to insert and nobody to cancel, the encoder writes straight into the temporary
  // file.
  if (!keep && !cancel) {
    ReplaceFile(path, encode);
    return {};
  }
  std::string problem;
  ReplaceFile(path, [&](QIODevice& device) {
    std::string reason;
    if (keep) {
      // The metadata goes into the encoded bytes, which then go to the file.
      QByteArray bytes;
      {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        reason = encode(buffer);
      }
      if (reason.empty()) {
        // A problem here does not fail the write: the picture is still saved and the caller is
        // told afterwards.
        problem = metadata.WriteInto(bytes, format_name, picture.rows.width, picture.rows.height);
        if (device.write(bytes) != bytes.size()) reason = device.errorString().toStdString();
      }
    } else {
      reason = encode(device);
    }
    // The last moment to cancel: once Commit wins, a later Cancel returns false and the rename may
    // go ahead. It comes before `reason` is returned, so a cancelled write reports this text and
    // not the encoder's failure.
    if (cancel && !cancel->Commit()) return std::string("the write was cancelled");
    return reason;
  });
  return problem;
}

QByteArray EncodedKeeping(const PictureInProgress& picture, const QByteArray& format_name, const std::string& name,
                          const EncodeOptions& options, const PictureMetadata& metadata, std::string& metadata_problem,
                          const QImage& transparency) {
  const std::string what = "cannot write " + name;
  const WriteFormat& format = CheckedFormat(picture.rows.width, picture.rows.height, format_name, what);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // `metadata_problem` is set only after encoding succeeds; when this throws, it keeps its old
  // value.
  if (const std::string reason = EncodePicture(picture, format, buffer, options, transparency); !reason.empty())
    throw PictureError(what + ": " + reason);
  metadata_problem = metadata.WriteInto(bytes, format_name, picture.rows.width, picture.rows.height);
  return bytes;
}

}  // namespace

std::string WritePictureKeeping(const imageops::Image& image, const FilePath& path, const QByteArray& format_name,
                                const EncodeOptions& options, const PictureMetadata& metadata,
                                const QImage& transparency, WriteCancel* cancel) {
  // A finished image goes the same way as one still being made, as a PictureInProgress that is
  // already whole.
  return WriteKeeping(PictureInProgress::Whole(image), path, format_name, options, metadata, transparency, cancel);
}

std::string WritePictureKeeping(const PictureInProgress& picture, const FilePath& path, const QByteArray& format_name,
                                const EncodeOptions& options, const PictureMetadata& metadata,
                                const QImage& transparency) {
  return WriteKeeping(picture, path, format_name, options, metadata, transparency, nullptr);
}

std::string WritePictureKeeping(const imageops::Image& image, const QString& path, const PictureMetadata& metadata) {
  const FilePath file = FilePath::FromText(path);
  const QByteArray suffix = file.Suffix();
  if (suffix.isEmpty() || !FindWriteFormat(suffix))
    throw PictureError("cannot write " + file.Quoted() +
                       ": its extension names no colour picture format animefx writes");
  return WritePictureKeeping(image, file, suffix, EncodeOptions{}, metadata);
}

QByteArray EncodedPictureKeeping(const imageops::Image& image, const QByteArray& format, const std::string& name,
                                 const EncodeOptions& options, const PictureMetadata& metadata,
                                 std::string& metadata_problem, const QImage& transparency) {
  return EncodedKeeping(PictureInProgress::Whole(image), format, name, options, metadata, metadata_problem,
                        transparency);
}

QByteArray EncodedPictureKeeping(const PictureInProgress& picture, const QByteArray& format, const std::string& name,
                                 const EncodeOptions& options, const PictureMetadata& metadata,
                                 std::string& metadata_problem, const QImage& transparency) {
  return EncodedKeeping(picture, format, name, options, metadata, metadata_problem, transparency);
}

void WritePicture(const imageops::Image& image, const FilePath& path, WriteCancel& cancel) {
  const QByteArray suffix = path.Suffix();
  if (suffix.isEmpty() || !FindWriteFormat(suffix))
    throw PictureError("cannot write " + path.Quoted() +
                       ": its extension names no colour picture format animefx writes");
  // The returned text is dropped, since it speaks only of metadata and none is passed. A cancelled
  // write reaches the caller as the PictureError that ReplaceFile throws.
  WritePictureKeeping(image, path, suffix, EncodeOptions{}, PictureMetadata(), QImage(), &cancel);
}

QByteArray EncodedPicture(const imageops::Image& image, const QByteArray& format_name, const std::string& name) {
  return EncodedPicture(image, format_name, name, EncodeOptions{});
}

// The in-memory counterpart of WritePicture, with the same checks; `name` serves only the
// messages. No ReplaceFile is involved, so the encoder's reason is turned into a PictureError
// here.
QByteArray EncodedPicture(const imageops::Image& image, const QByteArray& format_name, const std::string& name,
                          const EncodeOptions& options, const QImage& transparency) {
  const std::string what = "cannot write " + name;
  const WriteFormat& format = CheckedFormat(image, format_name, what);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (const std::string reason = EncodePicture(image, format, buffer, options, transparency); !reason.empty())
    throw PictureError(what + ": " + reason);
  return bytes;
}

}  // namespace document
