// The program's side of the video module (video_module.h): finding and
// loading it, and video_files.h's FFmpeg functions forwarded to it.
#include "document/video_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "document/picture_error.h"
#include "document/picture_io.h"

namespace document::video_module {
namespace {

// What the module calls back into. Named here, so that every program that
// can load the module links these too (and exports them with the rest of
// document::, video_module_exports.list) even when it uses none of them
// itself.
[[gnu::used]] const void* const kCalledBack[] = {
    reinterpret_cast<const void*>(&ReplaceFile),
    reinterpret_cast<const void*>(
        static_cast<imageops::Image (*)(const FilePath&, QImage*)>(&ReadPicture)),
    reinterpret_cast<const void*>(
        static_cast<void (*)(const imageops::Image&, const FilePath&, const QByteArray&)>(&WritePicture)),
};

// Throws on every path, so the callers below can use their handle, entry or length straight after
// the check.
[[noreturn]] void NotInstalled(const std::string& why) {
  throw PictureError("video support is not installed: " + why);
}

// dlerror hands over the latest error and clears it, so a second call in a row gives null; the
// fallback keeps a std::string from being built from null.
std::string LoadError() {
  const char* text = dlerror();
  return text ? text : "the dynamic loader gives no reason";
}

// Returns a table that is never null: each failed step ends in NotInstalled.
const Operations* LoadOperations() {
  const std::string path = ModulePath();
  // RTLD_NOW makes an unresolved symbol fail here, with a reason to report, and not in the middle
  // of a later call.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) NotInstalled(LoadError());
  const auto entry = reinterpret_cast<Entry>(dlsym(module, kEntryName));
  if (!entry) {
    // Copied before dlclose, which may replace or clear the loader's message.
    const std::string why = LoadError();
    dlclose(module);
    NotInstalled(why);
  }
  const Handshake own = OwnHandshake();
  // The calls pass C++ classes such as VideoJob and std::vector across the boundary, so both sides
  // must agree on their layout; a null table means the module turned the handshake down.
  const Operations* operations = entry(&own);
  if (!operations) {
    dlclose(module);
    NotInstalled(path + " belongs to another build of animefx");
  }
  return operations;  // the module stays loaded for the rest of the run
}

}  // namespace

// Works from the running program's real location, so neither the working directory nor PATH
// matters.
std::string ModulePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path short without an error, so a full buffer counts as too long; errno
  // is only meaningful when the length is negative.
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer))
    NotInstalled(std::string("cannot find the program's own file: ") + ErrorText(length < 0 ? errno : ENAMETOOLONG));
  // readlink writes no terminating zero, hence the explicit length.
  const std::string program(buffer, static_cast<std::size_t>(length));
  std::string folder = program.substr(0, program.rfind('/'));
  const std::string helpers = "/" ANIMEFX_LIBEXEC_FOLDER;
  // Strips the whole helper folder if the program lies in it, else one component:
  // /opt/a/bin/animefx gives the prefix /opt/a.
  const std::string prefix = folder.ends_with(helpers) ? folder.substr(0, folder.size() - helpers.size())
                                                       : folder.substr(0, folder.rfind('/'));
  return prefix + "/" ANIMEFX_VIDEO_MODULE;
}

// If LoadOperations throws, the static stays uninitialized; threads that arrive during a load wait
// for it.
const Operations& Load() {
  // Loaded once; a failed load is tried again on the next call.
  static const Operations* const operations = LoadOperations();
  return *operations;
}

}  // namespace document::video_module

namespace document {

std::vector<std::string> VideoEncoderNames() { return video_module::Load().encoder_names(); }

std::string DefaultVideoCodec(const FilePath& output) { return video_module::Load().default_codec(output); }

// An absent module is thrown as a PictureError, not returned as the problem text.
std::string VideoEncodingProblem(const VideoEncoding& encoding, const FilePath& output) {
  return video_module::Load().encoding_problem(encoding, output);
}

struct VideoReader::State {
  // If open_reader throws, the destructor does not run, so close_reader only ever gets a reader
  // that was opened.
  explicit State(const FilePath& path) : module(video_module::Load()), reader(module.open_reader(path)) {}
  ~State() { module.close_reader(reader); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Must stay declared before reader, whose initializer uses it. The reference holds because a
  // loaded module is never closed.
  const video_module::Operations& module;
  video_module::Reader* const reader;
};

VideoReader::VideoReader(const FilePath& path) : state_(std::make_unique<State>(path)) {}

// Defined here because unique_ptr needs the complete State to delete it.
VideoReader::~VideoReader() = default;

int VideoReader::Width() const { return state_->module.width(*state_->reader); }
int VideoReader::Height() const { return state_->module.height(*state_->reader); }
std::int64_t VideoReader::AnnouncedFrames() const { return state_->module.announced_frames(*state_->reader); }
bool VideoReader::Read(imageops::Image& frame) { return state_->module.read(*state_->reader, frame); }
std::int64_t VideoReader::FrameNumber() const { return state_->module.frame_number(*state_->reader); }
TimeStamp VideoReader::Time() const { return state_->module.time(*state_->reader); }

std::int64_t CountVideoFrames(const FilePath& path) { return video_module::Load().count_frames(path); }
VideoFrameIndex IndexVideoFrames(const FilePath& path) { return video_module::Load().index_frames(path); }

std::int64_t RenderVideo(const VideoJob& job) { return video_module::Load().render(job); }

std::int64_t JoinVideo(const std::vector<FilePath>& segments, const FilePath& output, const FilePath& audio_from) {
  return video_module::Load().join(segments, output, audio_from);
}

}  // namespace document
