// PNG files written by animefx itself.
//
// The file holds the signature, IHDR (8 bits a channel, RGB, no
// interlacing), pHYs (96 dots an inch, as Qt's writer puts it), the
// picture in IDAT chunks of at most 1 MiB and IEND, each chunk with its
// CRC. Each row is filtered with the filter of least sum of magnitudes
// (imageops/png_filter.h). The rows make one zlib stream, compressed in
// pieces on all cores, each piece in the way that suits it: runs only
// (zlib's RLE strategy) for photographs and other noisy content, where
// they give smaller files than longer matches in a fraction of the time;
// zlib's matches at the level, with libpng's strategy for filtered rows,
// where libdeflate's fastest level finds much more than runs do (drawings,
// flat colour, patterns). Compression 0 stores the rows; 1..9 is zlib's
// level for the pieces compressed with matches, and 8 and 9 try both ways
// on every piece and keep the smaller.

#pragma once

#include <QIODevice>
#include <cstddef>
#include <string>

#include "imageops/image.h"

namespace document {

// Writes the image, opaque, as a PNG file to `device` at a compression of
// 0..9 (clamped); returns an empty
// string, or why it failed (the device's error). Throws std::bad_alloc.
// The rows are filtered and compressed in pieces of about `piece_bytes`
// on the machine's cores (imageops/parallel.h), each piece primed with the
// 32 KiB before it; the bytes do not depend on the number of cores.
constexpr std::size_t kPngPieceBytes = std::size_t{4} << 20;
std::string WritePng(const imageops::Image& image, int compression, QIODevice& device,
                     std::size_t piece_bytes = kPngPieceBytes);

}  // namespace document
