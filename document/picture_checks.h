// Checks that a picture file is whole, for the formats whose Qt readers
// give a picture even when the file ends early or its data runs short: BMP,
// GIF, TGA and XBM, and for ICNS, whose reader takes an icon's length from
// the file on trust. Their missing pixels would otherwise come out as a
// colour of the reader's choosing and pass for the picture.
//
// Each check walks the file's structure as its format lays it out:
// - BMP: uncompressed rows fill (width × bits + 31) / 32 × 4 bytes each from
//   the pixel offset; run-length data (RLE8, RLE4) must reach its
//   end-of-picture code or fill every row.
// - GIF: the blocks up to the first image, that image's sub-blocks up to
//   their terminator, and its LZW codes, which must be valid codes and give
//   at least width × height pixels.
// - TGA (uncompressed, the kind Qt reads): the pixels fill width × height ×
//   bytes a pixel after the header, identifier and colour map. A 26-byte
//   TGA 2.0 footer is not pixel data.
// - XBM: the data array must close and hold (width + 7) / 8 × height bytes.
// - ICNS: every icon its table of contents lists holds its header and ends
//   inside the file.
#pragma once

#include <QByteArray>
#include <QSize>
#include <string>

namespace document {

// Why the file is incomplete or corrupt ("the file ends before its pixel
// data does"), or an empty string when its structure is whole or the format
// is not one of those above. `format` is Qt's name for it ("bmp").
std::string FindDamage(const QByteArray& format, const QByteArray& data);

// The size a decoder will build its picture at, as the file's own
// structure states it, for formats whose Qt reader announces less or
// nothing: GIF builds the logical screen (Qt announces the first frame);
// MNG builds the largest of its header's frame and its embedded PNG and JNG
// images (Qt announces nothing, and libmng sizes its buffers by them). An
// invalid size for other formats.
QSize StructureSize(const QByteArray& format, const QByteArray& data);

}  // namespace document
