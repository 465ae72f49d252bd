// The video module's entry (video_module.h): its operations, handed to the
// program that loads it.
#include "document/video_module.h"

namespace document::video_module {

// Wraps a VideoReader so that the program handles it by pointer alone. open_reader makes it with
// new, so it must go back through close_reader, which deletes it.
struct Reader {
  explicit Reader(const FilePath& path) : video(path) {}
  VideoReader video;
};

namespace {

// Lambdas without captures convert to plain function pointers, which lets VideoReader's methods
// fill slots that take a Reader. Designated initialisers must keep the order in which Operations
// declares its members.
const Operations kOperations = {
    .encoder_names = VideoEncoderNames,
    .default_codec = DefaultVideoCodec,
    .encoding_problem = VideoEncodingProblem,
    .open_reader = [](const FilePath& path) { return new Reader(path); },
    .close_reader = [](Reader* reader) { delete reader; },
    .width = [](const Reader& reader) { return reader.video.Width(); },
    .height = [](const Reader& reader) { return reader.video.Height(); },
    .announced_frames = [](const Reader& reader) { return reader.video.AnnouncedFrames(); },
    .read = [](Reader& reader, imageops::Image& frame) { return reader.video.Read(frame); },
    .frame_number = [](const Reader& reader) { return reader.video.FrameNumber(); },
    .time = [](const Reader& reader) { return reader.video.Time(); },
    .count_frames = CountVideoFrames,
    .index_frames = IndexVideoFrames,
    .render = RenderVideo,
    .join = JoinVideo,
};

}  // namespace
}  // namespace document::video_module

extern "C" __attribute__((visibility("default"))) const document::video_module::Operations* animefx_video_module(
    const document::video_module::Handshake* caller) {
  using namespace document::video_module;
  // Null is tested before the handshake is read. A type that changes but keeps its size passes the
  // size comparison, so kInterfaceVersion has to be raised for it.
  return caller && *caller == OwnHandshake() ? &kOperations : nullptr;
}
