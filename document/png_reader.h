// PNG files of the commonest kind decoded without libpng: libdeflate
// inflates the picture's rows straight into the picture's own memory, where
// they are unfiltered and widened to 4 bytes a pixel in place.
//
// The kind: 8 bits a channel, RGB without alpha, not interlaced, holding no
// chunks but IHDR, at most one pHYs, IDAT chunks one after the other and
// IEND at the very end, each with its right CRC; one zlib stream (window of
// 32 KiB, as libpng reads it) with its right Adler-32, that fills the
// picture's rows exactly, each row with a filter of 0..4. Such a file holds
// no colour profile, gamma or transparency, and gives what libpng gives:
// pixels blue, green, red and 0xFF, as Qt's RGB32.
#pragma once

#include <QByteArray>

#include "imageops/image.h"

namespace document {

// Decodes `file` into `into`, which has the size its header states. Returns
// false for a file of any other kind or with any flaw, leaving the pixels of
// `into` as they may be: libpng then reads it and says what it finds. The
// IDAT chunks' data is gathered in place in `file` while it is decoded (it
// must not be shared); on return, either way, `file` is as it was.
bool ReadPlainPng(QByteArray& file, imageops::Image& into);

}  // namespace document
