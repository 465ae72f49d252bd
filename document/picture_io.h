// Pictures in and out: Qt images and files to and from the 32-bit pixel
// images of the layer set.
//
// A picture becomes Source as 32 bits a pixel (bytes blue, green, red and
// 0xFF), whatever its depth, palette or channels. A picture with
// transparency is first laid onto white, each channel becoming
// (c·a + 255·(255 − a) + 127) / 255 in integers for an alpha a of 0..255,
// since a transparent pixel has no colour of its own to show.
//
// The transparency itself is kept beside Source (PictureDecoder::
// Transparency): the picture's colour before it was laid onto white, and
// its alpha. Outputs that hold alpha (PNG, TIFF, WebP) get it back
// (WithTransparency); the others are written laid onto white.
#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "document/picture_error.h"
#include "document/picture_files.h"
#include "document/picture_formats.h"
#include "document/picture_metadata.h"
#include "imageops/image.h"

namespace document {

// Throws PictureTooLarge beyond kMaxPixels, PictureError when the picture
// is null or cannot be converted.
imageops::Image ImageFromQImage(const QImage& picture);
// The same, written into `reuse` when it has the picture's size (pixel
// memory that is already there costs less than fresh pages).
imageops::Image ImageFromQImage(const QImage& picture, imageops::Image&& reuse);

// An opaque RGB32 copy of an image (byte 3 set to 0xFF).
QImage QImageFromImage(const imageops::Image& image);

// The transparency of a decoded picture: an ARGB32 copy (colour not
// premultiplied) when some pixel is not opaque, else a null image.
QImage TransparencyOf(const QImage& picture);

// Whether the format keeps an alpha channel that animefx writes: PNG, TIFF
// and WebP.
bool HoldsTransparency(const QByteArray& format);

// The image (the Source or a render of it) with the transparency of the
// picture it came from, as ARGB32: each pixel's alpha is the picture's, and
// its colour is the one that, laid onto white as Source was made, gives the
// image's. Where the picture's own colour does (an effect left the pixel as
// it was) that colour is kept, so a picture with no effect comes back as it
// was read; elsewhere the nearest such colour, within 0..255. A fully
// transparent pixel keeps the picture's colour where the image is still
// white there, else takes the image's. `transparency` is a null image or of
// the image's size; null gives QImageFromImage's opaque copy.
QImage WithTransparency(const imageops::Image& image, const QImage& transparency);

// Raises Qt's limit on decoded picture memory to what the largest picture
// that the layer set takes needs.
void AllowLargePictures();

// Lowers that limit to `bytes` when they are fewer, so that a decoder never
// takes more memory than a render may use, even for a picture whose header
// announces no size.
void LimitDecoderMemory(std::uint64_t bytes);

// Reads a picture file: a regular file (picture_files.h), decoded with the
// checks of picture_reader.h. Its size is checked before it is decoded:
// beyond kMaxPixels (layer_set.h) it is refused. The picture's
// transparency goes to `transparency` when given (TransparencyOf). Throws
// PictureError.
imageops::Image ReadPicture(const FilePath& path, QImage* transparency = nullptr);
imageops::Image ReadPicture(const QString& path, QImage* transparency = nullptr);

// Reads a picture file as ReadPicture does, within `budget` bytes of memory:
// a file larger than that is not read, and a picture whose decoding, or
// whose holding afterwards (`holding(width, height)`), needs more is refused
// from the size its header announces, before it is decoded ("'x.png' (16384
// x 16384 pixels) needs about 10.1 GiB of memory, more than the 2.0 GiB the
// system has available"; `bound` is "the system has available"). Throws
// PictureError.
imageops::Image ReadPictureWithin(const FilePath& path, std::uint64_t budget,
                                  const std::function<std::uint64_t(int, int)>& holding, const std::string& bound,
                                  QImage* transparency = nullptr);

// The same, and what the file carries besides the picture (its metadata,
// its frames) into `extras` (picture_metadata.h).
imageops::Image ReadPictureWithin(const FilePath& path, std::uint64_t budget,
                                  const std::function<std::uint64_t(int, int)>& holding, const std::string& bound,
                                  PictureExtras& extras);

// The image format animefx writes for a file name's extension, or an empty
// string when there is none that keeps the three colour channels
// (picture_formats.h).
QByteArray WriteFormatFor(const FilePath& path);
QByteArray WriteFormatFor(const QString& path);

// Writes an image to a file in `format` (picture_formats.h), through a
// temporary file beside it that replaces the file only once complete
// (ReplaceFile in picture_files.h): a failed write leaves nothing behind
// and an existing file untouched; a target that is not a regular file is
// refused. A format that drops colour or cannot hold the picture's size is
// refused before anything is written. Throws PictureError.
void WritePicture(const imageops::Image& image, const FilePath& path, const QByteArray& format);
// `transparency` (TransparencyOf) is written where the format holds it.
void WritePicture(const imageops::Image& image, const FilePath& path, const QByteArray& format,
                  const EncodeOptions& options, const QImage& transparency = QImage());
// As above, in the format the file's extension names.
void WritePicture(const imageops::Image& image, const FilePath& path);
void WritePicture(const imageops::Image& image, const QString& path);

// A write that another thread may call off (WritePicture below). Until the
// picture is whole in its temporary file, Cancel stops the encoder at its
// next write and the write ends without a file; from then on the file goes
// in place and Cancel is too late.
class WriteCancel {
 public:
  // Calls the write off: true when it was in time (no file will be
  // written), false once the file is on its way in.
  bool Cancel();
  bool Cancelled() const { return state_.load() == kCancelled; }
  // For the writer: the picture is whole; true when it may go in place,
  // false when the write was called off.
  bool Commit();

 private:
  enum { kRunning, kCancelled, kCommitted };
  std::atomic<int> state_{kRunning};
};

// WritePicture in the format the extension names, called off through
// `cancel`; a write called off throws PictureError and, as every failed
// write, leaves nothing behind and an existing file untouched.
void WritePicture(const imageops::Image& image, const FilePath& path, WriteCancel& cancel);

// As WritePicture, with `metadata` written into the file where its format
// holds it (picture_metadata.h). When that cannot be done, the picture is
// written without it and the reason is returned; else an empty string.
// With `cancel`, the write may be called off from another thread as the
// WritePicture below.
std::string WritePictureKeeping(const imageops::Image& image, const FilePath& path, const QByteArray& format,
                                const EncodeOptions& options, const PictureMetadata& metadata,
                                const QImage& transparency = QImage(), WriteCancel* cancel = nullptr);
// In the format the file's extension names.
std::string WritePictureKeeping(const imageops::Image& image, const QString& path, const PictureMetadata& metadata);
// Of a picture still being made (render.h's BackgroundRender), taken as its
// rows come (EncodePicture in picture_formats.h).
std::string WritePictureKeeping(const PictureInProgress& picture, const FilePath& path, const QByteArray& format,
                                const EncodeOptions& options, const PictureMetadata& metadata,
                                const QImage& transparency = QImage());

// The encoded bytes of the image in `format`, for a stream such as standard
// output. The same refusals as WritePicture; `name` is what messages call
// the destination. Throws PictureError, std::bad_alloc.
QByteArray EncodedPicture(const imageops::Image& image, const QByteArray& format, const std::string& name);
QByteArray EncodedPicture(const imageops::Image& image, const QByteArray& format, const std::string& name,
                          const EncodeOptions& options, const QImage& transparency = QImage());
// The same with `metadata` kept as WritePictureKeeping keeps it; why it
// could not be goes to `metadata_problem`.
QByteArray EncodedPictureKeeping(const imageops::Image& image, const QByteArray& format, const std::string& name,
                                 const EncodeOptions& options, const PictureMetadata& metadata,
                                 std::string& metadata_problem, const QImage& transparency = QImage());
QByteArray EncodedPictureKeeping(const PictureInProgress& picture, const QByteArray& format, const std::string& name,
                                 const EncodeOptions& options, const PictureMetadata& metadata,
                                 std::string& metadata_problem, const QImage& transparency = QImage());

}  // namespace document
