// What a picture file carries besides its pixels: its metadata (EXIF, IPTC,
// XMP, and whether it has a colour profile), read from the file's bytes with
// Exiv2, and the frames beyond the first that animefx does not take.
//
// Metadata is copied to the outputs whose format holds it (JPEG, PNG, TIFF,
// WebP) by writing it into the encoded bytes once the encoder is done, so
// the encoders know nothing of it. On the way:
// - the orientation (Exif.Image.Orientation, Xmp.tiff.Orientation) becomes
//   1, since the pixels are written upright;
// - the EXIF thumbnail is dropped (it would show the picture before the
//   effects);
// - a colour profile is never copied: a picture that had one gets the sRGB
//   profile, the space its pixels are in once read;
// - the pixel dimensions EXIF states (Exif.Photo.PixelXDimension and
//   PixelYDimension) become those of the picture written.
// A metadata block that Exiv2 cannot read or write (it throws, or logs an
// error such as a directory it leaves out) never costs the picture:
// the picture is then written without metadata, and the reason is returned
// for the user to be told. Exiv2's own log never reaches the terminal.
#pragma once

#include <QByteArray>
#include <QImage>
#include <memory>
#include <string>

namespace document {

class PictureDecoder;

class PictureMetadata {
 public:
  // No metadata: nothing is written.
  PictureMetadata();

  // The metadata of a whole picture file in `format` (Qt's name, "jpeg",
  // "png", "tiff", "webp"; other formats carry none that is kept). When the
  // file's metadata cannot be read, none, and `problem` (when given) says
  // why; else `problem` is left empty. Throws nothing.
  static PictureMetadata FromFile(const QByteArray& file, const QByteArray& format, std::string* problem);

  bool Empty() const { return data_ == nullptr; }

  // Whether pictures written in `format` (a write format's name: "png",
  // "jpg", "tif", ...) hold metadata.
  static bool FormatHolds(const QByteArray& format);

  // Writes the metadata into the encoded picture `encoded` in `format`, of
  // width × height pixels. Returns an empty string when done (or when there
  // is nothing to write, or the format holds none), else why it could not
  // be done: `encoded` is then as it was.
  std::string WriteInto(QByteArray& encoded, const QByteArray& format, int width, int height) const;

 private:
  struct Data;
  std::shared_ptr<const Data> data_;
};

// What the user is told about a picture file besides its pixels.
struct PictureExtras {
  PictureMetadata metadata;
  std::string metadata_problem;  // why its metadata could not be read; empty when it could
  int frames = 1;                // the frames or pages the file holds, as far as its reader tells
  QImage transparency;           // its colour and alpha when it has transparency (TransparencyOf)
};

// The extras of the picture a decoder holds; call once it has decoded.
PictureExtras ExtrasOf(const PictureDecoder& decoder);

// "'x.gif' holds 12 frames; only the first is taken" for `name` ("'x.gif'",
// "standard input"), or empty for a single frame.
std::string FramesNotice(const std::string& name, int frames);

// The sRGB profile's ICC bytes (LittleCMS's sRGB).
const QByteArray& SrgbProfile();

}  // namespace document
