// make_clip OUTPUT.mkv FRAMES: a small clip for the cluster tests, lossless
// (FFV1, 64 × 36, 24 frames a second, a pattern that moves) with PCM audio,
// so that a join has sound to carry over.
// make_clip --frames VIDEO: one line for each frame of VIDEO's video
// stream, decoded: its number and a hash of its pixels.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// Throws with FFmpeg's own text when `r` is negative, which is how its calls report failure. Zero
// and positive results pass, so a stream index can be checked the same way as a plain status.
void Check(int r, const char* what) {
  if (r < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(r, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

// Sends `frame` (nullptr: the end) through `codec` into stream `stream`.
void Encode(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  // One frame sent may yield no packet, one or several, so the loop takes whatever is ready and
  // ends at the first nonzero result. Once nullptr has been sent, the codec takes no more frames.
  Check(avcodec_send_frame(codec, frame), "avcodec_send_frame");
  AVPacket* packet = av_packet_alloc();
  while (avcodec_receive_packet(codec, packet) == 0) {
    // Writing the header may change the stream's time base; Matroska counts in milliseconds, so
    // video frame 12 at 1/24 s becomes 500.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // The call takes over the packet's data and leaves the packet blank, so the loop can reuse it
    // without an unref.
    Check(av_interleaved_write_frame(out, packet), "av_interleaved_write_frame");
  }
  av_packet_free(&packet);
}

// `set` runs before the codec is opened, since size, format and time base must be known by then.
// The caller frees the returned context; the stream belongs to `out`.
AVCodecContext* OpenEncoder(AVCodecID id, AVFormatContext* out, AVStream** stream,
                            void (*set)(AVCodecContext*)) {
  const AVCodec* encoder = avcodec_find_encoder(id);
  if (!encoder) throw std::runtime_error("no encoder");
  AVCodecContext* codec = avcodec_alloc_context3(encoder);
  set(codec);
  // This has to come before avcodec_open2, where the encoder decides whether its headers go into
  // extradata.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(codec, encoder, nullptr), "avcodec_open2");
  *stream = avformat_new_stream(out, nullptr);
  // Copied after opening, so that the extradata made by the encoder reaches the container's
  // header.
  Check(avcodec_parameters_from_context((*stream)->codecpar, codec), "parameters");
  (*stream)->time_base = codec->time_base;
  return codec;
}

// Prints a line for each decoded frame of the video stream of `path`.
void PrintFrames(const char* path) {
  AVFormatContext* in = nullptr;
  Check(avformat_open_input(&in, path, nullptr, nullptr), "avformat_open_input");
  Check(avformat_find_stream_info(in, nullptr), "avformat_find_stream_info");
  const AVCodec* decoder = nullptr;
  // Returns an index or a negative error, and also fills in `decoder` for the stream it picks.
  const int stream = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  Check(stream, "av_find_best_stream");
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  Check(avcodec_parameters_to_context(codec, in->streams[stream]->codecpar), "parameters");
  codec->thread_count = 1;
  Check(avcodec_open2(codec, decoder, nullptr), "avcodec_open2");
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  long number = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      // FNV-1a over every plane's visible bytes.
      std::uint64_t hash = 1469598103934665603ull;
      const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
      for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        // Planes 1 and 2 are chroma and may be subsampled, rounded up: a height of 35 with a shift
        // of 1 gives 18 rows. Plane 3, alpha, has full height.
        const int h = plane == 0 || plane == 3 ? frame->height : AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h);
        // The row's used bytes, not linesize, which may include padding that would make the hash
        // depend on alignment.
        const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(frame->format), frame->width, plane);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < bytes; ++x) hash = (hash ^ frame->data[plane][y * frame->linesize[plane] + x]) * 1099511628211ull;
      }
      std::printf("%ld %dx%d %s %016llx\n", number++, frame->width, frame->height, d->name,
                  static_cast<unsigned long long>(hash));
    }
  };
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == stream) {
      Check(avcodec_send_packet(codec, packet), "avcodec_send_packet");
      drain();
    }
    av_packet_unref(packet);
  }
  // A null packet marks the end; the last drain collects frames the decoder still held back.
  avcodec_send_packet(codec, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&in);
}

}  // namespace

int main(int argc, char** argv) {
  // Tested first, because both forms have two arguments.
  if (argc == 3 && std::string(argv[1]) == "--frames") {
    try {
      PrintFrames(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make_clip: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_clip OUTPUT.mkv FRAMES | make_clip --frames VIDEO\n");
    return 2;
  }
  const int frames = std::atoi(argv[2]);
  try {
    AVFormatContext* out = nullptr;
    Check(avformat_alloc_output_context2(&out, nullptr, "matroska", argv[1]), "output");
    AVStream *video_stream = nullptr, *audio_stream = nullptr;
    AVCodecContext* video = OpenEncoder(AV_CODEC_ID_FFV1, out, &video_stream, [](AVCodecContext* c) {
      c->width = 64;
      c->height = 36;
      c->pix_fmt = AV_PIX_FMT_YUV444P;
      // One tick is one frame, so the frame index below serves directly as pts.
      c->time_base = {1, 24};
      c->framerate = {24, 1};
      c->gop_size = 12;
    });
    AVCodecContext* audio = OpenEncoder(AV_CODEC_ID_PCM_S16LE, out, &audio_stream, [](AVCodecContext* c) {
      c->sample_fmt = AV_SAMPLE_FMT_S16;
      c->sample_rate = 8000;
      c->time_base = {1, 8000};
      av_channel_layout_default(&c->ch_layout, 1);
    });
    Check(avio_open(&out->pb, argv[1], AVIO_FLAG_WRITE), "avio_open");
    Check(avformat_write_header(out, nullptr), "avformat_write_header");

    AVFrame* frame = av_frame_alloc();
    frame->width = 64;
    frame->height = 36;
    frame->format = AV_PIX_FMT_YUV444P;
    Check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
    for (int i = 0; i < frames; ++i) {
      // The encoder may still hold a reference to the last picture; this gives the frame a buffer
      // of its own before it is overwritten.
      Check(av_frame_make_writable(frame), "av_frame_make_writable");
      // Luma stays within 16 to 235 and chroma within 63 to 157. Each plane shifts at its own
      // pace: at x = y = 10, frame 0 has 66, 98, 98 and frame 1 has 71, 99, 100.
      for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < 36; ++y)
          for (int x = 0; x < 64; ++x)
            frame->data[plane][y * frame->linesize[plane] + x] =
                static_cast<std::uint8_t>(plane == 0 ? 16 + ((x * 3 + y * 2 + i * 5) % 220)
                                                     : 128 + ((x - y + i * (plane + 1)) % 60) - 30);
      frame->pts = i;
      Encode(out, video, video_stream, frame);
    }
    Encode(out, video, video_stream, nullptr);

    // A tone, in frames of 400 samples.
    AVFrame* sound = av_frame_alloc();
    sound->nb_samples = 400;
    sound->format = AV_SAMPLE_FMT_S16;
    sound->sample_rate = 8000;
    av_channel_layout_default(&sound->ch_layout, 1);
    Check(av_frame_get_buffer(sound, 0), "av_frame_get_buffer");
    // Multiplied before dividing, to keep the length exact to a sample. 24 frames give 8000
    // samples, or 20 sound frames; 10 give 3333, rounded up by the loop to 9 sound frames.
    const int samples = 8000 * frames / 24;
    for (int start = 0; start < samples; start += 400) {
      Check(av_frame_make_writable(sound), "av_frame_make_writable");
      auto* data = reinterpret_cast<std::int16_t*>(sound->data[0]);
      // The phase runs on from `start`, so the tone has no jump between sound frames.
      for (int k = 0; k < 400; ++k) data[k] = static_cast<std::int16_t>(8000 * std::sin((start + k) * 0.2));
      sound->pts = start;
      Encode(out, audio, audio_stream, sound);
    }
    Encode(out, audio, audio_stream, nullptr);

    // Both encoders must be flushed by now, and the trailer still needs the open file, so closing
    // comes after it.
    Check(av_write_trailer(out), "av_write_trailer");
    avio_closep(&out->pb);
    av_frame_free(&frame);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_free_context(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_clip: %s\n", e.what());
    return 1;
  }
  return 0;
}
