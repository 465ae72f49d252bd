// JPEG files decoded and written by animefx itself through libjpeg(-turbo),
// straight from and into the pixel memory of the layer set (bytes blue,
// green, red, 0xFF), with no copy or conversion of the picture on the way.
//
// Both sides give exactly what Qt's JPEG plugin gives for the same file or
// picture: the decoder uses libjpeg's defaults as the plugin does (the
// accurate integer DCT, fancy upsampling, block smoothing for progressive
// files), and reports what libjpeg says the way the plugin's messages reach
// the picture reader (the first warning, the error that stopped it); the
// encoder writes the same markers and settings (JFIF with the density the
// toolkit gives a new image, the quality with baseline tables, 4:2:0,
// Huffman tables of the standard, no comment, no profile), so its files
// are byte for byte the plugin's.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <optional>
#include <string>

#include "document/band_render.h"
#include "imageops/image.h"
#include "imageops/rows.h"

namespace document {

// What a direct decode came to.
struct JpegDecoding {
  enum class Outcome {
    kDecoded,   // `image` holds the picture
    kNotTaken,  // a picture this decoder leaves to the toolkit (CMYK, YCCK, a
                // header libjpeg cannot read,
                // a grey picture when grey is not asked for, a size other
                // than the one expected)
    kFailed,    // libjpeg stopped: `message` says why
    kStopped,   // the rows' reader stopped taking them (DecodeJpeg with `done`)
  };
  Outcome outcome = Outcome::kNotTaken;
  imageops::Image image;
  // The error that stopped the decoder (kFailed), or the first warning it
  // gave while it decoded (kDecoded: the picture is partly guessed).
  std::string message;
};

// Decodes a JPEG file held in memory into a Source image of `width` ×
// `height`, the size announced by its header. Three-component pictures
// (YCbCr or RGB) are taken, and one-component grey pictures when
// `take_grey` is set (grey becomes blue = green = red). Throws
// std::bad_alloc.
//
// With `into` (rows of that size, whole or in a ring of at least 16), the
// picture is decoded into them (JpegDecoding::image stays null); `made`,
// when given, is told of each row as it is decoded, all but the last, which
// the caller tells once it knows the picture whole. The rows of a ring are
// written over only once `done` has them.
JpegDecoding DecodeJpeg(const QByteArray& data, int width, int height, bool take_grey,
                        const imageops::PictureRows* into = nullptr, RowsReady* made = nullptr,
                        const RowsReady* done = nullptr);
// Whether DecodeJpeg takes the picture (its header alone is read).
bool JpegTaken(const QByteArray& data, int width, int height, bool take_grey);

// Writes the image, opaque, as a baseline JPEG file of `quality` 1..100
// (clamped) to `device`; returns an empty string, or why it failed (the
// device's error, or kPictureUnfinished). Throws std::bad_alloc.
std::string WriteJpeg(const imageops::Image& image, int quality, QIODevice& device);
// The same with the rows of a picture still being made, whole or in a
// ring: each row is read once `made` has it, and `taken` (when given) is
// told of the rows done with, and stopped when the write stops short.
std::string WriteJpeg(const PictureInProgress& picture, int quality, QIODevice& device);

}  // namespace document
