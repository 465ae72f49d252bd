#include "document/clip_render.h"

#include <memory>
#include <string>
#include <utility>

#include "document/picture_error.h"
#include "document/render.h"

namespace document {

const std::vector<std::string>& VideoReadSuffixes() {
  static const std::vector<std::string> suffixes = {"mp4", "mkv", "mov",  "webm", "avi", "m4v", "mpg", "mpeg", "ts",
                                                    "m2ts", "mts", "wmv", "flv", "ogv", "3gp", "y4m", "nut", "mxf"};
  return suffixes;
}

imageops::Image ReadClipFrame(const FilePath& path, std::int64_t number, const std::function<bool()>& stop) {
  if (number < 0) throw PictureError(path.Quoted() + " has no frame " + std::to_string(number));
  VideoReader reader(path);
  imageops::Image frame;
  for (std::int64_t read = 0; read <= number; ++read) {
    if (stop && stop()) return imageops::Image();
    if (!reader.Read(frame))
      throw PictureError(path.Quoted() + " has " + std::to_string(read) + " frames, not frame " +
                         std::to_string(number));
  }
  return frame;
}

void RenderFramesWithLook(VideoJob& job, std::function<EffectSettings(std::int64_t number)> look) {
  struct Memory {
    imageops::Image composite, layer;
  };
  job.render = [memory = std::make_shared<Memory>(), look = std::move(look)](
                   const imageops::Image& source, std::int64_t number) -> const imageops::Image& {
    RenderPictureInto(source, look(number), memory->composite, memory->layer);
    return memory->composite;
  };
}

}  // namespace document
