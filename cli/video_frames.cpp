// video-frames VIDEO: prints the number of frames the clip announces (or
// their estimate from its duration and frame rate; 0 when it says neither).
// animefx-slurm divides a clip into tasks by it; the tasks' parts are cut
// by `animefx render --shard` itself, at the clip's key frames (a task may
// get no frame).
#include <cstdio>
#include <exception>

#include "document/picture_files.h"
#include "document/video_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: video-frames VIDEO\n");
    return 2;
  }
  const document::FilePath path = document::FilePath::FromBytes(QByteArray(argv[1]));
  if (!document::IsVideoName(path)) {
    std::fprintf(stderr, "%s: not the name of a video animefx reads\n", path.Quoted().c_str());
    return 1;
  }
  try {
    const document::VideoReader reader(path);
    std::printf("%lld\n", static_cast<long long>(reader.AnnouncedFrames()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", path.Quoted().c_str(), e.what());
    return 1;
  }
  return 0;
}
