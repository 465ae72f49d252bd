// The video module: FFmpeg's side of video_files.h, built as a shared
// library of its own (libanimefx-video.so) that a program loads with
// dlopen the first time it needs a video function. Programs that never
// touch a clip (a still render, --version, the window's start) thus never
// load FFmpeg and the hundred libraries it brings.
//
// The program's definitions of video_files.h's FFmpeg functions forward
// to the module's (video_module.cpp); the module defines the same names
// (video_files.cpp) with hidden visibility, so that its own calls stay
// inside it, and exports one C entry that hands out its operations. The
// module calls back into the program for what must stay one in a process
// — ReplaceFile and the interrupts' record of the file being written,
// picture files, FilePath and Image — which the programs export
// (video_module_exports.list). Exceptions (PictureError, std::bad_alloc)
// cross the boundary as they are: both sides share one libstdc++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/video_files.h"

namespace document::video_module {

// Raised whenever the operations or the types they take change.
inline constexpr int kInterfaceVersion = 2;

// A VideoReader of the module's; opaque to the program.
struct Reader;

// The FFmpeg-backed functions of video_files.h, as the module has them.
struct Operations {
  std::vector<std::string> (*encoder_names)();
  std::string (*default_codec)(const FilePath& output);
  std::string (*encoding_problem)(const VideoEncoding& encoding, const FilePath& output);

  Reader* (*open_reader)(const FilePath& path);
  void (*close_reader)(Reader* reader);
  int (*width)(const Reader& reader);
  int (*height)(const Reader& reader);
  std::int64_t (*announced_frames)(const Reader& reader);
  bool (*read)(Reader& reader, imageops::Image& frame);
  std::int64_t (*frame_number)(const Reader& reader);
  TimeStamp (*time)(const Reader& reader);

  std::int64_t (*count_frames)(const FilePath& path);
  VideoFrameIndex (*index_frames)(const FilePath& path);
  std::int64_t (*render)(const VideoJob& job);
  std::int64_t (*join)(const std::vector<FilePath>& segments, const FilePath& output, const FilePath& audio_from);
};

// What both sides must agree on to work together: the interface and the
// layout of what crosses it, as each side was compiled.
struct Handshake {
  int interface_version = 0;
  std::size_t operations = 0, job = 0, encoding = 0, file_path = 0, image = 0;
  friend bool operator==(const Handshake&, const Handshake&) = default;
};
inline Handshake OwnHandshake() {
  return {kInterfaceVersion, sizeof(Operations), sizeof(VideoJob), sizeof(VideoEncoding), sizeof(FilePath),
          sizeof(imageops::Image)};
}

// The module's entry: its operations when `caller` agrees with its own
// handshake, else null.
inline constexpr const char* kEntryName = "animefx_video_module";
using Entry = const Operations* (*)(const Handshake* caller);

// The module's operations, loaded on the first call. Throws PictureError
// ("video support is not installed: ...") when the module cannot be found
// or loaded.
const Operations& Load();

// Where the program looks for the module: under the program's prefix —
// the folder above its own (bin/, or window/ and tests/ in the build tree),
// or above libexec/animefx/ for the helper programs there.
std::string ModulePath();

}  // namespace document::video_module
