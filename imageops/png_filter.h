// PNG's row filters for an encoder: each row of a picture is stored as one of
// five differences from its neighbours (None, Sub, Up, Average, Paeth), the
// filter byte first. The filter of a row is the one whose bytes, read as
// signed, have the least sum of magnitudes (the usual heuristic: small
// differences compress best).
#pragma once

#include <cstddef>
#include <cstdint>

namespace imageops {

// Filters one row of `length` bytes of `bpp` bytes a pixel (1 to 8) against
// the row above it (`previous`, all zero for the top row when null) and
// writes the chosen filter's type then its `length` bytes to `out`.
// `scratch` holds 4 × length bytes for the candidates.
using PngFilterRowFn = void (*)(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length, int bpp,
                                std::uint8_t* out, std::uint8_t* scratch);

// The plain version, byte by byte; the reference of the others.
void PngFilterRowPlain(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length, int bpp,
                       std::uint8_t* out, std::uint8_t* scratch);

// The fastest path the processor and ANIMEFX_SIMD allow (simd.h), the same
// bytes as the plain version. Choose it once, when the encoder is made.
PngFilterRowFn ChoosePngFilterRow();

// A row of 32-bit pixels (blue, green, red, unused) as PNG's red, green,
// blue bytes.
void PackRgbRow(const std::uint8_t* bgrx, int width, std::uint8_t* rgb);

}  // namespace imageops
