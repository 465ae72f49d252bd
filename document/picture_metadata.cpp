#include "document/picture_metadata.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>

// Exiv2 0.27 hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "document/picture_reader.h"

namespace document {

struct PictureMetadata::Data {
  Exiv2::ExifData exif;
  Exiv2::IptcData iptc;
  Exiv2::XmpData xmp;
  bool had_profile = false;
};

namespace {

// Exiv2 reports some damage by throwing and some only in its log (a
// directory it could not read is left out). Its log never reaches the
// terminal: the errors it logs while metadata is read or written on this
// thread are collected here, and count as damage.
thread_local std::string* t_exiv2_errors = nullptr;

void CollectExiv2Log(int level, const char* message) {
  if (level < Exiv2::LogMsg::error || !t_exiv2_errors || !message) return;
  std::string line = message;
  if (line.rfind("Error: ", 0) == 0) line.erase(0, 7);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '.')) line.pop_back();
  if (t_exiv2_errors->empty()) *t_exiv2_errors = line;
}

class Exiv2Errors {
 public:
  Exiv2Errors() : outer_(t_exiv2_errors) { t_exiv2_errors = &errors_; }
  ~Exiv2Errors() { t_exiv2_errors = outer_; }
  Exiv2Errors(const Exiv2Errors&) = delete;
  Exiv2Errors& operator=(const Exiv2Errors&) = delete;
  // Throws the first error logged, if any.
  void Check() const {
    if (!errors_.empty()) throw std::runtime_error(errors_);
  }

 private:
  std::string* outer_;
  std::string errors_;
};

// Once per process: Exiv2's log goes to CollectExiv2Log, and its XMP
// toolkit is set up before any thread uses it.
void SetUpExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
    Exiv2::LogMsg::setHandler(CollectExiv2Log);
    Exiv2::XmpParser::initialize();
  });
}

// The format families whose metadata is read and written.
enum class Family { kNone, kJpeg, kPng, kTiff, kWebp };

Family FamilyOf(const QByteArray& format) {
  const QByteArray f = format.toLower();
  if (f == "jpeg" || f == "jpg" || f == "jpe" || f == "jfif") return Family::kJpeg;
  if (f == "png") return Family::kPng;
  if (f == "tiff" || f == "tif") return Family::kTiff;
  if (f == "webp") return Family::kWebp;
  return Family::kNone;
}

std::string Reason(const std::exception& e) {
  std::string text = e.what();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text.empty() ? std::string("Exiv2 could not read it") : text;
}

template <typename Metadata, typename Drop>
void EraseWhere(Metadata& data, Drop drop) {
  for (auto it = data.begin(); it != data.end();) it = drop(*it) ? data.erase(it) : std::next(it);
}

// A TIFF's tags of how its pixels are stored: they tell of the input file,
// not of the picture, and each output states its own.
bool DescribesTheFile(const Exiv2::Exifdatum& d) {
  static const char* const kTags[] = {
      "NewSubfileType",  "SubfileType",     "ImageWidth",      "ImageLength",       "BitsPerSample",
      "Compression",     "PhotometricInterpretation",          "FillOrder",         "StripOffsets",
      "SamplesPerPixel", "RowsPerStrip",    "StripByteCounts", "PlanarConfiguration", "Predictor",
      "ColorMap",        "TileWidth",       "TileLength",      "TileOffsets",       "TileByteCounts",
      "SubIFDs",         "ExtraSamples",    "SampleFormat",    "JPEGTables",        "JPEGInterchangeFormat",
      "JPEGInterchangeFormatLength",        "YCbCrSubSampling"};
  if (d.groupName() != "Image") return false;
  const std::string name = d.tagName();
  return std::any_of(std::begin(kTags), std::end(kTags), [&](const char* tag) { return name == tag; });
}

Exiv2::Image::AutoPtr OpenInMemory(const QByteArray& bytes) {
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                         static_cast<long>(bytes.size()));
  if (image.get() == nullptr) throw Exiv2::Error(Exiv2::kerMemoryContainsUnknownImageType);
  return image;
}

std::uint32_t Le32(const QByteArray& b, qsizetype at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

QByteArray Le(std::uint32_t v, int bytes) {
  QByteArray b;
  for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// Puts an ICCP chunk into a WebP file: after its VP8X chunk, whose profile
// flag is set; a simple file (one VP8 or VP8L chunk) first gets a VP8X
// chunk for its canvas of width × height. Throws Exiv2::Error on a file
// that is not laid out so.
void AddWebpProfile(QByteArray& webp, const QByteArray& profile, int width, int height) {
  if (webp.size() < 20 || !webp.startsWith("RIFF") || webp.mid(8, 4) != "WEBP")
    throw Exiv2::Error(Exiv2::kerNotAnImage, "WebP");
  const QByteArray first = webp.mid(12, 4);
  QByteArray iccp = "ICCP" + Le(static_cast<std::uint32_t>(profile.size()), 4) + profile;
  if (profile.size() % 2 != 0) iccp += '\0';
  QByteArray out = webp.left(12);
  if (first == "VP8X") {
    const std::uint32_t size = Le32(webp, 16);
    if (size < 10 || 20 + static_cast<qsizetype>(size) > webp.size()) throw Exiv2::Error(Exiv2::kerCorruptedMetadata);
    QByteArray vp8x = webp.mid(12, 8 + static_cast<qsizetype>(size));
    vp8x[8] = static_cast<char>(vp8x[8] | 0x20);
    out += vp8x + iccp + webp.mid(20 + static_cast<qsizetype>(size));
  } else if (first == "VP8 " || first == "VP8L") {
    // A lossless picture says in its header whether it uses alpha.
    const bool alpha = first == "VP8L" && webp.size() >= 25 && (Le32(webp, 21) >> 28 & 1) != 0;
    const QByteArray vp8x = "VP8X" + Le(10, 4) + Le(0x20u | (alpha ? 0x10u : 0u), 4) +
                            Le(static_cast<std::uint32_t>(width - 1), 3) + Le(static_cast<std::uint32_t>(height - 1), 3);
    out += vp8x + iccp + webp.mid(12);
  } else {
    throw Exiv2::Error(Exiv2::kerNotAnImage, "WebP");
  }
  const QByteArray riff_size = Le(static_cast<std::uint32_t>(out.size() - 8), 4);
  out.replace(4, 4, riff_size);
  webp = std::move(out);
}

std::uint32_t Crc32(const QByteArray& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : data) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

QByteArray Be32(std::uint32_t v) {
  QByteArray b;
  for (int i = 3; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// Puts an iCCP chunk named "sRGB IEC61966-2.1" right after a PNG's IHDR.
// Throws Exiv2::Error on a file that does not start so.
void AddPngProfile(QByteArray& png, const QByteArray& profile) {
  constexpr qsizetype kAfterHeader = 8 + 8 + 13 + 4;
  if (png.size() < kAfterHeader || png.mid(12, 4) != "IHDR") throw Exiv2::Error(Exiv2::kerNotAnImage, "PNG");
  const QByteArray data = QByteArray("sRGB IEC61966-2.1\0\0", 19) + qCompress(profile, 9).mid(4);  // a zlib stream
  const QByteArray body = "iCCP" + data;
  png.insert(kAfterHeader, Be32(static_cast<std::uint32_t>(data.size())) + body + Be32(Crc32(body)));
}

}  // namespace

PictureMetadata::PictureMetadata() = default;

PictureMetadata PictureMetadata::FromFile(const QByteArray& file, const QByteArray& format, std::string* problem) {
  if (problem) problem->clear();
  PictureMetadata metadata;
  if (FamilyOf(format) == Family::kNone) return metadata;
  SetUpExiv2();
  try {
    Exiv2Errors errors;
    auto image = OpenInMemory(file);
    image->readMetadata();
    errors.Check();
    auto data = std::make_shared<Data>();
    data->exif = image->exifData();
    data->iptc = image->iptcData();
    data->xmp = image->xmpData();
    data->had_profile = image->iccProfileDefined();

    // The thumbnail would show the picture as it was; a profile is never
    // copied (the sRGB one takes its place).
    Exiv2::ExifThumb(data->exif).erase();
    EraseWhere(data->exif, [](const Exiv2::Exifdatum& d) {
      return d.groupName() == "Thumbnail" || d.key() == "Exif.Image.InterColorProfile" || DescribesTheFile(d);
    });
    EraseWhere(data->xmp, [](const Exiv2::Xmpdatum& d) { return d.key().rfind("Xmp.photoshop.ICCProfile", 0) == 0; });
    // The pixels are written upright.
    if (data->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")) != data->exif.end())
      data->exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
    if (data->xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != data->xmp.end())
      data->xmp["Xmp.tiff.Orientation"] = "1";
    data->xmp.setPacket(std::string());  // written from the fields, not from the packet read

    if (data->exif.empty() && data->iptc.empty() && data->xmp.empty() && !data->had_profile) return metadata;
    metadata.data_ = std::move(data);
  } catch (const std::bad_alloc&) {
    // A damaged block can announce any size: the picture is kept all the same.
    if (problem) *problem = "not enough memory to read it";
    metadata.data_.reset();
  } catch (const std::exception& e) {
    if (problem) *problem = Reason(e);
    metadata.data_.reset();
  } catch (...) {
    if (problem) *problem = "Exiv2 could not read it";
    metadata.data_.reset();
  }
  return metadata;
}

bool PictureMetadata::FormatHolds(const QByteArray& format) { return FamilyOf(format) != Family::kNone; }

std::string PictureMetadata::WriteInto(QByteArray& encoded, const QByteArray& format, int width, int height) const {
  if (!data_ || !FormatHolds(format)) return {};
  SetUpExiv2();
  try {
    Exiv2Errors errors;
    auto image = OpenInMemory(encoded);
    image->readMetadata();
    Exiv2::ExifData exif = data_->exif;
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end())
      exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end())
      exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
    image->setExifData(exif);
    image->setXmpData(data_->xmp);
    if (FamilyOf(format) != Family::kWebp) image->setIptcData(data_->iptc);  // WebP has no place for IPTC
    // Exiv2 0.27 writes a WebP's profile under a wrong chunk name, which
    // readers then refuse, and a PNG's without the name its chunk must
    // have, for which libpng drops it: those two get their profile below.
    const bool own_profile = FamilyOf(format) == Family::kWebp || FamilyOf(format) == Family::kPng;
    if (data_->had_profile && !own_profile) {
      const QByteArray& srgb = SrgbProfile();
      Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(srgb.constData()), static_cast<long>(srgb.size()));
      image->setIccProfile(profile, true);
    }
    image->writeMetadata();
    errors.Check();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, io.path(), "", "");
    const long size = io.size();
    io.seek(0, Exiv2::BasicIo::beg);
    QByteArray written(static_cast<qsizetype>(size), Qt::Uninitialized);
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(written.data()), size);
    io.close();
    if (read != size || size <= 0) throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
    if (data_->had_profile && FamilyOf(format) == Family::kWebp) AddWebpProfile(written, SrgbProfile(), width, height);
    if (data_->had_profile && FamilyOf(format) == Family::kPng) AddPngProfile(written, SrgbProfile());
    encoded = std::move(written);
  } catch (const std::bad_alloc&) {
    return "not enough memory to write it";
  } catch (const std::exception& e) {
    return Reason(e);
  } catch (...) {
    return "Exiv2 could not write it";
  }
  return {};
}

PictureExtras ExtrasOf(const PictureDecoder& decoder) {
  PictureExtras extras;
  extras.metadata = PictureMetadata::FromFile(decoder.Bytes(), decoder.Format(), &extras.metadata_problem);
  extras.frames = decoder.FrameCount();
  return extras;
}

std::string FramesNotice(const std::string& name, int frames) {
  if (frames <= 1) return {};
  return name + " holds " + std::to_string(frames) + " frames or pages; only the first is taken";
}

const QByteArray& SrgbProfile() {
  static const QByteArray profile = [] {
    QByteArray bytes;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!srgb) throw std::bad_alloc();
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
      bytes.resize(static_cast<qsizetype>(size));
      if (!cmsSaveProfileToMem(srgb, bytes.data(), &size)) bytes.clear();
    }
    cmsCloseProfile(srgb);
    if (bytes.isEmpty()) throw std::bad_alloc();
    return bytes;
  }();
  return profile;
}

}  // namespace document

#pragma GCC diagnostic pop
