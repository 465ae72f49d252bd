// The formats pictures are written in, and what each can hold.
//
// A render is a full-colour picture of up to kMaxPixels (layer_set.h). A
// format that keeps only grey or black and white would lose its colours, and
// some formats cannot store every size: such a write is refused before any
// work, never left to the encoder to shrink the picture or fail at the end.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "document/band_render.h"
#include "imageops/image.h"

namespace document {

struct WriteFormat {
  const char* name;          // as Qt names it and as the extension reads: "png", "jpg"
  const char* title;         // for messages: "PNG", "JPEG"
  bool colour;               // keeps the three colour channels
  int max_side;              // largest width and height, 0 for no limit below the layer set's
  bool square_power_of_two;  // only squares whose side is a power of two (ICNS)
  const char* holds;         // what a format without colour keeps, for messages
  const char* package;       // the Debian package that holds Qt's writer for it
};

// A picture format animefx reads. This list is the one set of formats the
// program takes: the reader refuses any other format Qt may know here, and
// the open dialog, the desktop entry's picture types, the shell completion,
// the Debian package's dependencies and scripts/install-deps.sh follow it.
struct ReadFormat {
  const char* name;       // as Qt names it and as the extension reads: "png", "svgz"
  const char* mime_type;  // as a desktop entry lists it: "image/png"
  const char* package;    // the Debian package that holds Qt's reader for it
};

// The formats animefx reads, and the one of that name ("png", "SVG"…) or
// nullptr.
const std::vector<ReadFormat>& ReadFormats();
const ReadFormat* FindReadFormat(const QByteArray& name);

// Whether this machine's Qt has a reader for the format.
bool ReaderAvailable(const ReadFormat& format);

// The formats that animefx reads and writes but that this machine's Qt has
// no reader or writer for, with the packages that hold them ("svg, svgz
// (package libqt6svg6)"), or an empty string when every one is here.
std::string MissingFormats();

// The format of that name ("png", "JPG", "tiff"…), or nullptr when animefx
// knows of none. Whether Qt can write it here is WriterAvailable's answer.
const WriteFormat* FindWriteFormat(const QByteArray& name);

// Whether this machine's Qt has a writer for the format.
bool WriterAvailable(const WriteFormat& format);

// Why animefx does not write pictures in the format of that name ("PGM
// keeps only grey levels", "animefx cannot write 'xyz' pictures"), or an
// empty string when it does.
std::string FormatRefusal(const QByteArray& name);

// Why a width × height picture does not fit the format ("JPEG holds at most
// 65500 pixels a side"), or an empty string when it fits.
std::string CapacityProblem(const WriteFormat& format, int width, int height);

// The full-colour formats Qt writes here, by name ("png", "bmp", …).
QByteArrayList ColourWriteFormats();
// The full-colour formats animefx writes where Qt has their writers.
QByteArrayList ColourWriteFormatNames();

// How pictures are encoded where the format leaves a choice.
//
// PNG: the compression level, 0 (none, fastest) to 9 (smallest, slowest)
// (png_writer.h). At level 4 a 4K photograph's file is no larger than what
// libpng on zlib makes at its level 4, in about a third of the time.
constexpr int kDefaultPngCompression = 4;
// JPEG: the quality, 1 (smallest) to 100 (best), chroma at 4:2:0.
// WebP: the same quality for its lossy mode, or lossless; the toolkit's
// writer takes 100 as lossless too.
constexpr int kDefaultJpegQuality = 95;
struct EncodeOptions {
  int png_compression = kDefaultPngCompression;
  // 1..100 for JPEG and lossy WebP; none: JPEG at kDefaultJpegQuality,
  // WebP lossless.
  std::optional<int> quality;
  // WebP without loss, whatever the quality (JPEG has no such mode).
  bool lossless = false;

  int JpegQuality() const { return quality.value_or(kDefaultJpegQuality); }
  bool WebpLossless() const { return lossless || !quality || *quality >= 100; }
};

// Encodes the picture into `device` in `format`, opaque, or with the
// transparency of the picture it came from (WithTransparency in
// picture_io.h) where the format holds it; returns an empty string, or the
// encoder's reason for failing.
std::string EncodePicture(const imageops::Image& image, const WriteFormat& format, QIODevice& device,
                          const EncodeOptions& options, const QImage& transparency = QImage());
std::string EncodePicture(const imageops::Image& image, const WriteFormat& format, QIODevice& device);

// EncodePicture of a picture still being made (render.h's BackgroundRender):
// JPEG takes each row as it comes, in a ring or whole; the others, which
// need the picture whole, once all its rows are there. Rows that never come
// end it with kPictureUnfinished.
std::string EncodePicture(const PictureInProgress& picture, const WriteFormat& format, QIODevice& device,
                          const EncodeOptions& options, const QImage& transparency = QImage());

}  // namespace document
