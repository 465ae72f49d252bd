#include "document/jpeg_codec.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <new>
#include <string>

namespace document {
namespace {

// --- Errors and messages -----------------------------------------------------
//
// libjpeg reports through the error manager. An error ends the work by a
// jump back to the function that started the libjpeg call (each such
// function sets the jump point first and holds no object with a destructor
// across the call); every message libjpeg outputs (its default emit_message
// outputs the first warning, and the trace messages of level 0) is kept.

constexpr int kKeptMessages = 4;

struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  std::array<std::array<char, JMSG_LENGTH_MAX>, kKeptMessages> messages;
  int message_count = 0;
  bool out_of_memory = false;
};

ErrorManager& ErrorsOf(j_common_ptr info) { return *reinterpret_cast<ErrorManager*>(info->err); }

void KeepMessage(j_common_ptr info) {
  ErrorManager& errors = ErrorsOf(info);
  if (errors.message_count >= kKeptMessages) return;
  (*info->err->format_message)(info, errors.messages[static_cast<std::size_t>(errors.message_count)].data());
  ++errors.message_count;
}

[[noreturn]] void Fail(j_common_ptr info) {
  ErrorManager& errors = ErrorsOf(info);
  if (info->err->msg_code == JERR_OUT_OF_MEMORY) errors.out_of_memory = true;
  KeepMessage(info);
  std::longjmp(errors.jump, 1);
}

void SetUpErrors(ErrorManager& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Fail;
  errors.manager.output_message = KeepMessage;
}

std::string Messages(const ErrorManager& errors) {
  std::string text;
  for (int i = 0; i < errors.message_count; ++i) {
    if (i > 0) text += "; ";
    text += errors.messages[static_cast<std::size_t>(i)].data();
  }
  return text;
}

// --- Source ------------------------------------------------------------------
//
// The whole file is one buffer. Past its end the decoder is given an end of
// image marker, without a warning of its own: a picture cut short is told
// by the decoder's own warning about the data segment it could not finish.

constexpr JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& source = *info->src;
  while (count > static_cast<long>(source.bytes_in_buffer)) {
    count -= static_cast<long>(source.bytes_in_buffer);
    FillInput(info);
  }
  source.next_input_byte += count;
  source.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// The decompressor and what it points to, destroyed with it.
struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager errors;
  jpeg_source_mgr source{};
  bool created = false;

  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Reads the header; false when libjpeg failed.
bool ReadHeader(Decompressor& d, const QByteArray& data) {
  SetUpErrors(d.errors);
  d.info.err = &d.errors.manager;
  if (setjmp(d.errors.jump)) return false;
  jpeg_create_decompress(&d.info);
  d.created = true;
  d.source.init_source = InitSource;
  d.source.fill_input_buffer = FillInput;
  d.source.skip_input_data = SkipInput;
  d.source.resync_to_restart = jpeg_resync_to_restart;
  d.source.term_source = TermSource;
  d.source.next_input_byte = reinterpret_cast<const JOCTET*>(data.constData());
  d.source.bytes_in_buffer = static_cast<std::size_t>(data.size());
  d.info.src = &d.source;
  jpeg_read_header(&d.info, TRUE);
  return true;
}

// Decodes every row into `image` (blue, green, red, 0xFF), telling `made`
// (when given) of each batch of rows but the last row, and writing over a
// ring's rows once `done` has them; false when libjpeg failed or the rows'
// reader stopped (`stopped` then set).
constexpr int kBatch = 16;
bool ReadPixels(Decompressor& d, const imageops::PictureRows& image, RowsReady* made, const RowsReady* done,
                bool& stopped) {
  if (setjmp(d.errors.jump)) return false;
  d.info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&d.info);
  JSAMPROW rows[kBatch];
  while (d.info.output_scanline < d.info.output_height) {
    const int first = static_cast<int>(d.info.output_scanline);
    const int count = std::min(kBatch, image.height - first);
    if (done && !image.Whole() && !done->WaitFor(first + count - image.rows.count)) {
      stopped = true;
      return false;
    }
    for (int i = 0; i < count; ++i) rows[i] = image.Row(first + i);
    jpeg_read_scanlines(&d.info, rows, static_cast<JDIMENSION>(count));
    if (made) made->Publish(std::min(static_cast<int>(d.info.output_scanline), image.height - 1));
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

// --- Destination -------------------------------------------------------------

constexpr std::size_t kOutputBuffer = std::size_t{1} << 16;

struct Destination {
  jpeg_destination_mgr manager{};
  QIODevice* device = nullptr;
  std::unique_ptr<JOCTET[]> buffer;
  std::string failure;
};

Destination& DestinationOf(j_compress_ptr info) { return *reinterpret_cast<Destination*>(info->dest); }

void InitDestination(j_compress_ptr info) {
  Destination& d = DestinationOf(info);
  d.manager.next_output_byte = d.buffer.get();
  d.manager.free_in_buffer = kOutputBuffer;
}

void Put(j_compress_ptr info, std::size_t bytes) {
  Destination& d = DestinationOf(info);
  if (bytes == 0) return;
  if (d.device->write(reinterpret_cast<const char*>(d.buffer.get()), static_cast<qint64>(bytes)) !=
      static_cast<qint64>(bytes)) {
    d.failure = d.device->errorString().toStdString();
    if (d.failure.empty()) d.failure = "the picture could not be written";
    std::longjmp(ErrorsOf(reinterpret_cast<j_common_ptr>(info)).jump, 1);
  }
}

boolean EmptyOutput(j_compress_ptr info) {
  Put(info, kOutputBuffer);
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) { Put(info, kOutputBuffer - DestinationOf(info).manager.free_in_buffer); }

struct Compressor {
  jpeg_compress_struct info{};
  ErrorManager errors;
  Destination destination;
  bool created = false;

  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&info);
  }
};

// The JFIF density Qt's writer gives a picture of these dots a metre: dots
// an inch where those are nearer to whole numbers than dots a centimetre.
struct Density {
  std::uint8_t unit;
  std::uint16_t x, y;
};

Density DensityFor(int dpm_x, int dpm_y) {
  const double inch_x = dpm_x * 2.54 / 100., inch_y = dpm_y * 2.54 / 100.;
  const double cm_x = dpm_x / 100., cm_y = dpm_y / 100.;
  const double off_inch = std::abs(inch_x - std::round(inch_x)) + std::abs(inch_y - std::round(inch_y));
  const double off_cm = (std::abs(cm_x - std::round(cm_x)) + std::abs(cm_y - std::round(cm_y))) * 2.54;
  if (off_inch < off_cm)
    return {1, static_cast<std::uint16_t>(std::lround(inch_x)), static_cast<std::uint16_t>(std::lround(inch_y))};
  return {2, static_cast<std::uint16_t>((dpm_x + 50) / 100), static_cast<std::uint16_t>((dpm_y + 50) / 100)};
}

bool Compress(Compressor& c, const PictureInProgress& picture, int quality, Density density) {
  const imageops::PictureRows& image = picture.rows;
  if (setjmp(c.errors.jump)) return false;
  jpeg_create_compress(&c.info);
  c.created = true;
  c.info.dest = &c.destination.manager;
  c.info.image_width = static_cast<JDIMENSION>(image.width);
  c.info.image_height = static_cast<JDIMENSION>(image.height);
  c.info.input_components = 4;
  c.info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c.info);
  c.info.density_unit = density.unit;
  c.info.X_density = density.x;
  c.info.Y_density = density.y;
  jpeg_set_quality(&c.info, quality, TRUE);
  jpeg_start_compress(&c.info, TRUE);
  JSAMPROW rows[kBatch];
  while (c.info.next_scanline < c.info.image_height) {
    const int first = static_cast<int>(c.info.next_scanline);
    const int count = std::min(kBatch, image.height - first);
    if (picture.made && !picture.made->WaitFor(first + count)) {
      c.destination.failure = kPictureUnfinished;
      return false;
    }
    // libjpeg reads the rows it is given, and is done with them once they
    // are handed over.
    for (int i = 0; i < count; ++i) rows[i] = image.Row(first + i);
    jpeg_write_scanlines(&c.info, rows, static_cast<JDIMENSION>(count));
    if (picture.taken) picture.taken->Publish(static_cast<int>(c.info.next_scanline));
  }
  jpeg_finish_compress(&c.info);
  return true;
}

}  // namespace

namespace {

// Whether the decoder takes the picture whose header `d` has read.
bool Takes(const Decompressor& d, int width, int height, bool take_grey) {
  const J_COLOR_SPACE space = d.info.jpeg_color_space;
  const bool colour = d.info.num_components == 3 && (space == JCS_YCbCr || space == JCS_RGB);
  const bool grey = d.info.num_components == 1 && space == JCS_GRAYSCALE;
  return (colour || (grey && take_grey)) && d.info.image_width == static_cast<JDIMENSION>(width) &&
         d.info.image_height == static_cast<JDIMENSION>(height) && width > 0 && height > 0;
}

}  // namespace

bool JpegTaken(const QByteArray& data, int width, int height, bool take_grey) {
  auto d = std::make_unique<Decompressor>();
  return ReadHeader(*d, data) && Takes(*d, width, height, take_grey);
}

JpegDecoding DecodeJpeg(const QByteArray& data, int width, int height, bool take_grey,
                        const imageops::PictureRows* into, RowsReady* made, const RowsReady* done) {
  JpegDecoding result;
  auto d = std::make_unique<Decompressor>();
  // A header libjpeg cannot read is left to the toolkit, whose reader has
  // already read it and says what it says about it.
  if (!ReadHeader(*d, data)) return result;
  if ((into && (into->width != width || into->height != height || (!into->Whole() && into->rows.count < kBatch))) ||
      !Takes(*d, width, height, take_grey))
    return result;
  // What libjpeg said about the header is not told: the toolkit's reader
  // has read the header before and let it pass. libjpeg's count of
  // warnings stays, so that, as there, a picture whose header drew a
  // warning draws no further one.
  d->errors.message_count = 0;
  if (!into) result.image = imageops::Image::Uninitialized(width, height);
  bool stopped = false;
  const bool decoded = ReadPixels(*d, into ? *into : imageops::PictureRows::Of(result.image), made, done, stopped);
  if (d->errors.out_of_memory) throw std::bad_alloc();
  result.message = Messages(d->errors);
  if (!decoded) {
    result.outcome = stopped ? JpegDecoding::Outcome::kStopped : JpegDecoding::Outcome::kFailed;
    result.image = imageops::Image();
    return result;
  }
  result.outcome = JpegDecoding::Outcome::kDecoded;
  return result;
}

std::string WriteJpeg(const imageops::Image& image, int quality, QIODevice& device) {
  return WriteJpeg(PictureInProgress::Whole(image), quality, device);
}

std::string WriteJpeg(const PictureInProgress& picture, int quality, QIODevice& device) {
  // Whatever stops the write short, the maker of the rows stops waiting.
  StopUnlessDone stop(picture.taken);
  // The density Qt's writer would give the picture is that of a new image
  // of the toolkit (its screen's, or its default resolution without one).
  const QImage fresh(1, 1, QImage::Format_RGB32);
  const Density density = DensityFor(fresh.dotsPerMeterX(), fresh.dotsPerMeterY());
  auto c = std::make_unique<Compressor>();
  SetUpErrors(c->errors);
  c->info.err = &c->errors.manager;
  c->destination.manager.init_destination = InitDestination;
  c->destination.manager.empty_output_buffer = EmptyOutput;
  c->destination.manager.term_destination = TermDestination;
  c->destination.device = &device;
  c->destination.buffer = std::make_unique<JOCTET[]>(kOutputBuffer);
  if (Compress(*c, picture, std::clamp(quality, 1, 100), density)) {
    stop.Done();
    return {};
  }
  if (c->errors.out_of_memory) throw std::bad_alloc();
  if (!c->destination.failure.empty()) return c->destination.failure;
  return Messages(c->errors);
}

}  // namespace document
