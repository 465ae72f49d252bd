// `animefx render` of clips: small clips made here with libavcodec (FFV1,
// lossless, so every pixel can be compared), rendered through the command
// and read back with FFmpeg's libraries.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/join_command.h"
#include "cli/render_command.h"
#include "document/effect_settings.h"
#include "document/look_sweep.h"
#include "document/preset.h"
#include "document/picture_io.h"
#include "document/video_files.h"
#include "tests/oracle/render_oracle.h"
#include "tests/test_support.h"

namespace {

using document::EffectSettings;
using imageops::Image;
using testing_support::Difference;

// --- Clips made for the tests -----------------------------------------------

struct ClipRecipe {
  AVPixelFormat pix_fmt = AV_PIX_FMT_YUV444P;
  AVColorSpace colorspace = AVCOL_SPC_BT709;
  AVColorRange range = AVCOL_RANGE_MPEG;
  int width = 64, height = 36, frames = 48;
  bool audio = true;
  bool variable_rate = false;  // irregular gaps between frames
  // Every frame one colour (Y, U, V or B, G, R), else a moving pattern.
  int flat[3] = {-1, -1, -1};
  // The encoder: FFV1 (lossless; a frame that is no key frame goes on from
  // the coder's state of the frame before), or libx264 (inter frames and
  // B-frames, so frames are decoded in another order than shown).
  const char* codec = "ffv1";
  int gop = 8;  // frames from one key frame to the next
  bool checksums = true;  // Matroska's checksum of each cluster
};

void Check(int r, const char* what) {
  if (r < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(r, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

// The time of frame i in milliseconds.
std::int64_t FrameTime(const ClipRecipe& recipe, int i) {
  if (!recipe.variable_rate) return i;  // time base 1/24
  static const int gaps[] = {40, 41, 42, 80, 17, 33};
  std::int64_t t = 0;
  for (int k = 0; k < i; ++k) t += gaps[k % 6];
  return t;
}

void FillFrame(AVFrame* frame, const ClipRecipe& recipe, int i) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(recipe.pix_fmt);
  if (d->flags & AV_PIX_FMT_FLAG_RGB) {
    for (int y = 0; y < recipe.height; ++y) {
      std::uint8_t* p = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < recipe.width; ++x, p += 4) {
        p[0] = static_cast<std::uint8_t>(recipe.flat[0] >= 0 ? recipe.flat[0] : (x * 4 + i * 5) & 255);
        p[1] = static_cast<std::uint8_t>(recipe.flat[1] >= 0 ? recipe.flat[1] : (y * 7 + x + i * 3) & 255);
        p[2] = static_cast<std::uint8_t>(recipe.flat[2] >= 0 ? recipe.flat[2] : ((x ^ y) * 5 + i * 11) & 255);
        p[3] = 0;
      }
    }
    return;
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? recipe.width : AV_CEIL_RSHIFT(recipe.width, d->log2_chroma_w);
    const int h = plane == 0 ? recipe.height : AV_CEIL_RSHIFT(recipe.height, d->log2_chroma_h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int value = recipe.flat[plane] >= 0 ? recipe.flat[plane]
                          : plane == 0         ? 16 + (x * 3 + y * 5 + i * 7) % 220
                                               : 16 + (x * (plane + 1) + y * 2 + i * 13 * plane) % 225;
        frame->data[plane][y * frame->linesize[plane] + x] = static_cast<std::uint8_t>(value);
      }
  }
}

// A clip (Matroska, or the container the name's extension says): FFV1 or
// H.264 video and, with recipe.audio, a mono 16-bit PCM sine.
void MakeClip(const std::string& path, const ClipRecipe& recipe) {
  AVFormatContext* format = nullptr;
  const bool mkv = path.size() > 4 && path.compare(path.size() - 4, 4, ".mkv") == 0;
  Check(avformat_alloc_output_context2(&format, nullptr, mkv ? "matroska" : nullptr, path.c_str()), "muxer");
  const AVCodec* codec = avcodec_find_encoder_by_name(recipe.codec);
  if (!codec) throw std::runtime_error(std::string("no encoder ") + recipe.codec);
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->width = recipe.width;
  encoder->height = recipe.height;
  encoder->pix_fmt = recipe.pix_fmt;
  encoder->time_base = recipe.variable_rate ? AVRational{1, 1000} : AVRational{1, 24};
  encoder->framerate = {24, 1};
  encoder->colorspace = recipe.colorspace;
  encoder->color_range = recipe.range;
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  encoder->gop_size = recipe.gop;
  AVDictionary* options = nullptr;
  if (codec->id == AV_CODEC_ID_FFV1) {
    encoder->level = 3;  // slices with checksums
  } else {
    encoder->max_b_frames = 2;
    av_dict_set(&options, "x264-params", "scenecut=0:open-gop=0", 0);  // key frames exactly every gop frames
  }
  Check(avcodec_open2(encoder, codec, &options), recipe.codec);
  av_dict_free(&options);
  AVStream* video = avformat_new_stream(format, nullptr);
  Check(avcodec_parameters_from_context(video->codecpar, encoder), "parameters");
  video->time_base = encoder->time_base;
  AVStream* audio = nullptr;
  constexpr int kRate = 48000, kSamples = 1024;
  if (recipe.audio) {
    audio = avformat_new_stream(format, nullptr);
    audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    audio->codecpar->sample_rate = kRate;
    audio->codecpar->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    audio->codecpar->bits_per_coded_sample = 16;
    audio->codecpar->block_align = 2;
    audio->time_base = {1, kRate};
  }
  Check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
  AVDictionary* muxing = nullptr;
  if (mkv && !recipe.checksums) av_dict_set(&muxing, "write_crc32", "0", 0);
  Check(avformat_write_header(format, &muxing), "header");
  av_dict_free(&muxing);

  AVFrame* frame = av_frame_alloc();
  frame->format = recipe.pix_fmt;
  frame->width = recipe.width;
  frame->height = recipe.height;
  Check(av_frame_get_buffer(frame, 0), "frame");
  AVPacket* packet = av_packet_alloc();
  std::map<std::int64_t, std::int64_t> durations;  // by time
  auto drain = [&] {
    while (avcodec_receive_packet(encoder, packet) == 0) {
      packet->duration = durations[packet->pts];
      av_packet_rescale_ts(packet, encoder->time_base, video->time_base);
      packet->stream_index = video->index;
      Check(av_interleaved_write_frame(format, packet), "write");
    }
  };
  const std::int64_t end_ms = recipe.variable_rate ? FrameTime(recipe, recipe.frames) : recipe.frames * 1000 / 24;
  const int audio_packets = recipe.audio ? static_cast<int>(end_ms * kRate / 1000 / kSamples) : 0;
  int next_audio = 0;
  for (int i = 0; i < recipe.frames; ++i) {
    Check(av_frame_make_writable(frame), "writable");
    FillFrame(frame, recipe, i);
    frame->pts = FrameTime(recipe, i);
    frame->pkt_duration = FrameTime(recipe, i + 1) - frame->pts;
    durations[frame->pts] = frame->pkt_duration;
    frame->colorspace = recipe.colorspace;
    frame->color_range = recipe.range;
    Check(avcodec_send_frame(encoder, frame), "encode");
    drain();
    // The audio up to this frame's time.
    const double seconds = recipe.variable_rate ? frame->pts / 1000.0 : frame->pts / 24.0;
    for (; next_audio < audio_packets && next_audio * kSamples <= seconds * kRate; ++next_audio) {
      AVPacket* a = av_packet_alloc();
      Check(av_new_packet(a, kSamples * 2), "audio");
      for (int s = 0; s < kSamples; ++s) {
        const auto v = static_cast<std::int16_t>(
            std::lround(12000 * std::sin(2 * M_PI * 440 * (next_audio * kSamples + s) / kRate)));
        a->data[2 * s] = static_cast<std::uint8_t>(v & 0xFF);
        a->data[2 * s + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
      }
      a->pts = a->dts = static_cast<std::int64_t>(next_audio) * kSamples;
      a->duration = kSamples;
      a->stream_index = audio->index;
      av_packet_rescale_ts(a, AVRational{1, kRate}, audio->time_base);
      Check(av_interleaved_write_frame(format, a), "write audio");
      av_packet_free(&a);
    }
  }
  Check(avcodec_send_frame(encoder, nullptr), "flush");
  drain();
  Check(av_write_trailer(format), "trailer");
  avio_closep(&format->pb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  avformat_free_context(format);
}

// --- Reading clips back --------------------------------------------------------

struct Decoded {
  std::vector<Image> frames;
  std::vector<std::int64_t> microseconds;  // each frame's time
};

Decoded DecodeAll(const QString& path) {
  Decoded d;
  document::VideoReader reader(document::FilePath::FromText(path));
  Image frame;
  while (reader.Read(frame)) {
    const document::TimeStamp t = reader.Time();
    d.microseconds.push_back(av_rescale_q(t.value, AVRational{t.num, t.den}, AVRational{1, 1000000}));
    d.frames.push_back(frame);
  }
  return d;
}

// The audio packets of a file: their bytes and times in microseconds.
struct Packets {
  std::vector<std::string> data;
  std::vector<std::int64_t> times;
  std::int64_t duration = 0;  // the file's, in microseconds
  int video_streams = 0, audio_streams = 0;
  std::string video_codec;
};

Packets ReadPackets(const QString& path) {
  Packets p;
  AVFormatContext* format = nullptr;
  Check(avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr), "open");
  Check(avformat_find_stream_info(format, nullptr), "info");
  p.duration = format->duration;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++p.video_streams;
      p.video_codec = avcodec_get_name(par->codec_id);
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) ++p.audio_streams;
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVStream* st = format->streams[packet->stream_index];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      p.data.emplace_back(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
      p.times.push_back(av_rescale_q(packet->pts, st->time_base, AVRational{1, 1000000}));
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return p;
}

// --- The command -------------------------------------------------------------

class VideoRender : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }

  int Run(const QStringList& args) {
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::tmpfile();
    const int status = cli::RunRender(args, out, err, false);
    err_.clear();
    std::rewind(err);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) err_.append(buffer, n);
    std::fclose(err);
    std::fclose(out);
    return status;
  }

  QStringList Files() const {
    QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    files.sort();
    return files;
  }

  QTemporaryDir dir_;
  std::string err_;
};

EffectSettings Glow() {
  EffectSettings s;
  s.glow.on = true;
  s.glow.low = 120;
  s.light.on = true;
  return s;
}

// Every output frame is the still render of the decoded input frame, at the
// input frame's time; the audio packets are the input's, byte for byte.
TEST_F(VideoRender, EachFrameIsTheStillRenderAndTimesAndAudioAreKept) {
  struct Case {
    const char* name;
    ClipRecipe recipe;
  };
  ClipRecipe rgb;
  rgb.pix_fmt = AV_PIX_FMT_BGR0;
  rgb.colorspace = AVCOL_SPC_RGB;
  rgb.range = AVCOL_RANGE_JPEG;
  ClipRecipe variable;
  variable.variable_rate = true;
  variable.colorspace = AVCOL_SPC_BT470BG;
  variable.range = AVCOL_RANGE_JPEG;
  const Case cases[] = {{"yuv444p BT.709", ClipRecipe{}}, {"bgr0", rgb}, {"variable rate", variable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeClip(Path("in.mkv").toStdString(), c.recipe);
    ASSERT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("out.mkv"), QStringLiteral("--glow-low=120"),
                   QStringLiteral("--light"), QStringLiteral("--video-codec=ffv1"), QStringLiteral("--pix-fmt=bgr0")}),
              0)
        << err_;
    // Not on a terminal: the progress is a plain line at the end.
    EXPECT_TRUE(std::regex_match(err_, std::regex("animefx render: frame 48/48, [0-9]+\\.[0-9] frames/s\n"))) << err_;
    const Decoded in = DecodeAll(Path("in.mkv")), out = DecodeAll(Path("out.mkv"));
    ASSERT_EQ(in.frames.size(), static_cast<std::size_t>(c.recipe.frames));
    ASSERT_EQ(out.frames.size(), in.frames.size());
    EXPECT_EQ(out.microseconds, in.microseconds);
    for (std::size_t i = 0; i < in.frames.size(); ++i)
      ASSERT_EQ(Difference(out.frames[i], oracle::Render(in.frames[i], Glow())), "") << "frame " << i;
    const Packets in_packets = ReadPackets(Path("in.mkv")), out_packets = ReadPackets(Path("out.mkv"));
    EXPECT_EQ(out_packets.duration, in_packets.duration);
    EXPECT_EQ(out_packets.video_streams, 1);
    EXPECT_EQ(out_packets.audio_streams, 1);
    EXPECT_GT(in_packets.data.size(), 10u);
    EXPECT_EQ(out_packets.data, in_packets.data);
    EXPECT_EQ(out_packets.times, in_packets.times);
    EXPECT_EQ(Files(), (QStringList{"in.mkv", "out.mkv"}));
  }
}

// YUV becomes RGB by the stream's own matrix and range: one colour read
// under BT.601 and BT.709, limited and full range, gives the colour each
// standard's equations give.
TEST_F(VideoRender, FramesAreReadWithTheStreamsOwnMatrixAndRange) {
  struct Case {
    AVColorSpace space;
    AVColorRange range;
    double kr, kb;
  };
  const Case cases[] = {{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0.2126, 0.0722},
                        {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 0.2126, 0.0722},
                        {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 0.299, 0.114},
                        {AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, 0.299, 0.114}};
  for (const Case& c : cases) {
    ClipRecipe recipe;
    recipe.colorspace = c.space;
    recipe.range = c.range;
    recipe.frames = 2;
    recipe.audio = false;
    recipe.flat[0] = 120;
    recipe.flat[1] = 90;
    recipe.flat[2] = 180;
    MakeClip(Path("flat.mkv").toStdString(), recipe);
    const Decoded d = DecodeAll(Path("flat.mkv"));
    ASSERT_EQ(d.frames.size(), 2u);
    const bool full = c.range == AVCOL_RANGE_JPEG;
    const double y = full ? 120 / 255.0 : (120 - 16) / 219.0;
    const double cb = full ? (90 - 128) / 255.0 : (90 - 128) / 224.0;
    const double cr = full ? (180 - 128) / 255.0 : (180 - 128) / 224.0;
    const double kg = 1 - c.kr - c.kb;
    const double r = y + 2 * (1 - c.kr) * cr;
    const double b = y + 2 * (1 - c.kb) * cb;
    const double g = (y - c.kr * r - c.kb * b) / kg;
    const std::uint32_t pixel = d.frames[0].Pixel(10, 10);
    const int expected[3] = {static_cast<int>(std::lround(std::clamp(r, 0.0, 1.0) * 255)),
                             static_cast<int>(std::lround(std::clamp(g, 0.0, 1.0) * 255)),
                             static_cast<int>(std::lround(std::clamp(b, 0.0, 1.0) * 255))};
    const int got[3] = {static_cast<int>((pixel >> 16) & 255), static_cast<int>((pixel >> 8) & 255),
                        static_cast<int>(pixel & 255)};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], expected[k], 1) << "channel " << k << " of space " << c.space << " range " << c.range;
    EXPECT_EQ(pixel >> 24, 0xFFu);
  }
}

TEST_F(VideoRender, EncodingChoicesThatCannotWorkAreUsageErrorsNamingWhatIsThere) {
  MakeClip(Path("in.mkv").toStdString(), ClipRecipe{});
  EXPECT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("out.mkv"), QStringLiteral("--video-codec=nosuchcodec")}),
            2);
  EXPECT_EQ(err_.rfind("animefx render: --video-codec: 'nosuchcodec' is not a video encoder this FFmpeg has (it has ",
                       0),
            0u)
      << err_;
  EXPECT_NE(err_.find("ffv1, "), std::string::npos) << err_;
  // An audio encoder is no video encoder.
  EXPECT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("out.mkv"), QStringLiteral("--video-codec=flac")}), 2);
  EXPECT_NE(err_.find("'flac' is not a video encoder"), std::string::npos) << err_;
  EXPECT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("out.mkv"), QStringLiteral("--video-codec=ffv1"),
                 QStringLiteral("--pix-fmt=nv12x")}),
            2);
  EXPECT_NE(err_.find("--pix-fmt: 'nv12x' is not a pixel format FFmpeg knows"), std::string::npos) << err_;
  EXPECT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("out.mkv"), QStringLiteral("--video-codec=ffv1"),
                 QStringLiteral("--crf=20")}),
            2);
  EXPECT_NE(err_.find("--crf: the encoder ffv1 has no constant-quality level"), std::string::npos) << err_;
  EXPECT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("out.mkv"), QStringLiteral("--video-bitrate=fast")}), 2);
  EXPECT_NE(err_.find("--video-bitrate takes bits a second"), std::string::npos) << err_;
  EXPECT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("out.png")}), 2);
  EXPECT_NE(err_.find("the frames of a video go into a video file"), std::string::npos) << err_;
  EXPECT_EQ(Files(), QStringList{"in.mkv"});
}

// Damage stops the render at the frame it hits, with FFmpeg's reason; an
// existing file of the output's name keeps its content, and no temporary
// file stays.
TEST_F(VideoRender, ADamagedClipStopsNamingTheFrameAndLeavesNothingBehind) {
  MakeClip(Path("in.mkv").toStdString(), ClipRecipe{});
  // One byte changed in the middle of frame 20.
  std::int64_t at = -1;
  {
    AVFormatContext* format = nullptr;
    Check(avformat_open_input(&format, Path("in.mkv").toUtf8().constData(), nullptr, nullptr), "open");
    AVPacket* packet = av_packet_alloc();
    for (int video = 0; at < 0 && av_read_frame(format, packet) >= 0; av_packet_unref(packet))
      if (format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && video++ == 20)
        at = packet->pos + packet->size / 2;
    av_packet_free(&packet);
    avformat_close_input(&format);
  }
  ASSERT_GT(at, 0);
  QFile file(Path("in.mkv"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  bytes[static_cast<qsizetype>(at)] = static_cast<char>(bytes.at(static_cast<qsizetype>(at)) ^ 0x5A);
  file.seek(0);
  file.write(bytes);
  file.close();
  QFile existing(Path("out.mkv"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("precious");
  existing.close();

  EXPECT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("out.mkv"), QStringLiteral("--glow"),
                 QStringLiteral("--video-codec=ffv1")}),
            1);
  // The decoder finds the frame's checksum wrong, or the container its
  // cluster's: either way the render stops at frame 20 or before.
  std::smatch m;
  const std::string name = "'" + Path("in.mkv").toStdString() + "'";
  ASSERT_TRUE(std::regex_match(err_, m,
                               std::regex("animefx render: cannot (decode frame ([0-9]+) of|read) " +
                                          std::regex_replace(name, std::regex("[.^$|()\\[\\]{}*+?\\\\/]"), "\\$&") +
                                          "( after frame ([0-9]+))?: [A-Za-z].*\n")))
      << err_;
  EXPECT_LE(std::stoi(m[2].matched ? m[2].str() : m[4].str()), 20) << err_;
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), QByteArray("precious"));
  EXPECT_EQ(Files(), (QStringList{"in.mkv", "out.mkv"}));

  // A file that is no video at all.
  QFile notes(Path("notes.mp4"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a video");
  notes.close();
  EXPECT_EQ(Run({Path("notes.mp4"), QStringLiteral("-o"), Path("new.mkv"), QStringLiteral("--video-codec=ffv1")}), 1);
  EXPECT_EQ(err_.rfind("animefx render: cannot read '" + Path("notes.mp4").toStdString() + "': ", 0), 0u) << err_;
  EXPECT_FALSE(QFile::exists(Path("new.mkv")));
}

// A write that fails while frames are still being decoded and rendered
// (a file size limit, as a full disk) stops every stage: the command ends
// with the reason, the file of the output's name keeps its content and no
// temporary file stays.
TEST_F(VideoRender, AFailedWriteStopsTheRenderAndLeavesNothingBehind) {
  ClipRecipe recipe;
  recipe.width = 320;
  recipe.height = 180;
  MakeClip(Path("in.mkv").toStdString(), recipe);
  QFile existing(Path("out.mkv"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("precious");
  existing.close();
  // Far less than the frames take, far more than the container's header:
  // the write fails part way through the frames.
  const qint64 input_size = QFileInfo(Path("in.mkv")).size();
  ASSERT_GT(input_size, 1000000);
  rlimit previous;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = previous;
  limit.rlim_cur = static_cast<rlim_t>(input_size / 4);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int status = Run({Path("in.mkv"), QStringLiteral("-o"), Path("out.mkv"), QStringLiteral("--glow"),
                          QStringLiteral("--video-codec=ffv1"), QStringLiteral("--pix-fmt=bgr0")});
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err_, "animefx render: cannot write '" + Path("out.mkv").toStdString() + "': File too large\n");
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), QByteArray("precious"));
  EXPECT_EQ(Files(), (QStringList{"in.mkv", "out.mkv"}));
}

// A range is decoded from the last key frame at or before its first frame:
// damage in a frame before that key frame is never met, while a range
// whose key frame comes before the damage stops at it, naming the frame.
// Damage met between the key frame and the range's first frame makes the
// render start again from frame 0, which then stops at the first damage.
// (Matroska's own checksums are left out, so that only decoding finds the
// damage.)
TEST_F(VideoRender, ARangeIsDecodedFromTheKeyFrameBeforeIt) {
  ClipRecipe recipe;
  recipe.frames = 24;
  recipe.audio = false;
  recipe.checksums = false;
  MakeClip(Path("in.mkv").toStdString(), recipe);
  const QStringList look{Path("in.mkv"), QStringLiteral("--glow-low=120"), QStringLiteral("--light"),
                         QStringLiteral("--video-codec=ffv1"), QStringLiteral("--pix-fmt=bgr0")};
  ASSERT_EQ(Run(look + QStringList{QStringLiteral("-o"), Path("whole.mkv")}), 0) << err_;
  const Decoded whole = DecodeAll(Path("whole.mkv"));
  // One byte changed in the middle of frames 3 and 10; key frames are 0, 8
  // and 16.
  std::vector<std::int64_t> at;
  {
    AVFormatContext* format = nullptr;
    Check(avformat_open_input(&format, Path("in.mkv").toUtf8().constData(), nullptr, nullptr), "open");
    AVPacket* packet = av_packet_alloc();
    for (int video = 0; av_read_frame(format, packet) >= 0; ++video) {
      if (video == 3 || video == 10) at.push_back(packet->pos + packet->size / 2);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
  }
  ASSERT_EQ(at.size(), 2u);
  QFile file(Path("in.mkv"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  for (const std::int64_t offset : at) {
    ASSERT_TRUE(file.seek(offset));
    char byte = 0;
    ASSERT_TRUE(file.getChar(&byte));
    ASSERT_TRUE(file.seek(offset));
    ASSERT_TRUE(file.putChar(static_cast<char>(byte ^ 0x5A)));
  }
  file.close();

  struct Case {
    const char* frames;
    int first, last;  // the frames rendered, or
    int damaged;      // the damaged frame the render stops at
  };
  const Case cases[] = {{"8-8", 8, 8, -1},   {"17-19", 17, 19, -1}, {"16-17", 16, 17, -1}, {"20-", 20, 23, -1},
                        {"9-12", -1, -1, 10}, {"11-12", -1, -1, 3}, {"5-9", -1, -1, 3},   {"2-2", -1, -1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    QFile::remove(Path("part.mkv"));
    const int status =
        Run(look + QStringList{QStringLiteral("-o"), Path("part.mkv"), QStringLiteral("--frames=%1").arg(c.frames)});
    if (c.damaged >= 0) {
      EXPECT_EQ(status, 1);
      EXPECT_NE(err_.find("cannot decode frame " + std::to_string(c.damaged) + " of"), std::string::npos) << err_;
      EXPECT_FALSE(QFile::exists(Path("part.mkv")));
      continue;
    }
    ASSERT_EQ(status, 0) << err_;
    const Decoded part = DecodeAll(Path("part.mkv"));
    ASSERT_EQ(part.frames.size(), static_cast<std::size_t>(c.last - c.first + 1));
    for (int i = c.first; i <= c.last; ++i) {
      EXPECT_EQ(part.microseconds[static_cast<std::size_t>(i - c.first)], whole.microseconds[static_cast<std::size_t>(i)]);
      EXPECT_EQ(Difference(part.frames[static_cast<std::size_t>(i - c.first)], whole.frames[static_cast<std::size_t>(i)]),
                "")
          << "frame " << i;
    }
  }
}

TEST_F(VideoRender, NeverWritesOverItsOwnInput) {
  MakeClip(Path("in.mkv").toStdString(), ClipRecipe{});
  const QByteArray before = [&] {
    QFile f(Path("in.mkv"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  EXPECT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("in.mkv"), QStringLiteral("--video-codec=ffv1")}), 1);
  EXPECT_NE(err_.find("is that input itself"), std::string::npos) << err_;
  QFile f(Path("in.mkv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

// The default codecs of the containers, the quality options reaching the
// encoder, and a pixel format chosen.
TEST_F(VideoRender, ContainersGetTheirUsualCodecs) {
  ClipRecipe recipe;
  recipe.frames = 6;
  recipe.audio = false;
  MakeClip(Path("in.mkv").toStdString(), recipe);
  struct Case {
    const char* output;
    std::vector<const char*> options;
    const char* codec;
  };
  const bool x264 = avcodec_find_encoder_by_name("libx264") != nullptr;
  const Case cases[] = {{"a.mp4", {}, x264 ? "h264" : "mpeg4"},
                        {"b.mov", {"--crf=30"}, x264 ? "h264" : "mpeg4"},
                        {"c.webm", {"--video-bitrate=200k"}, "vp9"},
                        {"d.mkv", {"--video-codec=ffv1", "--pix-fmt=yuv444p"}, "ffv1"}};
  for (const Case& c : cases) {
    if (!x264 && !c.options.empty() && std::string(c.options[0]) == "--crf=30") continue;
    QStringList args{Path("in.mkv"), QStringLiteral("-o"), Path(QString::fromLatin1(c.output))};
    for (const char* o : c.options) args << QString::fromLatin1(o);
    ASSERT_EQ(Run(args), 0) << c.output << ": " << err_;
    const Packets p = ReadPackets(Path(QString::fromLatin1(c.output)));
    EXPECT_EQ(p.video_codec, c.codec) << c.output;
    EXPECT_EQ(DecodeAll(Path(QString::fromLatin1(c.output))).frames.size(), 6u) << c.output;
  }
}

// --- Sequences ------------------------------------------------------------------

// A clip into numbered pictures, and numbered pictures into a clip: each
// frame is the still render of its picture; pictures come at the rate asked.
TEST_F(VideoRender, SequencesInAndOut) {
  ClipRecipe recipe;
  recipe.frames = 12;
  MakeClip(Path("in.mkv").toStdString(), recipe);
  QDir(dir_.path()).mkdir("frames");
  ASSERT_EQ(Run({Path("in.mkv"), QStringLiteral("-o"), Path("frames/f%03d.png"), QStringLiteral("--glow-low=120"),
                 QStringLiteral("--light")}),
            0)
      << err_;
  const Decoded in = DecodeAll(Path("in.mkv"));
  QStringList expected;
  for (int i = 1; i <= 12; ++i) expected << QStringLiteral("f%1.png").arg(i, 3, 10, QLatin1Char('0'));
  EXPECT_EQ(QDir(Path("frames")).entryList(QDir::Files), expected);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(Difference(document::ReadPicture(Path("frames/") + expected[i]), oracle::Render(in.frames[i], Glow())),
              "")
        << i;

  // Back into a clip at 12 frames a second, from --start-number on.
  ASSERT_EQ(Run({Path("frames/f%03d.png"), QStringLiteral("--start-number=3"), QStringLiteral("-o"), Path("back.mkv"),
                 QStringLiteral("--frame-rate=12"), QStringLiteral("--video-codec=ffv1"),
                 QStringLiteral("--pix-fmt=bgr0"), QStringLiteral("--diffuse")}),
            0)
      << err_;
  const Decoded back = DecodeAll(Path("back.mkv"));
  ASSERT_EQ(back.frames.size(), 10u);
  EffectSettings diffuse;
  diffuse.diffuse.on = true;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Difference(back.frames[i], oracle::Render(document::ReadPicture(Path("frames/") + expected[i + 2]),
                                                        diffuse)),
              "")
        << i;
    EXPECT_NEAR(back.microseconds[i], i * 1000000.0 / 12, 500) << i;  // Matroska keeps milliseconds
  }
}

// A folder's pictures are frames in natural order (f2 before f10).
TEST_F(VideoRender, AFolderOfPicturesIsTakenInNaturalOrder) {
  QDir(dir_.path()).mkdir("shots");
  const char* names[] = {"f10.png", "f2.png", "f1.bmp", "notes.txt"};
  for (int i = 0; i < 3; ++i)
    document::WritePicture(testing_support::Opaque(testing_support::PatternImage(20, 12, static_cast<std::uint32_t>(i))),
                           Path("shots/") + QString::fromLatin1(names[i]));
  QFile notes(Path("shots/notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a frame");
  notes.close();
  ASSERT_EQ(Run({Path("shots"), QStringLiteral("-o"), Path("shots.mkv"), QStringLiteral("--video-codec=ffv1"),
                 QStringLiteral("--pix-fmt=bgr0")}),
            0)
      << err_;
  const Decoded d = DecodeAll(Path("shots.mkv"));
  ASSERT_EQ(d.frames.size(), 3u);
  const int order[] = {2, 1, 0};  // f1, f2, f10
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Difference(d.frames[i], document::ReadPicture(Path("shots/") + QString::fromLatin1(names[order[i]]))), "")
        << i;
  EXPECT_EQ(d.microseconds[1], 40000);  // 25 frames a second unless told
}

// A pattern whose names are the input's frames is refused before anything
// is written; so is a video written over its own frames.
TEST_F(VideoRender, APatternThatWouldOverwriteAnInputFrameIsRefused) {
  QDir(dir_.path()).mkdir("seq");
  for (int i = 0; i < 3; ++i)
    document::WritePicture(testing_support::Opaque(testing_support::PatternImage(8, 8, static_cast<std::uint32_t>(i))),
                           Path(QStringLiteral("seq/%1.png").arg(i + 1, 2, 10, QLatin1Char('0'))));
  const Image before = document::ReadPicture(Path("seq/02.png"));
  EXPECT_EQ(Run({Path("seq/%02d.png"), QStringLiteral("-o"), Path("seq/%02d.png"), QStringLiteral("--glow")}), 1);
  EXPECT_EQ(err_, "animefx render: not rendering '" + Path("seq/%02d.png").toStdString() + "': the pattern '" +
                      Path("seq/%02d.png").toStdString() + "' would write over its input '" +
                      Path("seq/01.png").toStdString() + "'\n");
  // Another spelling of the same names.
  EXPECT_EQ(Run({Path("seq"), QStringLiteral("-o"), Path("seq/../seq/%02d.png"), QStringLiteral("--glow")}), 1);
  EXPECT_NE(err_.find("would write over its input"), std::string::npos) << err_;
  EXPECT_EQ(Difference(document::ReadPicture(Path("seq/02.png")), before), "");
  EXPECT_EQ(QDir(Path("seq")).entryList(QDir::Files), (QStringList{"01.png", "02.png", "03.png"}));
  // Into other numbers of the same folder is fine.
  EXPECT_EQ(Run({Path("seq/%02d.png"), QStringLiteral("-o"), Path("seq/out%02d.png"), QStringLiteral("--glow")}), 0)
      << err_;
  EXPECT_EQ(QDir(Path("seq")).entryList(QDir::Files).size(), 6);
}

// --- Parts of a clip: --frames, --shard and join ----------------------------

class VideoParts : public VideoRender {
 protected:
  void SetUp() override {
    recipe_.frames = 23;
    recipe_.variable_rate = true;
    UseClip(recipe_, QStringLiteral("in.mkv"));
  }

  // Makes the clip the parts are cut from, and its whole render.
  void UseClip(const ClipRecipe& recipe, const QString& name) {
    input_ = Path(name);
    MakeClip(input_.toStdString(), recipe);
    QFile::remove(Path("whole.mkv"));
    ASSERT_EQ(Run(Whole(Path("whole.mkv"))), 0) << err_;
    whole_ = DecodeAll(Path("whole.mkv"));
    ASSERT_EQ(whole_.frames.size(), static_cast<std::size_t>(recipe.frames));
  }

  // The clips to cut: key frames every 8 frames, key frames sparse (frames
  // 0 and 20 of 23), and H.264 with B-frames (frames decoded in another
  // order than shown) in mp4 when FFmpeg has libx264.
  struct Clip {
    const char* what;
    ClipRecipe recipe;
    const char* name;
  };
  std::vector<Clip> Clips() const {
    std::vector<Clip> clips{{"FFV1, a key frame every 8", recipe_, "in.mkv"}};
    clips.push_back({"FFV1, key frames 0 and 20", recipe_, "sparse.mkv"});
    clips.back().recipe.gop = 20;
    const std::vector<std::string> encoders = document::VideoEncoderNames();
    if (std::find(encoders.begin(), encoders.end(), "libx264") != encoders.end()) {
      clips.push_back({"H.264 with B-frames, a key frame every 12", recipe_, "h264.mp4"});
      clips.back().recipe.codec = "libx264";
      clips.back().recipe.gop = 12;
      clips.back().recipe.pix_fmt = AV_PIX_FMT_YUV420P;
      clips.back().recipe.audio = false;  // mp4 holds no PCM
    } else {
      std::printf("note: FFmpeg has no libx264 here: clips with B-frames are not cut\n");
    }
    return clips;
  }

  QStringList Whole(const QString& output) const {
    return {input_, QStringLiteral("-o"), output, QStringLiteral("--glow-low=120"), QStringLiteral("--light"),
            QStringLiteral("--video-codec=ffv1"), QStringLiteral("--pix-fmt=bgr0")};
  }

  // The frames of the parts, one after the other, are the whole render's,
  // at the whole render's times.
  void ExpectWhole(const std::vector<QString>& parts) {
    Decoded joined;
    for (const QString& part : parts) {
      if (!QFile::exists(part)) continue;
      Decoded d = DecodeAll(part);
      EXPECT_EQ(ReadPackets(part).audio_streams, 0) << part.toStdString();
      for (std::size_t i = 0; i < d.frames.size(); ++i) {
        joined.frames.push_back(std::move(d.frames[i]));
        joined.microseconds.push_back(d.microseconds[i]);
      }
    }
    ASSERT_EQ(joined.frames.size(), whole_.frames.size());
    EXPECT_EQ(joined.microseconds, whole_.microseconds);
    for (std::size_t i = 0; i < joined.frames.size(); ++i)
      EXPECT_EQ(Difference(joined.frames[i], whole_.frames[i]), "") << "frame " << i;
  }

  ClipRecipe recipe_;
  QString input_;
  Decoded whole_;
};

// Ranges that start on, just after and just before key frames.
TEST_F(VideoParts, FrameRangesTogetherAreTheWholeRender) {
  for (const Clip& clip : Clips()) {
    SCOPED_TRACE(clip.what);
    UseClip(clip.recipe, QLatin1String(clip.name));
    const char* ranges[] = {"0-4", "5-5", "6-8", "9-11", "12-17", "18-19", "20-"};
    std::vector<QString> parts;
    for (const char* range : ranges) {
      parts.push_back(Path(QStringLiteral("part%1.mkv").arg(parts.size())));
      QFile::remove(parts.back());
      ASSERT_EQ(Run(Whole(parts.back()) << QStringLiteral("--frames=%1").arg(QLatin1String(range))), 0)
          << range << ": " << err_;
    }
    ExpectWhole(parts);
  }
  UseClip(recipe_, QStringLiteral("in.mkv"));
  EXPECT_EQ(Run(Whole(Path("beyond.mkv")) << QStringLiteral("--frames=20-23")), 1);
  EXPECT_EQ(err_, "animefx render: '" + Path("in.mkv").toStdString() + "' has 23 frames (0 to 22), not frame 23\n");
  EXPECT_FALSE(QFile::exists(Path("beyond.mkv")));
}

// Each part starts at a key frame; a part that no key frame falls to
// writes nothing and is left out of the join.
TEST_F(VideoParts, ShardsTogetherAreTheWholeRenderAndJoinBackWithTheAudio) {
  for (const Clip& clip : Clips()) {
  SCOPED_TRACE(clip.what);
  UseClip(clip.recipe, QLatin1String(clip.name));
  const document::VideoFrameIndex index = document::IndexVideoFrames(document::FilePath::FromText(input_));
  ASSERT_TRUE(index.usable);
  std::set<std::int64_t> key_times;  // in microseconds
  for (const std::int64_t key : index.keys) key_times.insert(whole_.microseconds[static_cast<std::size_t>(key)]);
  EXPECT_EQ(key_times.size(), static_cast<std::size_t>((clip.recipe.frames + clip.recipe.gop - 1) / clip.recipe.gop));
  for (int count : {1, 4, 7}) {
    SCOPED_TRACE(count);
    std::vector<QString> parts;
    QStringList join{QStringLiteral("-o"), Path("joined.mkv"), QStringLiteral("--audio-from"), input_};
    for (int index = 1; index <= count; ++index) {
      parts.push_back(Path(QStringLiteral("shard%1of%2.mkv").arg(index).arg(count)));
      QFile::remove(parts.back());
      ASSERT_EQ(Run(Whole(parts.back()) << QStringLiteral("--shard=%1/%2").arg(index).arg(count)), 0) << err_;
      if (!QFile::exists(parts.back())) continue;
      join << parts.back();
      EXPECT_EQ(key_times.count(DecodeAll(parts.back()).microseconds.front()), 1u)
          << "part " << index << " does not start at a key frame";
    }
    EXPECT_LE(join.size() - 4, static_cast<qsizetype>(key_times.size()));
    ExpectWhole(parts);

    QByteArrayList bytes;
    for (const QString& a : join) bytes << a.toUtf8();
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(cli::RunJoin(bytes, stdout, err), 0);
    std::fclose(err);
    const Decoded joined = DecodeAll(Path("joined.mkv"));
    ASSERT_EQ(joined.frames.size(), whole_.frames.size());
    EXPECT_EQ(joined.microseconds, whole_.microseconds);
    for (std::size_t i = 0; i < joined.frames.size(); ++i)
      EXPECT_EQ(Difference(joined.frames[i], whole_.frames[i]), "") << "frame " << i;
    const Packets in = ReadPackets(input_), out = ReadPackets(Path("joined.mkv"));
    EXPECT_EQ(out.data, in.data);
    EXPECT_EQ(out.times, in.times);
    // Each segment's last frame keeps its duration.
    EXPECT_EQ(out.duration, ReadPackets(Path("whole.mkv")).duration);
  }
  }
}

TEST_F(VideoParts, ShardsIntoAPatternWriteTheirFramesUnderTheirOwnNumbers) {
  QDir(dir_.path()).mkdir("all");
  QDir(dir_.path()).mkdir("parts");
  ASSERT_EQ(Run(Whole(Path("all/%02d.png"))), 0) << err_;
  for (int index = 1; index <= 3; ++index)
    ASSERT_EQ(Run(Whole(Path("parts/%02d.png")) << QStringLiteral("--shard=%1/3").arg(index)), 0) << err_;
  const QStringList all = QDir(Path("all")).entryList(QDir::Files);
  ASSERT_EQ(all.size(), 23);
  EXPECT_EQ(QDir(Path("parts")).entryList(QDir::Files), all);
  for (const QString& name : all)
    EXPECT_EQ(Difference(document::ReadPicture(Path("parts/") + name), document::ReadPicture(Path("all/") + name)), "")
        << name.toStdString();
}

// Segments in the containers' usual codec (H.264 with B-frames where FFmpeg
// has libx264) join into a clip with the whole render's frame times and
// duration: decoding times that Matroska leaves out are worked out, an mp4
// segment's start stays exact, and each segment's last frame keeps its
// duration.
TEST_F(VideoParts, JoinedSegmentsKeepTheWholeRendersTimesAndDuration) {
  ClipRecipe silent = recipe_;
  silent.audio = false;  // mp4 holds no PCM
  UseClip(silent, QStringLiteral("silent.mkv"));
  for (const char* suffix : {"mkv", "mp4"}) {
    SCOPED_TRACE(suffix);
    const QString whole = Path(QStringLiteral("whole-x.%1").arg(QLatin1String(suffix)));
    const QString joined = Path(QStringLiteral("joined.%1").arg(QLatin1String(suffix)));
    const QStringList look{input_, QStringLiteral("--glow")};
    ASSERT_EQ(Run(look + QStringList{QStringLiteral("-o"), whole}), 0) << err_;
    QByteArrayList join{"-o", joined.toUtf8()};
    for (int index = 1; index <= 3; ++index) {
      const QString part = Path(QStringLiteral("s%1.%2").arg(index).arg(QLatin1String(suffix)));
      ASSERT_EQ(Run(look + QStringList{QStringLiteral("-o"), part, QStringLiteral("--shard=%1/3").arg(index)}), 0)
          << err_;
      join << part.toUtf8();
    }
    std::FILE* err = std::tmpfile();
    const int status = cli::RunJoin(join, stdout, err);
    std::rewind(err);
    char message[1024] = {};
    const std::size_t length = std::fread(message, 1, sizeof message - 1, err);
    std::fclose(err);
    ASSERT_EQ(status, 0) << std::string(message, length);
    const Decoded a = DecodeAll(whole), b = DecodeAll(joined);
    EXPECT_EQ(b.microseconds, a.microseconds);
    EXPECT_EQ(ReadPackets(joined).duration, ReadPackets(whole).duration);
  }
}

// A segment missing, cut short, or not a segment at all: the join names
// each and writes nothing.
TEST_F(VideoParts, JoinRefusesSegmentsThatAreNotWholeNamingThem) {
  for (int index = 1; index <= 3; ++index)
    ASSERT_EQ(Run(Whole(Path(QStringLiteral("s%1.mkv").arg(index))) << QStringLiteral("--shard=%1/3").arg(index)), 0)
        << err_;
  // s2 loses its last frames as a copy cut short would.
  QFile s2(Path("s2.mkv"));
  ASSERT_TRUE(s2.open(QIODevice::ReadWrite));
  ASSERT_TRUE(s2.resize(s2.size() * 2 / 3));
  s2.close();
  auto join = [&](const QStringList& args) {
    QByteArrayList bytes;
    for (const QString& a : args) bytes << a.toUtf8();
    std::FILE* err = std::tmpfile();
    const int status = cli::RunJoin(bytes, stdout, err);
    err_.clear();
    std::rewind(err);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) err_.append(buffer, n);
    std::fclose(err);
    return status;
  };
  EXPECT_EQ(join({QStringLiteral("-o"), Path("joined.mkv"), Path("s1.mkv"), Path("s2.mkv"), Path("missing.mkv"),
                  Path("whole.mkv"), Path("s3.mkv")}),
            1);
  const std::string start = "animefx join: not joining into '" + Path("joined.mkv").toStdString() + "': ";
  EXPECT_EQ(err_.rfind(start, 0), 0u) << err_;
  EXPECT_NE(err_.find("'" + Path("s2.mkv").toStdString() + "' "), std::string::npos) << err_;
  EXPECT_NE(err_.find("'" + Path("missing.mkv").toStdString() + "' cannot be read (No such file or directory)"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("'" + Path("whole.mkv").toStdString() + "' has no frame count of a segment"), std::string::npos)
      << err_;
  EXPECT_EQ(err_.find(Path("s1.mkv").toStdString()), std::string::npos) << err_;
  EXPECT_EQ(err_.find(Path("s3.mkv").toStdString()), std::string::npos) << err_;
  EXPECT_FALSE(QFile::exists(Path("joined.mkv")));
  EXPECT_EQ(join({QStringLiteral("-o"), Path("joined.mkv")}), 2);
  EXPECT_EQ(err_, "animefx join: no segments given\nTry 'animefx join --help'.\n");
}

// --- A look that moves ------------------------------------------------------------

// Each frame is the still render with the values of its place between the
// two looks: whole numbers rounded to the nearest (halves away from zero),
// colours channel by channel, the switches the first look's.
TEST_F(VideoRender, ALookMovesFromOnePresetToTheOtherOverTheFrames) {
  ClipRecipe recipe;
  recipe.frames = 6;
  recipe.audio = false;
  MakeClip(Path("in.mkv").toStdString(), recipe);
  EffectSettings start, end;
  start.glow = {true, 100, 255, 2, 100};
  start.light.on = true;
  start.light.start_colour = 0x00302010;  // #102030
  start.light.opacity = 10;
  start.light.end_x = -5;
  end = start;
  end.glow = {false, 200, 250, 9, 40};
  end.light.start_colour = 0x00D0E0F0;  // #F0E0D0
  end.light.opacity = 90;
  end.light.end_x = 5;
  end.diffuse.on = true;  // the first look's switches count
  document::WritePreset(start, document::FilePath::FromText(Path("start.json")));
  document::WritePreset(end, document::FilePath::FromText(Path("end.json")));
  ASSERT_EQ(Run({Path("in.mkv"), QStringLiteral("--preset"), Path("start.json"), QStringLiteral("--to-preset"),
                 Path("end.json"), QStringLiteral("-o"), Path("out.mkv"), QStringLiteral("--video-codec=ffv1"),
                 QStringLiteral("--pix-fmt=bgr0"), QStringLiteral("--quiet")}),
            0)
      << err_;
  EXPECT_EQ(err_, "");
  const Decoded in = DecodeAll(Path("in.mkv")), out = DecodeAll(Path("out.mkv"));
  ASSERT_EQ(out.frames.size(), 6u);
  // Frame j of 6: start + (end - start) * j / 5.
  const int low[] = {100, 120, 140, 160, 180, 200};
  const int high[] = {255, 254, 253, 252, 251, 250};
  const int radius[] = {2, 3, 5, 6, 8, 9};               // 3.4, 4.8, 6.2, 7.6
  const int opacity[] = {100, 88, 76, 64, 52, 40};
  const int red[] = {0x10, 0x3D, 0x6A, 0x96, 0xC3, 0xF0};  // 16 + 224 j / 5: 60.8, 105.6, 150.4, 195.2
  const int green[] = {0x20, 0x46, 0x6D, 0x93, 0xBA, 0xE0};  // 32 + 192 j / 5: 70.4, 108.8, 147.2, 185.6
  const int blue[] = {0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0};
  const int light_opacity[] = {10, 26, 42, 58, 74, 90};
  const int end_x[] = {-5, -3, -1, 1, 3, 5};  // -3, -1, 1, 3: exact
  for (int j = 0; j < 6; ++j) {
    EffectSettings look = start;
    look.glow = {true, low[j], high[j], radius[j], opacity[j]};
    look.light.start_colour = static_cast<document::Colour>(red[j] | green[j] << 8 | blue[j] << 16);
    look.light.opacity = light_opacity[j];
    look.light.end_x = end_x[j];
    EXPECT_EQ(Difference(out.frames[static_cast<std::size_t>(j)], oracle::Render(in.frames[static_cast<std::size_t>(j)], look)), "")
        << "frame " << j;
  }
  // Halves round away from zero: a span of 3 over 3 frames passes 1.5.
  EffectSettings a, b;
  b.glow.radius = a.glow.radius + 3;
  b.light.end_x = a.light.end_x - 3;
  EXPECT_EQ(document::SweptLook(a, b, 1, 3).glow.radius, a.glow.radius + 2);
  EXPECT_EQ(document::SweptLook(a, b, 1, 3).light.end_x, a.light.end_x - 2);
  EXPECT_EQ(document::SweptLook(a, b, 0, 1), a);

  // A picture has one look.
  document::WritePicture(testing_support::Opaque(testing_support::PatternImage(8, 8, 1)), Path("still.png"));
  EXPECT_EQ(Run({Path("still.png"), QStringLiteral("--to-preset"), Path("end.json"), QStringLiteral("-o"),
                 Path("still-out.png")}),
            2);
  EXPECT_NE(err_.find("a picture has one look"), std::string::npos) << err_;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
