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
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "document/interrupts.h"
#include "document/picture_io.h"
#include "document/picture_error.h"
#include "document/video_pipeline.h"
#include "imageops/parallel.h"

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

struct FreeFrame {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePointer = std::unique_ptr<AVFrame, FreeFrame>;

struct FreePacket {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPointer = std::unique_ptr<AVPacket, FreePacket>;

const AVCodec* VideoEncoder(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  return codec && codec->type == AVMEDIA_TYPE_VIDEO ? codec : nullptr;
}

}  // namespace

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
  FilePath path;
  std::string name;  // the file, quoted
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  Conversion conversion;
  int stream = -1;
  bool draining = false;
  bool held = false;        // `frame` is decoded and the next to give out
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
    if (held) {
      held = false;
      ++frames;
      return true;
    }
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
  s.path = path;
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

// --- Starting at a key frame -------------------------------------------------

namespace {

enum class Seeking {
  kNotTried,  // the reading is as it was
  kAt,        // the wanted frame is held, the next that Next gives
  kLost,      // the reading is somewhere else: open the file again
};

// Puts the reading at frame `first`: seeks to the last key frame at or
// before it, decodes from there and holds frame `first`. The frames come
// out numbered by their times against the index; frames before the key
// frame's time (pictures that lean on frames before the seek) are dropped.
// Any surprise -- the container cannot seek, the seek lands after the key
// frame, a frame missing or at a time the index does not have, damage
// met on the way -- gives kLost, and the caller decodes from frame 0
// instead, which gives the same frames (or the same failure) the slow way.
Seeking SeekToFrame(VideoReader::State& s, const VideoFrameIndex& index, std::int64_t first) {
  if (!index.usable || first <= 0 || first >= index.Frames()) return Seeking::kNotTried;
  const std::int64_t key = index.KeyAtOrBefore(first);
  if (key <= 0) return Seeking::kNotTried;  // from the start anyway
  // A stream the container cannot seek in (a pipe, a format without an
  // index or a way to find times) is read from its start.
  if (!s.format->pb || !(s.format->pb->seekable & AVIO_SEEKABLE_NORMAL) ||
      (s.format->iformat->flags & AVFMT_NOTIMESTAMPS))
    return Seeking::kNotTried;
  const std::int64_t key_time = index.times[static_cast<std::size_t>(key)];
  if (av_seek_frame(s.format, s.stream, key_time, AVSEEK_FLAG_BACKWARD) < 0) return Seeking::kLost;
  avcodec_flush_buffers(s.decoder);
  s.draining = false;
  s.held = false;
  s.last_time = AV_NOPTS_VALUE;
  s.frames = key;
  try {
    for (std::int64_t next = key;;) {
      if (!s.Next()) return Seeking::kLost;
      const std::int64_t time = s.frame->pts;
      if (time < key_time) continue;
      if (time != index.times[static_cast<std::size_t>(next)]) return Seeking::kLost;
      if (next == first) {
        s.held = true;
        s.frames = first;  // Next counts the frame held when it gives it out
        return Seeking::kAt;
      }
      ++next;
    }
  } catch (const PictureError&) {
    TakeDamage();
    return Seeking::kLost;
  }
}

// Opens the file again in `s`, at its start.
void Restart(VideoReader::State& s) {
  VideoReader fresh(s.path);
  VideoReader::State& f = fresh.Inner();
  std::swap(s.format, f.format);
  std::swap(s.decoder, f.decoder);
  std::swap(s.packet, f.packet);
  std::swap(s.frame, f.frame);
  s.stream = f.stream;
  s.draining = false;
  s.held = false;
  s.frames = 0;
  s.last_time = AV_NOPTS_VALUE;
}

}  // namespace

std::int64_t VideoFrameIndex::KeyAtOrBefore(std::int64_t n) const {
  const auto after = std::upper_bound(keys.begin(), keys.end(), n);
  return after == keys.begin() ? -1 : *(after - 1);
}

VideoFrameIndex IndexVideoFrames(const FilePath& path) {
  VideoReader reader(path);
  VideoReader::State& s = reader.Inner();
  VideoFrameIndex index;
  std::vector<std::int64_t> key_times;
  bool timed = true;
  int r;
  while ((r = av_read_frame(s.format, s.packet)) >= 0) {
    if (s.packet->stream_index == s.stream && !(s.packet->flags & AV_PKT_FLAG_DISCARD)) {
      if (s.packet->pts == AV_NOPTS_VALUE) timed = false;
      index.times.push_back(s.packet->pts);
      if (s.packet->flags & AV_PKT_FLAG_KEY) key_times.push_back(s.packet->pts);
    }
    av_packet_unref(s.packet);
  }
  const std::string frames = std::to_string(index.times.size());
  if (r != AVERROR_EOF) Fail("cannot read " + s.name + " after frame " + frames + ": " + AvText(r));
  if (const std::string damage = TakeDamage(); !damage.empty())
    Fail("cannot read " + s.name + " after frame " + frames + ": " + damage);
  std::sort(index.times.begin(), index.times.end());
  index.usable = timed && !key_times.empty() &&
                 std::adjacent_find(index.times.begin(), index.times.end()) == index.times.end();
  if (index.usable)
    for (const std::int64_t time : key_times)
      index.keys.push_back(std::lower_bound(index.times.begin(), index.times.end(), time) - index.times.begin());
  std::sort(index.keys.begin(), index.keys.end());
  return index;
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

// What the frames to encode are like.
struct Shape {
  int width = 0, height = 0;
  AVRational sar{0, 1};
  AVRational time_base{1, 25};
  AVRational rate{0, 1}, avg_rate{0, 1}, r_rate{0, 1};
  AVPixelFormat pix_fmt = AV_PIX_FMT_BGRA;
  AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic trc = AVCOL_TRC_UNSPECIFIED;
  const AVStream* described = nullptr;  // metadata and side data (rotation) to keep
};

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
    packet_ = av_packet_alloc();
    if (!packet_) throw std::bad_alloc();
  }

  ~Output() {
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    if (format_) format_->pb = nullptr;
    avformat_free_context(format_);
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }

  AVFormatContext* Format() { return format_; }

  // The video stream, encoded as `encoding` says from frames of `shape`.
  void AddVideo(const VideoEncoding& encoding, const FilePath& path, const Shape& shape) {
    const std::string name = encoding.codec.empty() ? DefaultVideoCodec(path) : encoding.codec;
    const AVCodec* codec = VideoEncoder(name);
    if (!codec) Fail("cannot write " + name_ + ": FFmpeg has no encoder " + name);
    stream_ = avformat_new_stream(format_, nullptr);
    encoder_ = avcodec_alloc_context3(codec);
    if (!stream_ || !encoder_) throw std::bad_alloc();
    encoder_->width = shape.width;
    encoder_->height = shape.height;
    encoder_->sample_aspect_ratio = shape.sar;
    encoder_->pix_fmt = av_get_pix_fmt(encoding.pix_fmt.c_str());
    encoder_->time_base = shape.time_base;
    if (shape.rate.num > 0 && shape.rate.den > 0) encoder_->framerate = shape.rate;
    // The colour description: the stream's own matrix and range for YUV,
    // left unsaid where the source said nothing.
    const bool yuv_out = IsYuv(encoder_->pix_fmt);
    const bool yuv_in = IsYuv(shape.pix_fmt);
    encoder_->color_primaries = shape.primaries;
    encoder_->color_trc = shape.trc;
    if (yuv_out) {
      encoder_->colorspace = yuv_in ? shape.colorspace : AVCOL_SPC_UNSPECIFIED;
      encoder_->color_range = (yuv_in && FullRange(shape.range, shape.pix_fmt)) ||
                                      (!yuv_in && IsFullRangeFormat(encoder_->pix_fmt))
                                  ? AVCOL_RANGE_JPEG
                                  : AVCOL_RANGE_MPEG;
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
    stream_->avg_frame_rate = shape.avg_rate;
    stream_->r_frame_rate = shape.r_rate;
    if (shape.described) CopyDescription(shape.described, stream_);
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

  void Begin(const AVFormatContext* in, const std::map<std::string, std::string>& tags) {
    if (in) av_dict_copy(&format_->metadata, in->metadata, 0);
    av_dict_set(&format_->metadata, kFrameCountTag, nullptr, 0);  // a count of the input's is not this file's
    for (const auto& [key, value] : tags) av_dict_set(&format_->metadata, key.c_str(), value.c_str(), 0);
    AVDictionary* options = nullptr;
    // Tags of animefx's own are kept in mp4 and mov files too.
    if (!tags.empty() && format_->oformat->priv_class &&
        av_opt_find(const_cast<AVClass**>(&format_->oformat->priv_class), "movflags", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      av_dict_set(&options, "movflags", "use_metadata_tags", 0);
    // An mp4 or mov file keeps where its video starts (an edit list) in
    // its movie's time scale, a thousandth of a second unless told: that
    // of the video's own times keeps a segment's start exact.
    if (format_->oformat->priv_class &&
        av_opt_find(const_cast<AVClass**>(&format_->oformat->priv_class), "movie_timescale", nullptr, 0,
                    AV_OPT_SEARCH_FAKE_OBJ))
      for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && format_->streams[i]->time_base.den > 0) {
          // The muxer's own choice of the track's time scale.
          std::int64_t scale = format_->streams[i]->time_base.den;
          while (scale < 10000) scale *= 2;
          if (scale <= INT_MAX) av_dict_set_int(&options, "movie_timescale", scale, 0);
          break;
        }
    const int r = avformat_write_header(format_, &options);
    av_dict_free(&options);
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

  // A frame of the encoder's size and pixel format, for Convert.
  FramePointer NewFrame() const {
    FramePointer frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    frame->format = encoder_->pix_fmt;
    frame->width = encoder_->width;
    frame->height = encoder_->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
    return frame;
  }

  // A rendered picture into a frame of NewFrame's, in the encoder's pixel
  // format.
  void Convert(const imageops::Image& picture, AVFrame* frame) {
    int r = av_frame_make_writable(frame);
    if (r < 0) throw std::bad_alloc();
    SwsContext* context =
        conversion_.For(picture.Width(), picture.Height(), AV_PIX_FMT_BGRA, encoder_->pix_fmt, matrix_, full_range_);
    const uint8_t* planes[4] = {picture.Bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(picture.Stride()), 0, 0, 0};
    sws_scale(context, planes, strides, 0, picture.Height(), frame->data, frame->linesize);
  }

  // A frame Convert filled: one rendered picture at time `pts` (in the
  // input stream's time base) lasting `duration`. Convert and EncodeFrame
  // may run on two threads, one each.
  void EncodeFrame(AVFrame* frame, std::int64_t pts, std::int64_t duration) {
    frame->pts = pts;
    SetFrameDuration(frame, duration);
    durations_[pts] = duration;
    Send(frame);
  }

  // A packet ready for the file.
  void Put(AVPacket* packet) { Write(packet); }

  // Ends a file without an encoder of its own.
  void Close() {
    const int r = av_write_trailer(format_);
    if (r < 0) Fail("cannot write " + name_ + ": " + AvText(r));
    avio_flush(io_);
    if (io_->error < 0) Fail("cannot write " + name_ + ": " + AvText(io_->error));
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
  AVPacket* packet_ = nullptr;
  Conversion conversion_;
  int matrix_ = SWS_CS_ITU601;
  bool full_range_ = false;
  std::map<int, std::pair<int, AVRational>> copies_;  // input stream → output stream, input time base
  std::map<std::int64_t, std::int64_t> durations_;   // frames sent, by time stamp
};

}  // namespace

namespace {

// The frames of a clip in order: decoded by Next, made a picture by
// Picture (only the frames rendered are).
class Source {
 public:
  virtual ~Source() = default;
  virtual bool Next() = 0;
  // Makes frame `first` the one the next Next gives, when the source can
  // get there without decoding all before it; false leaves the source at
  // its start.
  virtual bool Seek(std::int64_t) { return false; }
  virtual void Picture(imageops::Image& picture) = 0;
  virtual std::int64_t Time() const = 0;
  virtual std::int64_t OwnDuration() const = 0;
  virtual std::int64_t LastDuration(std::int64_t time, std::int64_t own) const = 0;
  virtual std::int64_t Announced() const = 0;
  virtual Shape ShapeOf() const = 0;
  virtual const AVFormatContext* Container() const { return nullptr; }
};

class VideoSource final : public Source {
 public:
  VideoSource(VideoReader::State& state, std::int64_t announced, const VideoFrameIndex* index)
      : s_(state), announced_(announced), index_(index) {}
  bool Next() override { return s_.Next(); }
  bool Seek(std::int64_t first) override {
    if (s_.other) return false;  // the other streams are copied from their start
    if (!index_) {
      own_index_ = IndexVideoFrames(s_.path);
      index_ = &own_index_;
    }
    const Seeking result = SeekToFrame(s_, *index_, first);
    if (result == Seeking::kLost) Restart(s_);
    return result == Seeking::kAt;
  }
  void Picture(imageops::Image& picture) override { FrameToPicture(s_.frame, picture, s_.conversion); }
  std::int64_t Time() const override { return s_.frame->pts; }
  std::int64_t OwnDuration() const override { return FrameDuration(s_.frame); }
  std::int64_t LastDuration(std::int64_t time, std::int64_t own) const override { return s_.LastDuration(time, own); }
  std::int64_t Announced() const override { return announced_; }
  const AVFormatContext* Container() const override { return s_.format; }
  Shape ShapeOf() const override {
    const AVStream* in = s_.Stream();
    const AVCodecContext* d = s_.decoder;
    Shape shape;
    shape.width = d->width;
    shape.height = d->height;
    shape.sar = d->sample_aspect_ratio;
    shape.time_base = in->time_base;
    shape.rate = av_guess_frame_rate(s_.format, const_cast<AVStream*>(in), nullptr);
    shape.avg_rate = in->avg_frame_rate;
    shape.r_rate = in->r_frame_rate;
    shape.pix_fmt = d->pix_fmt;
    shape.colorspace = d->colorspace;
    shape.range = d->color_range;
    shape.primaries = d->color_primaries;
    shape.trc = d->color_trc;
    shape.described = in;
    return shape;
  }

 private:
  VideoReader::State& s_;
  std::int64_t announced_;
  const VideoFrameIndex* index_;
  VideoFrameIndex own_index_;
};

// Picture files, one frame each at a fixed rate.
class PictureSource final : public Source {
 public:
  PictureSource(const std::vector<FilePath>& files, AVRational rate) : files_(files), rate_(rate) {
    if (files_.empty()) Fail("no frames to render");
    first_ = ReadPicture(files_.front());
    width_ = first_.Width();
    height_ = first_.Height();
  }
  bool Next() override { return ++index_ < static_cast<std::int64_t>(files_.size()); }
  void Picture(imageops::Image& picture) override {
    if (index_ == 0 && !first_.IsNull()) {
      picture = std::move(first_);
      first_ = imageops::Image();
    } else {
      picture = ReadPicture(files_[static_cast<std::size_t>(index_)]);
    }
    if (picture.Width() != width_ || picture.Height() != height_)
      Fail(FrameSizeMismatch(files_[static_cast<std::size_t>(index_)], index_, picture.Width(), picture.Height(),
                             width_, height_));
  }
  std::int64_t Time() const override { return index_; }
  std::int64_t OwnDuration() const override { return 1; }
  std::int64_t LastDuration(std::int64_t, std::int64_t) const override { return 1; }
  std::int64_t Announced() const override { return static_cast<std::int64_t>(files_.size()); }
  Shape ShapeOf() const override {
    Shape shape;
    shape.width = width_;
    shape.height = height_;
    shape.time_base = av_inv_q(rate_);
    shape.rate = shape.avg_rate = shape.r_rate = rate_;
    shape.pix_fmt = AV_PIX_FMT_BGRA;
    return shape;
  }

 private:
  const std::vector<FilePath>& files_;
  AVRational rate_;
  std::int64_t index_ = -1;
  imageops::Image first_;
  int width_ = 0, height_ = 0;
};

// A decoded frame on its way to the render, with the packets of the copied
// streams read up to the next frame (they go into the file before it).
struct DecodedFrame {
  imageops::Image picture;
  std::int64_t number = 0, time = 0, duration = 0;
  std::vector<PacketPointer> others;
};

// Frames decoded ahead of the one being rendered, at most; and rendered
// frames waiting for the encoder.
constexpr int kFramesAhead = 3;
constexpr int kFramesBehind = 3;

// Runs the frames of `source` that `job.frames` selects through the render:
// decoded on a thread of `pipeline`'s ahead of the render, which runs on
// this thread, as does `hand_over(picture, frame)` for each rendered
// picture. `others`, when given, is where the source puts the copied
// streams' packets as it reads them. `written` tells the frames in the
// output so far (for the progress), `end` is called once no more frames
// come. Waits for every stage of `pipeline` to end (the caller's too) and
// throws the first failure of any. Returns the number of frames rendered.
std::int64_t RunFrames(const VideoJob& job, Source& source, Pipeline& pipeline, std::vector<PacketPointer>* others,
                       const std::function<void(const imageops::Image&, DecodedFrame&)>& hand_over,
                       const std::function<std::int64_t()>& written, const std::function<void()>& end) {
  const std::int64_t announced = source.Announced();
  const std::int64_t total =
      std::max<std::int64_t>(0, std::min(job.frames.end, announced > 0 ? announced : INT64_MAX) - job.frames.first);
  Pipeline::Channel<DecodedFrame> free(pipeline), decoded(pipeline);
  std::int64_t rendered = 0, reported = 0;
  try {
    for (int i = 0; i < kFramesAhead; ++i) free.Put(DecodedFrame{});
    pipeline.Start([&] {
      std::int64_t number = 0;
      if (job.frames.first > 0 && job.frames.first < job.frames.end && source.Seek(job.frames.first))
        number = job.frames.first;
      bool more = source.Next();
      for (; more && number < job.frames.first; ++number) more = source.Next();  // decoded, not rendered
      // Each frame lasts until the next one starts (a variable rate is kept
      // as it is); the last to the stream's end.
      DecodedFrame frame;
      while (more && number < job.frames.end) {
        if (!free.Take(frame)) return;  // stopped
        source.Picture(frame.picture);
        frame.number = number;
        frame.time = source.Time();
        const std::int64_t own = source.OwnDuration();
        more = source.Next();
        frame.duration = more ? source.Time() - frame.time : source.LastDuration(frame.time, own);
        frame.others.clear();
        if (others) frame.others.swap(*others);
        decoded.Put(std::move(frame));
        ++number;
      }
      if (job.frames.end != INT64_MAX && number < job.frames.end && job.frames.first < INT64_MAX)
        Fail("the clip has " + std::to_string(number) + " frames, fewer than the " + std::to_string(job.frames.end) +
             " that the frames asked for need");
      decoded.Close();
    });
    DecodedFrame frame;
    while (decoded.Take(frame)) {
      hand_over(job.render(frame.picture, frame.number), frame);
      free.Put(std::move(frame));
      ++rendered;
      const std::int64_t done = written ? written() : rendered;
      if (job.progress && done > reported) job.progress(reported = done, std::max(total, done));
    }
  } catch (...) {
    pipeline.Fail(std::current_exception());
  }
  end();
  pipeline.Finish();
  const std::int64_t done = written ? written() : rendered;
  if (job.progress && done > reported) job.progress(done, std::max(total, done));
  return rendered;
}

// Runs the frames through the render into `out`: the rendered pictures
// are turned into the encoder's pixel format on the render's thread and
// encoded on a thread of their own, with the packets of the copied streams
// in the order the source read them (each frame's go in before it).
std::int64_t EncodeFrames(const VideoJob& job, Source& source, Output& out, std::vector<PacketPointer>* others) {
  struct Encoding {
    AVFrame* frame = nullptr;
    std::int64_t time = 0, duration = 0;
    std::vector<PacketPointer> others;
  };
  std::vector<FramePointer> frames;
  for (int i = 0; i < kFramesBehind; ++i) frames.push_back(out.NewFrame());
  // Every stage has ended before RunFrames returns or throws; nothing here
  // is used by another thread after it.
  Pipeline pipeline;
  Pipeline::Channel<AVFrame*> free(pipeline);
  Pipeline::Channel<Encoding> encode(pipeline);
  for (const FramePointer& frame : frames) free.Put(frame.get());
  std::atomic<std::int64_t> encoded{0};
  // The effects' threads share the cores with the decoder and the encoder:
  // waiting, they sleep at once rather than keep a core busy.
  struct Sleepers {
    Sleepers() { imageops::SetSpinWhileWaiting(false); }
    ~Sleepers() { imageops::SetSpinWhileWaiting(true); }
  } const sleepers;
  pipeline.Start([&] {
    Encoding item;
    while (encode.Take(item)) {
      for (PacketPointer& packet : item.others) out.Copy(packet.get());
      item.others.clear();
      out.EncodeFrame(item.frame, item.time, item.duration);
      free.Put(item.frame);
      encoded.fetch_add(1, std::memory_order_relaxed);
    }
  });
  return RunFrames(
      job, source, pipeline, others,
      [&](const imageops::Image& picture, DecodedFrame& frame) {
        Encoding item;
        if (!free.Take(item.frame)) return;  // stopped
        out.Convert(picture, item.frame);
        item.time = frame.time;
        item.duration = frame.duration;
        item.others.swap(frame.others);
        encode.Put(std::move(item));
      },
      [&] { return encoded.load(std::memory_order_relaxed); }, [&] { encode.Close(); });
}

}  // namespace

std::int64_t CountVideoFrames(const FilePath& path) {
  VideoReader reader(path);
  VideoReader::State& s = reader.Inner();
  if (s.Stream()->nb_frames > 0) return s.Stream()->nb_frames;
  std::int64_t count = 0;
  int r;
  while ((r = av_read_frame(s.format, s.packet)) >= 0) {
    if (s.packet->stream_index == s.stream) ++count;
    av_packet_unref(s.packet);
  }
  if (r != AVERROR_EOF) Fail("cannot read " + s.name + " after frame " + std::to_string(count) + ": " + AvText(r));
  if (const std::string damage = TakeDamage(); !damage.empty())
    Fail("cannot read " + s.name + " after frame " + std::to_string(count) + ": " + damage);
  return count;
}

std::int64_t RenderVideo(const VideoJob& job) {
  const bool to_video = !job.output_pattern;
  if (to_video) {
    if (const std::string problem = VideoEncodingProblem(job.encoding, job.output); !problem.empty())
      Fail("cannot write " + job.output.Quoted() + ": " + problem);
  }
  std::unique_ptr<VideoReader> reader;
  std::unique_ptr<Source> source;
  if (job.input_frames.empty()) {
    reader = std::make_unique<VideoReader>(job.input);
    source = std::make_unique<VideoSource>(reader->Inner(), reader->AnnouncedFrames(), job.index);
  } else {
    source = std::make_unique<PictureSource>(job.input_frames, AVRational{job.frame_rate.num, job.frame_rate.den});
  }
  if (!to_video) {
    Pipeline pipeline;
    return RunFrames(
        job, *source, pipeline, nullptr,
        [&](const imageops::Image& picture, DecodedFrame& frame) {
          WritePicture(picture, PatternName(job.output, job.start_number + frame.number), job.picture_format);
        },
        nullptr, [] {});
  }
  std::int64_t written = 0;
  ReplaceFile(job.output, [&](QIODevice& device) -> std::string {
    Output out(device, job.output);
    out.AddVideo(job.encoding, job.output, source->ShapeOf());
    std::vector<PacketPointer> others;  // read by the decoding, not yet in the file
    if (job.copy_other_streams && reader) {
      VideoReader::State& in = reader->Inner();
      for (unsigned i = 0; i < in.format->nb_streams; ++i) {
        AVStream* st = in.format->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (static_cast<int>(i) != in.stream && (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE))
          out.AddCopy(st, static_cast<int>(i), in.name);
      }
      in.other = [&](AVPacket* packet) {
        PacketPointer kept(av_packet_alloc());
        if (!kept) throw std::bad_alloc();
        av_packet_move_ref(kept.get(), packet);
        others.push_back(std::move(kept));
      };
    }
    out.Begin(source->Container(), job.tags);
    written = EncodeFrames(job, *source, out, job.copy_other_streams && reader ? &others : nullptr);
    if (reader) reader->Inner().other = nullptr;
    out.Finish();
    return {};
  });
  return written;
}

namespace {

// A file opened to copy its packets.
struct Demuxed {
  std::string name;
  AVFormatContext* format = nullptr;
  AVPacket* packet = av_packet_alloc();
  int video = -1;
  ~Demuxed() {
    av_packet_free(&packet);
    avformat_close_input(&format);
  }
  // Opens the file; an empty string, or why it cannot be read.
  std::string Open(const FilePath& path) {
    name = path.Quoted();
    if (!packet) throw std::bad_alloc();
    format = avformat_alloc_context();
    if (!format) throw std::bad_alloc();
    format->error_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    int r = avformat_open_input(&format, path.CString(), nullptr, nullptr);
    if (r < 0) return AvText(r);
    r = avformat_find_stream_info(format, nullptr);
    if (r < 0) return AvText(r);
    video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    TakeDamage();
    if (video < 0) return "it has no video stream";
    return {};
  }
  // The next packet, false at the end. Throws PictureError when the file
  // is damaged.
  bool Read() {
    const int r = av_read_frame(format, packet);
    if (r == AVERROR_EOF) return false;
    if (r < 0) Fail("cannot read " + name + ": " + AvText(r));
    if (const std::string damage = TakeDamage(); !damage.empty()) Fail("cannot read " + name + ": " + damage);
    return true;
  }
};

}  // namespace

std::int64_t JoinVideo(const std::vector<FilePath>& segments, const FilePath& output, const FilePath& audio_from) {
  KeepFfmpegLog();
  if (segments.empty()) Fail("no segments to join");
  // Every segment whole: readable, its video as the first's, as many
  // frames as it was written with.
  std::vector<std::string> problems;
  std::int64_t frames = 0;
  struct FreeParameters {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
  };
  std::unique_ptr<AVCodecParameters, FreeParameters> first;
  std::string first_name;
  std::map<QByteArray, std::pair<std::int64_t, std::int64_t>> lasts;  // each segment's last frame: time, duration
  for (const FilePath& path : segments) {
    auto segment = std::make_unique<Demuxed>();
    if (const std::string why = segment->Open(path); !why.empty()) {
      problems.push_back(path.Quoted() + " cannot be read (" + why + ")");
      continue;
    }
    const AVDictionaryEntry* tag = av_dict_get(segment->format->metadata, kFrameCountTag, nullptr, 0);
    bool number = tag && tag->value[0] != '\0';
    for (const char* c = tag ? tag->value : ""; number && *c; ++c) number = *c >= '0' && *c <= '9';
    if (!number) {
      problems.push_back(path.Quoted() + " has no frame count of a segment");
      continue;
    }
    const std::int64_t expected = std::strtoll(tag->value, nullptr, 10);
    std::int64_t count = 0, latest = AV_NOPTS_VALUE;
    try {
      while (segment->Read()) {
        if (segment->packet->stream_index == segment->video) {
          ++count;
          if (segment->packet->pts != AV_NOPTS_VALUE && (latest == AV_NOPTS_VALUE || segment->packet->pts > latest))
            latest = segment->packet->pts;
        }
        av_packet_unref(segment->packet);
      }
    } catch (const PictureError& e) {
      problems.push_back(path.Quoted() + " cannot be read to its end (" + e.what() + ")");
      continue;
    }
    if (count != expected) {
      problems.push_back(path.Quoted() + " has " + std::to_string(count) + " frames, not the " +
                         std::to_string(expected) + " it was written with");
      continue;
    }
    const AVCodecParameters* par = segment->format->streams[segment->video]->codecpar;
    if (!first) {
      first.reset(avcodec_parameters_alloc());
      if (!first || avcodec_parameters_copy(first.get(), par) < 0) throw std::bad_alloc();
      first_name = segment->name;
    } else if (par->codec_id != first->codec_id || par->width != first->width || par->height != first->height ||
               par->format != first->format) {
      problems.push_back(path.Quoted() + " holds other video than " + first_name + " (" +
                         avcodec_get_name(par->codec_id) + ", " + std::to_string(par->width) + " x " +
                         std::to_string(par->height) + ")");
      continue;
    }
    frames += count;
    // The last frame lasts to the segment's end (a container that keeps no
    // frame's duration, as Matroska, keeps its end). Matroska and mp4 both
    // keep the time their presentation ends, counted from 0 (an mp4
    // stream's own duration counts decoding times).
    const AVStream* st = segment->format->streams[segment->video];
    std::int64_t end = AV_NOPTS_VALUE;
    if (segment->format->duration > 0)
      end = av_rescale_q(segment->format->duration, AV_TIME_BASE_Q, st->time_base);
    else if (st->duration > 0 && st->duration != AV_NOPTS_VALUE && st->start_time != AV_NOPTS_VALUE)
      end = st->start_time + st->duration;
    lasts[path.Bytes()] = {latest, end != AV_NOPTS_VALUE && latest != AV_NOPTS_VALUE && end > latest ? end - latest : 0};
  }
  if (!problems.empty()) {
    std::string message = "not joining into " + output.Quoted() + ": ";
    for (std::size_t i = 0; i < problems.size(); ++i) message += (i ? "; " : "") + problems[i];
    Fail(message);
  }
  std::unique_ptr<Demuxed> audio;
  if (!audio_from.IsEmpty()) {
    audio = std::make_unique<Demuxed>();
    if (const std::string why = audio->Open(audio_from); !why.empty() && audio->format == nullptr)
      Fail("cannot read " + audio_from.Quoted() + ": " + why);
    else if (!why.empty() && why != "it has no video stream")
      Fail("cannot read " + audio_from.Quoted() + ": " + why);
  }

  ReplaceFile(output, [&](QIODevice& device) -> std::string {
    Output out(device, output);
    AVFormatContext* o = out.Format();
    Demuxed head;
    if (const std::string why = head.Open(segments.front()); !why.empty())
      Fail("cannot read " + segments.front().Quoted() + ": " + why);
    const AVStream* in_video = head.format->streams[head.video];
    AVStream* video = avformat_new_stream(o, nullptr);
    if (!video) throw std::bad_alloc();
    int r = avcodec_parameters_copy(video->codecpar, in_video->codecpar);
    if (r < 0) Fail("cannot write " + output.Quoted() + ": " + AvText(r));
    video->codecpar->codec_tag = 0;
    video->time_base = in_video->time_base;
    video->avg_frame_rate = in_video->avg_frame_rate;
    video->r_frame_rate = in_video->r_frame_rate;
    av_dict_copy(&video->metadata, in_video->metadata, 0);
    if (audio) {
      for (unsigned i = 0; i < audio->format->nb_streams; ++i) {
        AVStream* st = audio->format->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE)
          out.AddCopy(st, static_cast<int>(i), audio->name);
      }
    }
    std::map<std::string, std::string> tags;
    tags[kFrameCountTag] = std::to_string(frames);
    out.Begin(nullptr, tags);

    // Video and audio are written in the order of their times, so that
    // neither waits in memory for the other.
    bool audio_ready = false, audio_done = !audio;
    auto next_audio = [&] {
      while (!audio_done && !audio_ready) {
        if (!audio->Read()) {
          audio_done = true;
          break;
        }
        const AVMediaType type = audio->format->streams[audio->packet->stream_index]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE)
          audio_ready = true;
        else
          av_packet_unref(audio->packet);
      }
    };
    auto audio_time = [&] {
      const AVStream* st = audio->format->streams[audio->packet->stream_index];
      const std::int64_t t = audio->packet->dts != AV_NOPTS_VALUE ? audio->packet->dts : audio->packet->pts;
      return t == AV_NOPTS_VALUE ? std::int64_t{0} : av_rescale_q(t, st->time_base, AV_TIME_BASE_Q);
    };
    const AVRational base = video->time_base;
    std::int64_t end = AV_NOPTS_VALUE;         // where the video written so far ends, in `base`
    std::int64_t last_start = AV_NOPTS_VALUE;  // the latest frame's start
    std::int64_t last_dts = AV_NOPTS_VALUE;    // the decoding time of the packet written last
    for (const FilePath& path : segments) {
      auto segment = std::make_unique<Demuxed>();
      if (const std::string why = segment->Open(path); !why.empty()) Fail("cannot read " + path.Quoted() + ": " + why);
      AVStream* st = segment->format->streams[segment->video];
      const std::int64_t start =
          st->start_time != AV_NOPTS_VALUE ? av_rescale_q(st->start_time, st->time_base, base) : 0;
      // A segment that starts after the last frame before it keeps its
      // times (the segments of one clip's shards); one that starts earlier
      // (a segment of its own, from 0) follows on where the last ended.
      const std::int64_t offset =
          last_start == AV_NOPTS_VALUE || start > last_start ? 0 : std::max<std::int64_t>(0, end - start);
      auto put = [&](AVPacket* p) {
        const std::int64_t packet_start = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (last_start == AV_NOPTS_VALUE || packet_start > last_start) last_start = packet_start;
        if (end == AV_NOPTS_VALUE || packet_start + p->duration > end) end = packet_start + p->duration;
        const std::int64_t time = av_rescale_q(p->dts != AV_NOPTS_VALUE ? p->dts : p->pts, base, AV_TIME_BASE_Q);
        for (next_audio(); audio_ready && audio_time() <= time; next_audio()) {
          out.Copy(audio->packet);
          av_packet_unref(audio->packet);
          audio_ready = false;
        }
        p->stream_index = video->index;
        p->pos = -1;
        if (p->dts != AV_NOPTS_VALUE) last_dts = p->dts;
        out.Put(p);
      };
      // Decoding times must rise from packet to packet. Matroska keeps
      // presentation times alone; its reader works the decoding times out
      // from them, and leaves them out for the first packets of a stream
      // that reorders frames. And a segment encoded on its own starts
      // decoding before its first frame shows, which can be before the
      // segment before it ends decoding. Such packets wait for the next
      // packet with a later decoding time and get times spread evenly
      // between the packet written before them and that one, no later
      // than they show.
      struct FreePacket {
        void operator()(AVPacket* p) const { av_packet_free(&p); }
      };
      std::vector<std::unique_ptr<AVPacket, FreePacket>> waiting;
      auto settle = [&](std::int64_t bound) {
        for (const auto& w : waiting) bound = std::min(bound, w->pts + 1);
        const auto m = static_cast<std::int64_t>(waiting.size());
        const std::int64_t low =
            last_dts != AV_NOPTS_VALUE ? last_dts : bound - (m + 1) * std::max<std::int64_t>(1, waiting.front()->duration);
        for (std::int64_t k = 0; k < m; ++k) {
          AVPacket* w = waiting[static_cast<std::size_t>(k)].get();
          w->dts = low + (bound - low) * (k + 1) / (m + 1);
          put(w);
        }
        waiting.clear();
      };
      while (segment->Read()) {
        AVPacket* p = segment->packet;
        if (p->stream_index != segment->video) {
          av_packet_unref(p);
          continue;
        }
        if (const auto& [time, lasts_for] = lasts[path.Bytes()]; p->pts == time && lasts_for > 0) p->duration = lasts_for;
        av_packet_rescale_ts(p, st->time_base, base);
        if (p->pts != AV_NOPTS_VALUE) p->pts += offset;
        if (p->dts != AV_NOPTS_VALUE) p->dts += offset;
        if (p->pts != AV_NOPTS_VALUE && (p->dts == AV_NOPTS_VALUE || (last_dts != AV_NOPTS_VALUE && p->dts <= last_dts))) {
          waiting.emplace_back(av_packet_clone(p));
          av_packet_unref(p);
          if (!waiting.back()) throw std::bad_alloc();
          continue;
        }
        if (!waiting.empty()) settle(p->dts);
        put(p);
      }
      if (!waiting.empty()) settle(INT64_MAX);
    }
    for (next_audio(); audio_ready; next_audio()) {
      out.Copy(audio->packet);
      av_packet_unref(audio->packet);
      audio_ready = false;
    }
    out.Close();
    return {};
  });
  return frames;
}

}  // namespace document
