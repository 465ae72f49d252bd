#include "document/video_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>

#include "document/interrupts.h"
#include "document/picture_error.h"

namespace document {
namespace {

std::string AvText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

[[noreturn]] void Fail(const std::string& message) { throw PictureError(message); }

// FFmpeg's own messages. Decoders and demuxers tell of much damage only
// in a message (a slice whose checksum is wrong, a cluster skipped): the
// first error one of them logs is kept as the reason a read stops.
// Nothing is printed: the command's messages say what went wrong.
std::mutex g_log_mutex;
std::string g_damage;

void KeepLog(void* context, int level, const char* form, va_list arguments) {
  if (level > AV_LOG_ERROR || !context) return;
  const AVClass* kind = *static_cast<AVClass**>(context);
  if (!kind) return;
  const AVClassCategory category = kind->get_category ? kind->get_category(context) : kind->category;
  if (category != AV_CLASS_CATEGORY_DECODER && category != AV_CLASS_CATEGORY_DEMUXER) return;
  char line[512];
  int prefix = 0;
  va_list copy;
  va_copy(copy, arguments);
  av_log_format_line2(context, level, form, copy, line, sizeof line, &prefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_damage.empty() && !text.empty()) g_damage = text;
}

void KeepFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(KeepLog); });
}

// The damage logged since the last call, or an empty string.
std::string TakeDamage() {
  const std::lock_guard<std::mutex> lock(g_log_mutex);
  std::string damage;
  damage.swap(g_damage);
  return damage;
}

constexpr const char* kReadSuffixes[] = {"mp4", "mkv", "mov", "webm", "avi", "m4v", "mpg", "mpeg", "ts", "m2ts",
                                         "mts", "wmv", "flv", "ogv", "3gp", "y4m", "nut", "mxf", "gif"};
constexpr const char* kWriteSuffixes[] = {"mp4", "mkv", "mov", "webm"};

// swscale's matrix for a stream's colour space.
int SwsMatrix(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:  // BT.601 (BT470BG, SMPTE170M), and what a stream leaves unsaid
      return SWS_CS_ITU601;
  }
}

bool IsYuv(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

bool IsFullRangeFormat(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
         format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

bool FullRange(AVColorRange range, AVPixelFormat format) {
  if (range == AVCOL_RANGE_JPEG) return true;
  if (range == AVCOL_RANGE_MPEG) return false;
  return IsFullRangeFormat(format);
}

// Scaling flags for a conversion of the same size: accurate rounding,
// chroma at full resolution, the same result on every machine.
constexpr int kSwsFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT;

// One conversion between a frame's pixel format and 32-bit BGRA, kept
// across frames while the format, matrix and range stay.
class Conversion {
 public:
  ~Conversion() { sws_freeContext(context_); }

  SwsContext* For(int width, int height, AVPixelFormat from, AVPixelFormat to, int matrix, bool full_range) {
    SwsContext* context = sws_getCachedContext(context_, width, height, from, width, height, to, kSwsFlags, nullptr,
                                               nullptr, nullptr);
    if (!context) {
      context_ = nullptr;
      Fail(std::string("cannot convert pixels from ") + av_get_pix_fmt_name(from) + " to " + av_get_pix_fmt_name(to));
    }
    if (context != context_ || matrix != matrix_ || full_range != full_range_) {
      const int* coefficients = sws_getCoefficients(matrix);
      // YUV to RGB reads with the stream's matrix and range; RGB to YUV
      // writes with them. RGB is always full range.
      if (IsYuv(from))
        sws_setColorspaceDetails(context, coefficients, full_range ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
      else
        sws_setColorspaceDetails(context, sws_getCoefficients(SWS_CS_DEFAULT), 1, coefficients, full_range ? 1 : 0,
                                 0, 1 << 16, 1 << 16);
      matrix_ = matrix;
      full_range_ = full_range;
    }
    context_ = context;
    return context;
  }

 private:
  SwsContext* context_ = nullptr;
  int matrix_ = -1;
  bool full_range_ = false;
};

// A decoded frame as a picture: BGRA, opaque, transparency laid onto white.
void FrameToPicture(const AVFrame* frame, imageops::Image& picture, Conversion& conversion) {
  const int w = frame->width, h = frame->height;
  const auto format = static_cast<AVPixelFormat>(frame->format);
  if (picture.Width() != w || picture.Height() != h) picture = imageops::Image::Uninitialized(w, h);
  SwsContext* context = conversion.For(w, h, format, AV_PIX_FMT_BGRA, SwsMatrix(frame->colorspace),
                                       FullRange(frame->color_range, format));
  uint8_t* planes[4] = {picture.Bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(picture.Stride()), 0, 0, 0};
  sws_scale(context, frame->data, frame->linesize, 0, h, planes, strides);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const bool alpha = d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = picture.Row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      if (alpha) {
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
      }
      p[3] = 0xFF;
    }
  }
}

std::int64_t FrameDuration(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  return frame->duration;
#else
  return frame->pkt_duration;
#endif
}

void SetFrameDuration(AVFrame* frame, std::int64_t duration) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  frame->duration = duration;
#else
  frame->pkt_duration = duration;
#endif
}

const AVCodec* VideoEncoder(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  return codec && codec->type == AVMEDIA_TYPE_VIDEO ? codec : nullptr;
}

}  // namespace

bool IsVideoName(const FilePath& path) {
  const QByteArray suffix = path.Suffix();
  return std::any_of(std::begin(kReadSuffixes), std::end(kReadSuffixes),
                     [&](const char* s) { return suffix == s; });
}

bool IsVideoOutputName(const FilePath& path) {
  const QByteArray suffix = path.Suffix();
  return std::any_of(std::begin(kWriteSuffixes), std::end(kWriteSuffixes),
                     [&](const char* s) { return suffix == s; });
}

std::vector<std::string> VideoEncoderNames() {
  std::vector<std::string> names;
  void* state = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&state))
    if (av_codec_is_encoder(codec) && codec->type == AVMEDIA_TYPE_VIDEO) names.emplace_back(codec->name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string DefaultVideoCodec(const FilePath& output) {
  if (output.Suffix() == "webm") return "libvpx-vp9";
  return VideoEncoder("libx264") ? "libx264" : "mpeg4";
}

std::string VideoEncodingProblem(const VideoEncoding& encoding, const FilePath& output) {
  const std::string name = encoding.codec.empty() ? DefaultVideoCodec(output) : encoding.codec;
  const AVCodec* codec = VideoEncoder(name);
  if (!codec) {
    std::string list;
    for (const std::string& n : VideoEncoderNames()) list += (list.empty() ? "" : ", ") + n;
    return (encoding.codec.empty() ? "the usual encoder of '." + output.Suffix().toStdString() + "' files, "
                                   : std::string("--video-codec: ")) +
           "'" + name + "' is not a video encoder this FFmpeg has (it has " + list + ")";
  }
  const AVPixelFormat format = av_get_pix_fmt(encoding.pix_fmt.c_str());
  if (format == AV_PIX_FMT_NONE) return "--pix-fmt: '" + encoding.pix_fmt + "' is not a pixel format FFmpeg knows";
  if (codec->pix_fmts) {
    std::string list;
    bool found = false;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
      found = found || *f == format;
      list += (list.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*f));
    }
    if (!found)
      return "--pix-fmt: the encoder " + name + " does not take " + encoding.pix_fmt + " (it takes " + list + ")";
  }
  if (encoding.crf) {
    const AVOption* option =
        codec->priv_class ? av_opt_find(const_cast<AVClass**>(&codec->priv_class), "crf", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) : nullptr;
    if (!option) return "--crf: the encoder " + name + " has no constant-quality level";
    if (*encoding.crf < option->min || *encoding.crf > option->max)
      return "--crf: the encoder " + name + " takes " + std::to_string(static_cast<long long>(option->min)) + " to " +
             std::to_string(static_cast<long long>(option->max)) + ", not " + std::to_string(*encoding.crf);
  }
  const AVOutputFormat* container = av_guess_format(nullptr, output.CString(), nullptr);
  if (!container) return output.Quoted() + ": FFmpeg writes no container for this name";
  if (avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) == 0)
    return output.Quoted() + ": a " + container->name + " file cannot hold " + name +
           " video; choose another --video-codec";
  return {};
}

// --- Reading -----------------------------------------------------------------

struct VideoReader::State {
  std::string name;  // the file, quoted
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  Conversion conversion;
  int stream = -1;
  bool draining = false;
  std::int64_t frames = 0;  // frames given out
  std::int64_t last_time = AV_NOPTS_VALUE;
  // The packets of the other streams, as they come.
  std::function<void(AVPacket*)> other;

  ~State() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }

  AVStream* Stream() const { return format->streams[stream]; }

  [[noreturn]] void Damaged(int error) const {
    const std::string logged = TakeDamage();
    Fail("cannot decode frame " + std::to_string(frames) + " of " + name + ": " +
         (logged.empty() ? AvText(error) : logged));
  }

  void CheckDamage() const {
    if (const std::string logged = TakeDamage(); !logged.empty())
      Fail("cannot decode frame " + std::to_string(frames) + " of " + name + ": " + logged);
  }

  // How long the frame at `time` lasts when it is the last: to the
  // stream's end, else as long as the stream says, else one frame at the
  // stream's rate.
  std::int64_t LastDuration(std::int64_t time, std::int64_t own) const {
    const AVStream* st = Stream();
    std::int64_t end = AV_NOPTS_VALUE;
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
      end = (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) + st->duration;
    } else if (format->duration > 0) {
      end = av_rescale_q(format->duration + (format->start_time != AV_NOPTS_VALUE ? format->start_time : 0),
                         AV_TIME_BASE_Q, st->time_base);
    }
    if (end != AV_NOPTS_VALUE && end > time) return end - time;
    if (own > 0) return own;
    const AVRational rate = av_guess_frame_rate(format, const_cast<AVStream*>(st), nullptr);
    if (rate.num > 0 && rate.den > 0) return std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), st->time_base));
    return 1;
  }

  // The next decoded frame into `frame`; false after the last.
  bool Next() {
    for (;;) {
      int r = avcodec_receive_frame(decoder, frame);
      if (r == 0) {
        if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) Damaged(AVERROR_INVALIDDATA);
        CheckDamage();
        std::int64_t time = frame->best_effort_timestamp;
        if (time == AV_NOPTS_VALUE) time = last_time == AV_NOPTS_VALUE ? 0 : last_time + std::max<std::int64_t>(1, FrameDuration(frame));
        frame->pts = time;
        last_time = time;
        ++frames;
        return true;
      }
      if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && draining)) {
        CheckDamage();
        return false;
      }
      if (r != AVERROR(EAGAIN)) Damaged(r);
      for (;;) {
        r = av_read_frame(format, packet);
        if (r == AVERROR_EOF) {
          avcodec_send_packet(decoder, nullptr);
          draining = true;
          break;
        }
        if (r < 0) Fail("cannot read " + name + " after frame " + std::to_string(frames) + ": " + AvText(r));
        if (packet->stream_index == stream) {
          if (packet->flags & AV_PKT_FLAG_CORRUPT) Damaged(AVERROR_INVALIDDATA);
          r = avcodec_send_packet(decoder, packet);
          av_packet_unref(packet);
          if (r < 0 && r != AVERROR(EAGAIN)) Damaged(r);
          break;
        }
        if (other) other(packet);
        av_packet_unref(packet);
      }
    }
  }
};

VideoReader::VideoReader(const FilePath& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.name = path.Quoted();
  KeepFfmpegLog();
  s.format = avformat_alloc_context();
  if (!s.format) throw std::bad_alloc();
  // Damage stops the reading instead of being skipped or hidden.
  s.format->error_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
  int r = avformat_open_input(&s.format, path.CString(), nullptr, nullptr);
  if (r < 0) Fail("cannot read " + s.name + ": " + AvText(r));
  r = avformat_find_stream_info(s.format, nullptr);
  if (r < 0) Fail("cannot read " + s.name + ": " + AvText(r));
  const AVCodec* codec = nullptr;
  s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (s.stream == AVERROR_STREAM_NOT_FOUND) Fail(s.name + " has no video stream");
  if (s.stream < 0 || !codec) Fail("cannot read " + s.name + ": FFmpeg has no decoder for its video");
  s.decoder = avcodec_alloc_context3(codec);
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (!s.decoder || !s.packet || !s.frame) throw std::bad_alloc();
  r = avcodec_parameters_to_context(s.decoder, s.Stream()->codecpar);
  if (r < 0) Fail("cannot read " + s.name + ": " + AvText(r));
  s.decoder->pkt_timebase = s.Stream()->time_base;
  s.decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
  {
    const InterruptsBlocked held;  // for the decoder's threads
    r = avcodec_open2(s.decoder, codec, nullptr);
  }
  if (r < 0) Fail("cannot read " + s.name + ": " + AvText(r));
  if (s.decoder->width <= 0 || s.decoder->height <= 0) Fail("cannot read " + s.name + ": its video has no size");
  TakeDamage();  // what probing the streams met is the frames' to tell again
}

VideoReader::~VideoReader() = default;

int VideoReader::Width() const { return state_->decoder->width; }
int VideoReader::Height() const { return state_->decoder->height; }

std::int64_t VideoReader::AnnouncedFrames() const {
  const AVStream* st = state_->Stream();
  if (st->nb_frames > 0) return st->nb_frames;
  const AVRational rate = av_guess_frame_rate(state_->format, const_cast<AVStream*>(st), nullptr);
  if (rate.num <= 0 || rate.den <= 0) return 0;
  if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
    return av_rescale_q(st->duration, st->time_base, av_inv_q(rate));
  if (state_->format->duration > 0) return av_rescale_q(state_->format->duration, AV_TIME_BASE_Q, av_inv_q(rate));
  return 0;
}

bool VideoReader::Read(imageops::Image& frame) {
  if (!state_->Next()) return false;
  FrameToPicture(state_->frame, frame, state_->conversion);
  return true;
}

std::int64_t VideoReader::FrameNumber() const { return state_->frames - 1; }

TimeStamp VideoReader::Time() const {
  const AVRational base = state_->Stream()->time_base;
  return {state_->frame->pts, base.num, base.den};
}

// --- Writing -----------------------------------------------------------------

namespace {

int WriteToDevice(void* opaque, uint8_t* data, int size) {
  auto* device = static_cast<QIODevice*>(opaque);
  return device->write(reinterpret_cast<const char*>(data), size) == size ? size : AVERROR(EIO);
}

int64_t SeekInDevice(void* opaque, int64_t offset, int whence) {
  auto* device = static_cast<QIODevice*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return device->size();
  const int64_t position = whence == SEEK_SET   ? offset
                           : whence == SEEK_CUR ? device->pos() + offset
                           : whence == SEEK_END ? device->size() + offset
                                                : -1;
  if (position < 0 || !device->seek(position)) return AVERROR(EIO);
  return position;
}

// A new file's container, its video encoder and the streams copied into it.
class Output {
 public:
  Output(QIODevice& device, const FilePath& path) : name_(path.Quoted()) {
    const AVOutputFormat* container = av_guess_format(nullptr, path.CString(), nullptr);
    if (!container) Fail("cannot write " + name_ + ": FFmpeg writes no container for this name");
    int r = avformat_alloc_output_context2(&format_, container, nullptr, nullptr);
    if (r < 0) Fail("cannot write " + name_ + ": " + AvText(r));
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) throw std::bad_alloc();
    io_ = avio_alloc_context(buffer, kBufferBytes, 1, &device, nullptr, WriteToDevice, SeekInDevice);
    if (!io_) {
      av_free(buffer);
      throw std::bad_alloc();
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) throw std::bad_alloc();
  }

  ~Output() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    if (format_) format_->pb = nullptr;
    avformat_free_context(format_);
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }

  AVFormatContext* Format() { return format_; }

  // The video stream, encoded as `encoding` says from frames of `in`'s
  // size, time base, rate and colour description.
  void AddVideo(const VideoEncoding& encoding, const FilePath& path, AVFormatContext* in_format, AVStream* in,
                const AVCodecContext* decoder) {
    const std::string name = encoding.codec.empty() ? DefaultVideoCodec(path) : encoding.codec;
    const AVCodec* codec = VideoEncoder(name);
    if (!codec) Fail("cannot write " + name_ + ": FFmpeg has no encoder " + name);
    stream_ = avformat_new_stream(format_, nullptr);
    encoder_ = avcodec_alloc_context3(codec);
    if (!stream_ || !encoder_) throw std::bad_alloc();
    encoder_->width = decoder->width;
    encoder_->height = decoder->height;
    encoder_->sample_aspect_ratio = decoder->sample_aspect_ratio;
    encoder_->pix_fmt = av_get_pix_fmt(encoding.pix_fmt.c_str());
    encoder_->time_base = in->time_base;
    const AVRational rate = av_guess_frame_rate(in_format, in, nullptr);
    if (rate.num > 0 && rate.den > 0) encoder_->framerate = rate;
    // The colour description: the stream's own matrix and range for YUV,
    // left unsaid where the source said nothing.
    const bool yuv_out = IsYuv(encoder_->pix_fmt);
    const bool yuv_in = IsYuv(decoder->pix_fmt);
    encoder_->color_primaries = decoder->color_primaries;
    encoder_->color_trc = decoder->color_trc;
    if (yuv_out) {
      encoder_->colorspace = yuv_in ? decoder->colorspace : AVCOL_SPC_UNSPECIFIED;
      encoder_->color_range = yuv_in && FullRange(decoder->color_range, decoder->pix_fmt) ? AVCOL_RANGE_JPEG
                              : IsFullRangeFormat(encoder_->pix_fmt)                     ? AVCOL_RANGE_JPEG
                                                                                         : AVCOL_RANGE_MPEG;
      if (!yuv_in) encoder_->color_range = IsFullRangeFormat(encoder_->pix_fmt) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    } else {
      encoder_->colorspace = AVCOL_SPC_RGB;
      encoder_->color_range = AVCOL_RANGE_JPEG;
    }
    matrix_ = SwsMatrix(encoder_->colorspace);
    full_range_ = encoder_->color_range == AVCOL_RANGE_JPEG;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (encoding.bit_rate > 0) encoder_->bit_rate = encoding.bit_rate;
    AVDictionary* options = nullptr;
    if (encoding.crf) av_dict_set_int(&options, "crf", *encoding.crf, 0);
    int r;
    {
      const InterruptsBlocked held;  // for the encoder's threads
      r = avcodec_open2(encoder_, codec, &options);
    }
    av_dict_free(&options);
    if (r < 0) Fail("cannot write " + name_ + ": the encoder " + name + " refuses: " + AvText(r));
    r = avcodec_parameters_from_context(stream_->codecpar, encoder_);
    if (r < 0) Fail("cannot write " + name_ + ": " + AvText(r));
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = in->avg_frame_rate;
    stream_->r_frame_rate = in->r_frame_rate;
    CopyDescription(in, stream_);

    frame_->format = encoder_->pix_fmt;
    frame_->width = encoder_->width;
    frame_->height = encoder_->height;
    r = av_frame_get_buffer(frame_, 0);
    if (r < 0) throw std::bad_alloc();
  }

  // A stream copied packet by packet; returns its index.
  int AddCopy(AVStream* in, int number, const std::string& input_name) {
    if (avformat_query_codec(format_->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0)
      Fail("cannot copy stream " + std::to_string(number) + " (" + avcodec_get_name(in->codecpar->codec_id) + " " +
           av_get_media_type_string(in->codecpar->codec_type) + ") of " + input_name + " into " + name_ +
           ": a " + format_->oformat->name + " file cannot hold it");
    AVStream* out = avformat_new_stream(format_, nullptr);
    if (!out) throw std::bad_alloc();
    const int r = avcodec_parameters_copy(out->codecpar, in->codecpar);
    if (r < 0) Fail("cannot write " + name_ + ": " + AvText(r));
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    out->disposition = in->disposition;
    CopyDescription(in, out);
    copies_[in->index] = {out->index, in->time_base};
    return out->index;
  }

  void Begin(AVFormatContext* in, const std::map<std::string, std::string>& tags) {
    av_dict_copy(&format_->metadata, in->metadata, 0);
    for (const auto& [key, value] : tags) av_dict_set(&format_->metadata, key.c_str(), value.c_str(), 0);
    const int r = avformat_write_header(format_, nullptr);
    if (r < 0) Fail("cannot write " + name_ + ": " + AvText(r));
  }

  // A packet of a copied stream, as it comes from the input.
  void Copy(AVPacket* packet) {
    const auto found = copies_.find(packet->stream_index);
    if (found == copies_.end()) return;
    const auto [index, base] = found->second;
    av_packet_rescale_ts(packet, base, format_->streams[index]->time_base);
    packet->stream_index = index;
    packet->pos = -1;
    Write(packet);
  }

  // One rendered picture at time `pts` (in the input stream's time base)
  // lasting `duration`.
  void Encode(const imageops::Image& picture, std::int64_t pts, std::int64_t duration) {
    int r = av_frame_make_writable(frame_);
    if (r < 0) throw std::bad_alloc();
    SwsContext* context =
        conversion_.For(picture.Width(), picture.Height(), AV_PIX_FMT_BGRA, encoder_->pix_fmt, matrix_, full_range_);
    const uint8_t* planes[4] = {picture.Bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(picture.Stride()), 0, 0, 0};
    sws_scale(context, planes, strides, 0, picture.Height(), frame_->data, frame_->linesize);
    frame_->pts = pts;
    SetFrameDuration(frame_, duration);
    durations_[pts] = duration;
    Send(frame_);
  }

  void Finish() {
    Send(nullptr);
    const int r = av_write_trailer(format_);
    if (r < 0) Fail("cannot write " + name_ + ": " + AvText(r));
    avio_flush(io_);
    if (io_->error < 0) Fail("cannot write " + name_ + ": " + AvText(io_->error));
  }

 private:
  static void CopyDescription(const AVStream* in, AVStream* out) {
    av_dict_copy(&out->metadata, in->metadata, 0);
    for (int i = 0; i < in->nb_side_data; ++i) {
      const AVPacketSideData& side = in->side_data[i];
      uint8_t* data = av_stream_new_side_data(out, side.type, side.size);
      if (!data) throw std::bad_alloc();
      std::memcpy(data, side.data, side.size);
    }
  }

  void Send(const AVFrame* frame) {
    int r = avcodec_send_frame(encoder_, frame);
    if (r < 0) Fail("cannot write " + name_ + ": the encoder fails: " + AvText(r));
    for (;;) {
      r = avcodec_receive_packet(encoder_, packet_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) Fail("cannot write " + name_ + ": the encoder fails: " + AvText(r));
      if (const auto found = durations_.find(packet_->pts); found != durations_.end()) {
        if (packet_->duration <= 0) packet_->duration = found->second;
        durations_.erase(found);
      }
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      Write(packet_);
    }
  }

  void Write(AVPacket* packet) {
    const int r = av_interleaved_write_frame(format_, packet);
    if (r < 0) Fail("cannot write " + name_ + ": " + AvText(io_->error < 0 ? io_->error : r));
  }

  std::string name_;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  Conversion conversion_;
  int matrix_ = SWS_CS_ITU601;
  bool full_range_ = false;
  std::map<int, std::pair<int, AVRational>> copies_;  // input stream → output stream, input time base
  std::map<std::int64_t, std::int64_t> durations_;   // frames sent, by time stamp
};

}  // namespace

std::int64_t RenderVideo(const VideoJob& job) {
  if (const std::string problem = VideoEncodingProblem(job.encoding, job.output); !problem.empty())
    Fail("cannot write " + job.output.Quoted() + ": " + problem);
  VideoReader reader(job.input);
  VideoReader::State& in = *reader.state_;
  const std::int64_t total = reader.AnnouncedFrames();
  std::int64_t written = 0;
  ReplaceFile(job.output, [&](QIODevice& device) -> std::string {
    Output out(device, job.output);
    out.AddVideo(job.encoding, job.output, in.format, in.Stream(), in.decoder);
    if (job.copy_other_streams) {
      for (unsigned i = 0; i < in.format->nb_streams; ++i) {
        AVStream* st = in.format->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (static_cast<int>(i) != in.stream && (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE))
          out.AddCopy(st, static_cast<int>(i), in.name);
      }
      in.other = [&](AVPacket* packet) { out.Copy(packet); };
    }
    out.Begin(in.format, {});
    // Each frame lasts until the next one starts (a variable rate is kept
    // as it is); the last to the stream's end.
    imageops::Image current, next;
    for (bool more = reader.Read(current); more;) {
      const std::int64_t time = in.frame->pts, own = FrameDuration(in.frame), number = reader.FrameNumber();
      more = reader.Read(next);
      const std::int64_t duration = more ? in.frame->pts - time : in.LastDuration(time, own);
      out.Encode(job.render(current, number), time, duration);
      ++written;
      if (job.progress) job.progress(written, std::max(total, written));
      std::swap(current, next);
    }
    in.other = nullptr;
    out.Finish();
    return {};
  });
  return written;
}

}  // namespace document
