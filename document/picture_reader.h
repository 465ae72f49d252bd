// Decoding a picture file held in memory, with the checks that keep a
// damaged file from passing for a picture.
//
// The format is the one the file's extension names when that format's
// reader takes the content (TGA has no signature to find it by), otherwise
// the one the content shows. A picture fails when:
// - no reader takes it;
// - its structure is incomplete (picture_checks.h);
// - the reader fails, gives no picture, or warns while decoding (libjpeg's
//   "Corrupt JPEG data: premature end of data segment", for one): a
//   decoder that warns has guessed at part of the picture;
// - it is larger than the layer set takes, which is found from the size its
//   header announces before any pixel is decoded where it announces one
//   (and, for GIF and MNG, from the size its structure states,
//   picture_checks.h).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "document/band_render.h"
#include "imageops/image.h"
#include "imageops/rows.h"

class QBuffer;
class QImageReader;

namespace document {

class PictureDecoder {
 public:
  // `data` is the whole file; `name` is what messages call it ("'x.png'",
  // "standard input"); `suffix` is its extension in lower case, or empty.
  // Throws PictureError when no reader takes the data.
  PictureDecoder(QByteArray data, std::string name, const QByteArray& suffix = {});
  ~PictureDecoder();
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  // Qt's name for the format found ("png").
  const QByteArray& Format() const { return format_; }
  const std::string& Name() const { return name_; }
  // The whole file.
  const QByteArray& Bytes() const { return data_; }
  // The frames (or pages) the file holds as far as its reader tells, at
  // least 1; known once Decode has run. Decode takes the first.
  int FrameCount() const { return frames_; }

  // The size the header announces, as the picture will stand once turned by
  // its orientation tag; invalid when the format announces none.
  QSize AnnouncedSize() const { return announced_; }

  // Throws PictureTooLarge when a picture of that size is beyond what the
  // layer set takes (layer_set.h).
  void CheckSize(QSize size) const;

  // Memory decoding a picture of that size takes at its peak, besides the
  // file's own bytes: Qt's decoded image (8 bytes a pixel when the format
  // does not tell its depth), a turned copy when the picture has an
  // orientation, a converted copy when Qt's image is not 32-bit RGB, and
  // the Source image of 4 bytes a pixel.
  std::uint64_t DecodeMemoryNeeded(QSize size) const;
  std::uint64_t FileBytes() const { return static_cast<std::uint64_t>(data_.size()); }

  // Decodes the picture into Source form (picture_io.h), in sRGB
  // (picture_colour.h). Throws
  // PictureTooLarge, PictureError for a damaged picture, std::bad_alloc.
  imageops::Image Decode();
  // Whether the picture can be decoded a row at a time (DecodeRows): a JPEG
  // that needs no turning and no conversion of its colours.
  bool DecodesRows() const;
  // Decode, into `rows` (of the announced size, whole or in a ring of at
  // least 16), telling `made` of each row as soon as it is decoded, so that
  // a render may take the rows while the rest are decoded; the last row is
  // told only once the whole picture is decoded without a fault. The rows
  // of a ring are written over once `done` has them. `made` is stopped on
  // every way out short of the whole picture. False when the rows' reader
  // stopped (`done` stopped) first; throws what Decode throws.
  bool DecodeRows(const imageops::PictureRows& rows, RowsReady& made, const RowsReady* done = nullptr);

  // After Decode: the picture's transparency (TransparencyOf in
  // picture_io.h), a null image for an opaque picture.
  const QImage& Transparency() const { return transparency_; }

 private:
  // JPEG decoded by jpeg_codec.h into Source memory; none when that
  // decoder leaves the picture to the toolkit's reader.
  std::optional<imageops::Image> DecodeJpegDirectly();

  QByteArray data_;
  std::string name_;
  QByteArray format_;
  QSize announced_;
  QImage::Format decoded_format_ = QImage::Format_Invalid;
  QImageIOHandler::Transformations transformation_ = QImageIOHandler::TransformationNone;
  bool turned_ = false;
  mutable std::optional<bool> decodes_rows_;  // DecodesRows, once asked
  int frames_ = 1;
  QImage transparency_;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QImageReader> reader_;
};

// PictureDecoder::DecodeRows on a thread of its own, into a ring of `ring`
// rows that the picture goes through while a render takes them. The decoder
// must outlive it and is not to be used meanwhile.
class BackgroundDecode {
 public:
  BackgroundDecode(PictureDecoder& decoder, int ring);
  // Stops the decode where it is (the rows no longer taken) unless it
  // finished, and waits for it.
  ~BackgroundDecode();
  BackgroundDecode(const BackgroundDecode&) = delete;
  BackgroundDecode& operator=(const BackgroundDecode&) = delete;

  // The picture's rows as they come; its taker tells `taken`.
  const PictureInProgress& Picture() const { return picture_; }
  // Waits for the decode to end and rethrows its failure (PictureError for
  // a damaged picture, std::bad_alloc). False when the rows' taker stopped
  // before the decode was done.
  bool Finish();

 private:
  imageops::Image ring_;
  RowsReady made_, done_;
  PictureInProgress picture_;
  BackgroundWork work_;  // last: it goes first, once the decode has ended
};

}  // namespace document
