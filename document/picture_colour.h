// Colour management of pictures read: everything becomes sRGB.
//
// A picture that embeds an ICC profile (JPEG APP2, PNG iCCP, TIFF tag
// 34675, WebP ICCP), or a PNG whose gAMA and cHRM describe a space other
// than sRGB, is converted to sRGB with LittleCMS on reading, in 8 bits, with
// the perceptual intent (the profile's perceptual table where it has one;
// a matrix profile such as Adobe RGB or Display P3 then converts
// colorimetrically, colours outside sRGB clipped). The window, every output
// and every effect see the converted pixels.
//
// Left exactly as decoded:
// - a picture without a profile, and one whose profile is sRGB: a profile
//   that moves no colour of a test grid by more than one level is taken as
//   sRGB (profiles of that name differ in their last bits);
// - a PNG with an sRGB chunk, or with a gAMA of 1/2.2 (0.45 to 0.46) and
//   sRGB's primaries or none (what tools write for sRGB);
// - a profile that cannot be read or that does not fit the picture (an RGB
//   profile on a grey picture, a CMYK profile on anything but a CMYK JPEG).
//
// CMYK JPEGs are decoded here (libjpeg) rather than by the toolkit, whose
// conversion ignores colour science: their inks go through the embedded
// profile, or through Ghostscript's default CMYK profile (a SWOP-like
// press profile, package libgs-common) when there is none. Their values are
// read as Adobe's programs store them (inverted: 255 is no ink) when the
// file has Adobe's APP14 marker, as stored otherwise.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>

namespace document {

// The profile a picture file embeds: the ICC bytes; empty when there is
// none or the file's structure does not hold one whole. `format` is Qt's
// name of the file's format ("jpeg", "png", "tiff", "webp").
QByteArray EmbeddedIccProfile(const QByteArray& format, const QByteArray& data);

// Whether the data is a JPEG whose frame has four components (CMYK).
bool IsCmykJpeg(const QByteArray& data);

// The path of the profile untagged CMYK JPEGs are read through.
const char* DefaultCmykProfilePath();

// The toolkit's turning of a decoded picture by its orientation tag, as its
// reader turns a picture it decodes.
QImage Turned(QImage image, QImageIOHandler::Transformations transformation);

// `picture` as decoded by the toolkit from `data`, in sRGB (see above); the
// picture itself when nothing is to change. A CMYK JPEG is decoded again
// from `data` and turned by `transformation` as the toolkit turned its own
// decoding. Throws std::bad_alloc.
QImage PictureInSrgb(QImage picture, const QByteArray& format, const QByteArray& data,
                     QImageIOHandler::Transformations transformation);

}  // namespace document
