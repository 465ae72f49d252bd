// BMP files written by animefx itself, byte for byte as Qt's BMP writer
// writes a 32-bit RGB picture: the 14-byte file header, a 40-byte
// BITMAPINFOHEADER (24 bits a pixel, no compression, no palette, the
// resolution a QImage of the picture states), then the rows bottom to top,
// blue, green, red for each pixel, each row padded with zero bytes to a
// multiple of 4. The fourth byte of the image's pixels is not read.
//
// The rows go straight from the image's memory to the device in blocks of
// about a mebibyte, without a converted copy of the picture.
#pragma once

#include <QIODevice>
#include <cstddef>
#include <string>

#include "imageops/image.h"

namespace document {

// Writes the image as a BMP file to `device`; returns an empty string, or
// why it failed (the device's error). `block_bytes` is the most written at
// once (at least one row is).
std::string WriteBmp(const imageops::Image& image, QIODevice& device, std::size_t block_bytes = std::size_t{1} << 20);

}  // namespace document
