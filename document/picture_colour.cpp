/*
 * Brings a decoded picture into sRGB by the colour data in its file. PictureInSrgb first sends
 * CMYK JPEGs to a path of their own, which decodes the inks again; for other pictures it looks for
 * an ICC profile, or for a PNG's gamma and primaries, and runs a LittleCMS transform over the rows
 * in parallel. The format walkers check lengths against the file before they read a segment, chunk
 * or entry, and give an empty result for data they cannot follow. Where no usable profile or
 * transform is found, the picture comes back as it was.
 */
#include "document/picture_colour.h"

#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>

#include <QTransform>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "imageops/parallel.h"

namespace document {
namespace {

// Largest profile taken: real ones are a few KB (matrix) to a few MB (LUT).
constexpr std::uint32_t kMaxProfileBytes = 64u << 20;

std::uint32_t Big16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }
std::uint32_t Big32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint32_t Little32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// --- JPEG ------------------------------------------------------------------

// Calls visit(marker, payload, payload_length) for each marker segment
// before the scan; stops early when visit returns false.
template <typename Visit>
void ForEachJpegSegment(const QByteArray& data, Visit visit) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
  const std::size_t n = static_cast<std::size_t>(data.size());
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return;
  std::size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return;
    const unsigned char marker = p[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return;  // end of image, start of scan
    // These markers stand alone, with no length field after them, so only their two bytes are
    // skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    const std::size_t length = Big16(p + i + 2);
    // The length counts its own two bytes but not the marker. A smaller value, or a segment that
    // runs past the end of the file, ends the walk.
    if (length < 2 || i + 2 + length > n) return;
    if (!visit(marker, p + i + 4, length - 2)) return;
    i += 2 + length;
  }
}

QByteArray JpegProfile(const QByteArray& data) {
  static const char kTag[] = "ICC_PROFILE";  // with its zero byte: 12 bytes
  std::map<int, QByteArray> chunks;
  int count = 0;
  bool broken = false;
  ForEachJpegSegment(data, [&](unsigned char marker, const unsigned char* payload, std::size_t length) {
    // A profile chunk starts with the 12-byte tag, then one byte for its number and one for the
    // total, so its data begins at byte 14.
    if (marker != 0xE2 || length < 14 || std::memcmp(payload, kTag, 12) != 0) return true;
    const int sequence = payload[12], total = payload[13];
    // Numbers run from 1 to the total, each chunk must state the same total, and none may come
    // twice. One bad chunk discards the whole profile.
    if (sequence == 0 || total == 0 || sequence > total || (count != 0 && total != count) ||
        chunks.count(sequence) != 0) {
      broken = true;
      return false;
    }
    count = total;
    chunks[sequence] = QByteArray(reinterpret_cast<const char*>(payload + 14), static_cast<qsizetype>(length - 14));
    return true;
  });
  // The numbers are distinct and within 1 to count, so having count of them means there is no gap.
  if (broken || count == 0 || static_cast<int>(chunks.size()) != count) return {};
  QByteArray profile;
  // The map iterates by chunk number, so the parts join in the right order even when the file
  // holds them in another.
  for (const auto& [sequence, chunk] : chunks) profile += chunk;
  return profile;
}

// --- PNG -------------------------------------------------------------------

struct PngColour {
  QByteArray icc;
  bool srgb = false;
  std::optional<std::uint32_t> gamma;              // gAMA × 100000
  std::optional<std::array<std::uint32_t, 8>> chrm;  // cHRM: white, red, green, blue x and y × 100000
};

// zlib data inflated, up to kMaxProfileBytes; empty when damaged.
QByteArray Inflate(const unsigned char* data, std::size_t length) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  QByteArray out;
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = static_cast<uInt>(length);
  int status = Z_OK;
  while (status == Z_OK) {
    const qsizetype done = out.size();
    // Leaving here keeps status at Z_OK, so a stream that has not ended by the limit gives an
    // empty result, not a cut profile.
    if (static_cast<std::uint32_t>(done) >= kMaxProfileBytes) break;
    out.resize(done + 65536);
    stream.next_out = reinterpret_cast<unsigned char*>(out.data() + done);
    stream.avail_out = 65536;
    // Input that stops short makes inflate return an error once it can go no further, which ends
    // the loop.
    status = inflate(&stream, Z_NO_FLUSH);
    // Trims the buffer to what was really written: with 5536 bytes of the step left over, it grows
    // by 60000.
    out.resize(done + 65536 - static_cast<qsizetype>(stream.avail_out));
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : QByteArray();
}

PngColour PngColourChunks(const QByteArray& data) {
  PngColour colour;
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
  const std::size_t n = static_cast<std::size_t>(data.size());
  if (n < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return colour;
  for (std::size_t i = 8; i + 12 <= n;) {
    const std::size_t length = Big32(p + i);
    // 12 is the length, type and checksum around a chunk's body. The loop condition ensures n - i
    // - 12 does not go below zero, and the checksum itself is not verified.
    if (length > n - i - 12) break;
    const unsigned char* type = p + i + 4;
    const unsigned char* body = p + i + 8;
    // The colour chunks must stand before the image data, so the walk ends there and never crosses
    // the pixels.
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "iCCP", 4) == 0) {
      // The body is a name of at most 79 bytes, a zero byte, a compression method (0 is zlib) and
      // the compressed profile. The search is bounded by that name length and by the chunk.
      const auto* end = static_cast<const unsigned char*>(std::memchr(body, 0, std::min<std::size_t>(length, 80)));
      if (end && end + 2 <= body + length && end[1] == 0)
        colour.icc = Inflate(end + 2, static_cast<std::size_t>(body + length - (end + 2)));
    } else if (std::memcmp(type, "sRGB", 4) == 0 && length == 1) {
      colour.srgb = true;
    } else if (std::memcmp(type, "gAMA", 4) == 0 && length == 4) {
      colour.gamma = Big32(body);
    } else if (std::memcmp(type, "cHRM", 4) == 0 && length == 32) {
      std::array<std::uint32_t, 8> values;
      for (int k = 0; k < 8; ++k) values[static_cast<std::size_t>(k)] = Big32(body + 4 * k);
      colour.chrm = values;
    }
    i += 12 + length;
  }
  return colour;
}

// sRGB's white point and primaries as cHRM states them.
constexpr std::array<std::uint32_t, 8> kSrgbChrm{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};

// Each coordinate may differ by 1000, which is 0.01: red x passes from 0.63 to 0.65. This lets
// rounded values still count as sRGB.
bool IsSrgbChrm(const std::array<std::uint32_t, 8>& values) {
  for (std::size_t k = 0; k < 8; ++k)
    if (values[k] + 1000 < kSrgbChrm[k] || values[k] > kSrgbChrm[k] + 1000) return false;
  return true;
}

// --- TIFF ------------------------------------------------------------------

QByteArray TiffProfile(const QByteArray& data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
  const std::size_t n = static_cast<std::size_t>(data.size());
  if (n < 8) return {};
  const bool little = p[0] == 'I' && p[1] == 'I';
  if (!little && !(p[0] == 'M' && p[1] == 'M')) return {};
  // The first two bytes of the file set the byte order for every number after them. Neither reader
  // checks bounds, so each caller does so first.
  auto u16 = [&](std::size_t at) { return little ? static_cast<std::uint32_t>(p[at] | p[at + 1] << 8) : Big16(p + at); };
  auto u32 = [&](std::size_t at) { return little ? Little32(p + at) : Big32(p + at); };
  if (u16(2) != 42) return {};  // BigTIFF (43) holds no profile animefx reads
  const std::size_t ifd = u32(4);
  // The directory cannot overlap the 8-byte header, and n - 2 leaves room for its two-byte entry
  // count.
  if (ifd < 8 || ifd > n - 2) return {};
  const std::size_t entries = u16(ifd);
  for (std::size_t e = 0; e < entries; ++e) {
    // An entry is 12 bytes: tag (2), type (2), count (4), then the value or its offset (4).
    const std::size_t at = ifd + 2 + 12 * e;
    if (at + 12 > n) return {};
    if (u16(at) != 34675) continue;
    const std::uint32_t type = u16(at + 2), count = u32(at + 4);
    // Types 1 and 7 both have one-byte elements, so the count is also the length in bytes.
    if ((type != 1 && type != 7) || count > kMaxProfileBytes) return {};
    // A value of up to four bytes is stored in the entry itself; a longer one is stored at the
    // offset given there.
    const std::size_t offset = count <= 4 ? at + 8 : u32(at + 8);
    if (offset > n || count > n - offset) return {};
    return QByteArray(reinterpret_cast<const char*>(p + offset), static_cast<qsizetype>(count));
  }
  return {};
}

// --- WebP ------------------------------------------------------------------

QByteArray WebpProfile(const QByteArray& data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
  const std::size_t n = static_cast<std::size_t>(data.size());
  if (n < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WEBP", 4) != 0) return {};
  for (std::size_t i = 12; i + 8 <= n;) {
    const std::size_t length = Little32(p + i + 4);
    if (length > n - i - 8) return {};
    if (std::memcmp(p + i, "ICCP", 4) == 0)
      return QByteArray(reinterpret_cast<const char*>(p + i + 8), static_cast<qsizetype>(length));
    // RIFF chunks are padded to an even length: one of 5 bytes moves the walk on by 8 + 5 + 1 =
    // 14.
    i += 8 + length + (length & 1);
  }
  return {};
}

// --- LittleCMS ---------------------------------------------------------------

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// A PNG's gAMA and cHRM as a profile; none when they describe sRGB.
Profile PngChunkProfile(const PngColour& colour) {
  // An sRGB chunk overrides gAMA and cHRM, and primaries without a gamma are not used.
  if (colour.srgb || !colour.gamma || *colour.gamma == 0) return nullptr;
  const bool srgb_primaries = !colour.chrm || IsSrgbChrm(*colour.chrm);
  // The usual gAMA for sRGB is 45455, about 1 / 2.2. Anything from 0.45 to 0.46 with sRGB
  // primaries is treated as sRGB and needs no conversion.
  if (srgb_primaries && *colour.gamma >= 45000 && *colour.gamma <= 46000) return nullptr;
  const std::array<std::uint32_t, 8> c = colour.chrm ? *colour.chrm : kSrgbChrm;
  auto xy = [&](std::size_t k) { return cmsCIExyY{c[k] / 100000.0, c[k + 1] / 100000.0, 1.0}; };
  // The odd entries are the y coordinates; xyY is converted to XYZ by dividing by y, so none may
  // be zero.
  if (c[1] == 0 || c[3] == 0 || c[5] == 0 || c[7] == 0) return nullptr;
  const cmsCIExyY white = xy(0);
  const cmsCIExyYTRIPLE primaries{xy(2), xy(4), xy(6)};
  // gAMA is the exponent used for encoding, while the profile needs the decoding one, its inverse:
  // 45455 gives 2.2.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 100000.0 / *colour.gamma);
  if (!curve) return nullptr;
  // One curve serves all three channels, so it is freed once, after the profile is built.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return profile;
}

Profile Srgb() { return Profile(cmsCreate_sRGBProfile()); }

constexpr cmsUInt32Number kIntent = INTENT_PERCEPTUAL;

// No one-pixel cache: rows are converted on several threads at once. A
// matrix profile (most RGB ones) converts through LittleCMS's optimised
// 8-bit pipeline, within a level of the exact result; a table profile (CMYK
// ones, some RGB ones) through the whole pipeline, whose precalculated 8-bit
// form is up to 15 levels off in heavy inks: about 1 megapixel a second
// on a core.
Transform MakeTransform(const Profile& from, cmsUInt32Number in, cmsUInt32Number out) {
  // A null `from` is accepted and gives a null transform. The sRGB profile closes on return, as a
  // LittleCMS transform does not need its profiles once created.
  const Profile srgb = Srgb();
  if (!from || !srgb) return nullptr;
  const cmsUInt32Number flags =
      cmsFLAGS_NOCACHE | (cmsIsMatrixShaper(from.get()) ? 0 : cmsFLAGS_NOOPTIMIZE);
  return Transform(cmsCreateTransform(from.get(), in, srgb.get(), out, kIntent, flags));
}

// Whether an RGB transform moves no colour of a grid (and no grey) by more
// than one level: sRGB under another name.
bool NearIdentity(const Transform& transform, bool grey) {
  // `in` has the layout the transform reads, one byte a pixel for grey and four otherwise, while
  // `out` holds the expected blue, green, red and alpha bytes. `grey` must therefore match the
  // input format the transform was made with.
  std::vector<std::uint8_t> in, out;
  auto add = [&](int r, int g, int b) {
    if (grey) {
      in.push_back(static_cast<std::uint8_t>(g));
    } else {
      in.insert(in.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r),
                           0xFF});
    }
    out.insert(out.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r),
                           0xFF});
  };
  for (int v = 0; v < 256; ++v) add(v, v, v);
  if (!grey) {
    // Steps of 15 reach both 0 and 255, giving 18 levels a channel and 5832 colours besides the
    // 256 greys.
    for (int r = 0; r < 256; r += 15)
      for (int g = 0; g < 256; g += 15)
        for (int b = 0; b < 256; b += 15) add(r, g, b);
  }
  const auto count = static_cast<cmsUInt32Number>(out.size() / 4);
  std::vector<std::uint8_t> result(out.size(), 0xFF);
  cmsDoTransform(transform.get(), in.data(), result.data(), count);
  // Every fourth byte is alpha, which the transform does not write, so it is not compared.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i % 4 != 3 && std::abs(int(result[i]) - int(out[i])) > 1) return false;
  return true;
}

// Runs the transform over rows [0, height) in parallel; `row(y)` gives the
// input and output of a row.
template <typename Row>
void TransformRows(const Transform& transform, int width, int height, Row row) {
  // `row` is called from several threads at once, so it may only hand out memory that belongs to
  // row y.
  imageops::ParallelRanges(height, 64, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const auto [in, out] = row(y);
      cmsDoTransform(transform.get(), in, out, static_cast<cmsUInt32Number>(width));
    }
  });
}

}  // namespace

QImage Turned(QImage image, QImageIOHandler::Transformations t) {
  if (t == QImageIOHandler::TransformationNone) return image;
  // Rotate270 has the mirror, flip and rotate-90 bits all set. One rotation gives the same result
  // as the steps below, where mirror and flip make 180 degrees and the last turn adds 90.
  if (t == QImageIOHandler::TransformationRotate270) return image.transformed(QTransform().rotate(270));
  // The order matters: the combined values mean mirror or flip first, then rotate, and swapping
  // the steps would give the opposite diagonal.
  image = std::move(image).mirrored(t & QImageIOHandler::TransformationMirror, t & QImageIOHandler::TransformationFlip);
  if (t & QImageIOHandler::TransformationRotate90) image = image.transformed(QTransform().rotate(90));
  return image;
}

namespace {

// --- CMYK JPEG -------------------------------------------------------------

struct JpegFailure {
  // Must stay the first member: libjpeg hands back a pointer to the manager, and FailJpeg casts it
  // to the whole struct to find `jump`.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so it jumps back into DecodeCmyk.
void FailJpeg(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
// Drops warnings and traces, so decoding goes on past damage that libjpeg can bridge.
void QuietJpeg(j_common_ptr, int) {}

struct CmykPixels {
  int width = 0, height = 0;
  bool inverted = false;
  std::vector<std::uint8_t> inks;  // 4 bytes a pixel, as libjpeg gives them
};

// Decodes a CMYK (or YCCK) JPEG's inks; false when libjpeg fails.
bool DecodeCmyk(const QByteArray& data, CmykPixels& pixels) {
  jpeg_decompress_struct info;
  JpegFailure failure;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = FailJpeg;
  failure.manager.emit_message = QuietJpeg;
  // A fatal error in any libjpeg call below comes back here with a nonzero value. `pixels` may
  // then be partly filled, and its vector belongs to the caller, so the jump passes over no
  // destructor of it.
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // libjpeg turns YCCK into CMYK itself, so the code after this has one ink layout to deal with.
  info.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&info);
  pixels.width = static_cast<int>(info.output_width);
  pixels.height = static_cast<int>(info.output_height);
  // With an Adobe marker the inks are taken as inverted, 255 meaning no ink. The values are kept
  // as they are, and CmykInSrgb picks the reversed input format instead.
  pixels.inverted = info.saw_Adobe_marker;
  pixels.inks.resize(static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.inks.data() + static_cast<std::size_t>(info.output_scanline) * pixels.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Ignores the pixels of `picture`, which is only the answer when a step fails. The inks are read
// from the file as stored, so the orientation has to be applied to the converted image at the end.
QImage CmykInSrgb(const QImage& picture, const QByteArray& data, QImageIOHandler::Transformations transformation) {
  CmykPixels pixels;
  if (!DecodeCmyk(data, pixels)) return picture;
  Profile profile;
  const QByteArray icc = JpegProfile(data);
  if (!icc.isEmpty()) profile.reset(cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size())));
  // An embedded profile for another colour space cannot describe four inks, so it gives way to the
  // default one, just as an unreadable profile does.
  if (!profile || cmsGetColorSpace(profile.get()) != cmsSigCmykData)
    profile.reset(cmsOpenProfileFromFile(DefaultCmykProfilePath(), "r"));
  if (!profile) return picture;
  const Transform transform =
      MakeTransform(profile, pixels.inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_BGRA_8);
  if (!transform) return picture;
  QImage converted(pixels.width, pixels.height, QImage::Format_RGB32);
  if (converted.isNull()) throw std::bad_alloc();
  // Sets the fourth byte of each pixel to 0xFF, since the transform writes only blue, green and
  // red.
  converted.fill(0xFFFFFFFFu);
  TransformRows(transform, pixels.width, pixels.height, [&](int y) {
    return std::pair<const void*, void*>(pixels.inks.data() + static_cast<std::size_t>(y) * pixels.width * 4,
                                         converted.scanLine(y));
  });
  return Turned(std::move(converted), transformation);
}

bool AllGrey(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qRed(row[x]) != qGreen(row[x]) || qBlue(row[x]) != qGreen(row[x])) return false;
  }
  return true;
}

}  // namespace

QByteArray EmbeddedIccProfile(const QByteArray& format, const QByteArray& data) {
  QByteArray profile;
  if (format == "jpeg" || format == "jpg") profile = JpegProfile(data);
  if (format == "png") profile = PngColourChunks(data).icc;
  if (format == "tiff" || format == "tif") profile = TiffProfile(data);
  if (format == "webp") profile = WebpProfile(data);
  // Applies the size limit to every format, including JPEG and WebP, whose walkers have no limit
  // of their own.
  return profile.size() > static_cast<qsizetype>(kMaxProfileBytes) ? QByteArray() : profile;
}

bool IsCmykJpeg(const QByteArray& data) {
  bool cmyk = false;
  ForEachJpegSegment(data, [&](unsigned char marker, const unsigned char* payload, std::size_t length) {
    // 0xC0 to 0xCF are frame headers except for three: 0xC4 (Huffman tables), 0xC8 (reserved) and
    // 0xCC (arithmetic coding conditions).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (!frame) return true;
    // The payload is the precision (1 byte), height (2), width (2) and then the number of
    // components, at index 5. Four components count as CMYK, and YCCK files match too.
    cmyk = length >= 6 && payload[5] == 4;
    return false;
  });
  return cmyk;
}

const char* DefaultCmykProfilePath() { return "/usr/share/color/icc/ghostscript/default_cmyk.icc"; }

QImage PictureInSrgb(QImage picture, const QByteArray& format, const QByteArray& data,
                     QImageIOHandler::Transformations transformation) {
  const bool jpeg = format == "jpeg" || format == "jpg";
  // Must come before the general path: an embedded CMYK profile describes the inks in the file,
  // not the RGB pixels of `picture`.
  if (jpeg && IsCmykJpeg(data)) return CmykInSrgb(picture, data, transformation);

  Profile profile;
  if (const QByteArray icc = EmbeddedIccProfile(format, data); !icc.isEmpty()) {
    profile.reset(cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size())));
  } else if (format == "png") {
    const PngColour chunks = PngColourChunks(data);
    // An iCCP chunk that cannot be inflated reads as empty, so gamma and primaries take over. A
    // profile that inflates but that LittleCMS cannot open has no such fallback.
    if (chunks.icc.isEmpty()) profile = PngChunkProfile(chunks);
  }
  if (!profile) return picture;

  const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
  const bool grey_picture =
      picture.format() == QImage::Format_Grayscale8 || picture.format() == QImage::Format_Grayscale16;
  // An RGB profile on a grey picture matches neither branch, and the picture is returned
  // unchanged.
  if (space == cmsSigRgbData && !grey_picture) {
    const Transform transform = MakeTransform(profile, TYPE_BGRA_8, TYPE_BGRA_8);
    // Skipping a transform that moves nothing by more than one level spares the picture needless
    // rounding and a conversion pass.
    if (!transform || NearIdentity(transform, false)) return picture;
    // ARGB32 keeps the colour apart from the alpha; the alpha byte is left
    // as it is (LittleCMS does not touch channels it is not told to copy).
    QImage converted =
        picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (converted.isNull()) throw std::bad_alloc();
    // Input and output are the same row: both formats take four bytes a pixel, so each pixel is
    // overwritten by its own result.
    TransformRows(transform, converted.width(), converted.height(), [&](int y) {
      void* row = converted.scanLine(y);
      return std::pair<const void*, void*>(row, row);
    });
    return converted;
  }
  if (space == cmsSigGrayData) {
    const Transform transform = MakeTransform(profile, TYPE_GRAY_8, TYPE_BGRA_8);
    if (!transform || NearIdentity(transform, true)) return picture;
    QImage converted =
        picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (converted.isNull()) throw std::bad_alloc();
    // A grey profile says nothing about coloured pixels, so a single one makes the function give
    // back the original picture.
    if (!AllGrey(converted)) return picture;
    imageops::ParallelRanges(converted.height(), 64, [&](int begin, int end) {
      // One-byte input cannot share the row's memory with four-byte output, so each range has its
      // own scratch row, which no other thread touches.
      std::vector<std::uint8_t> grey(static_cast<std::size_t>(converted.width()));
      for (int y = begin; y < end; ++y) {
        auto* row = reinterpret_cast<QRgb*>(converted.scanLine(y));
        // Green stands for all three channels, which AllGrey has found equal.
        for (int x = 0; x < converted.width(); ++x) grey[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(qGreen(row[x]));
        cmsDoTransform(transform.get(), grey.data(), row, static_cast<cmsUInt32Number>(converted.width()));
      }
    });
    return converted;
  }
  return picture;
}

}  // namespace document
