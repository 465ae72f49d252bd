/*
 * Fetches single frames of a clip, from a video or from a folder of numbered pictures, and sets up
 * the rendering of a video job's frames. Frames count from zero, and a number out of range throws
 * PictureError. For a folder, the names are listed, filtered by suffix and sorted, and a frame's
 * number is its position in that sorted list.
 */
#include "document/clip_render.h"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "document/picture_error.h"
#include "document/picture_formats.h"
#include "document/picture_io.h"
#include "document/render.h"

namespace document {

const std::vector<std::string>& VideoReadSuffixes() {
  static const std::vector<std::string> suffixes = {"mp4", "mkv", "mov",  "webm", "avi", "m4v", "mpg", "mpeg", "ts",
                                                    "m2ts", "mts", "wmv", "flv", "ogv", "3gp", "y4m", "nut", "mxf"};
  return suffixes;
}

imageops::Image ReadClipFrame(const FilePath& path, std::int64_t number, const std::function<bool()>& stop) {
  // Without this check the loop would not run and a null image would come back, which is what a
  // stopped read gives.
  if (number < 0) throw PictureError(path.Quoted() + " has no frame " + std::to_string(number));
  VideoReader reader(path);
  imageops::Image frame;
  // Decodes from the start: frame 2 takes three reads. When a read fails, `read` equals the frames
  // already read, hence the count in the message.
  for (std::int64_t read = 0; read <= number; ++read) {
    if (stop && stop()) return imageops::Image();
    if (!reader.Read(frame))
      throw PictureError(path.Quoted() + " has " + std::to_string(read) + " frames, not frame " +
                         std::to_string(number));
  }
  return frame;
}

std::vector<QByteArray> FolderNames(const FilePath& folder) {
  std::vector<QByteArray> names;
  DIR* dir = ::opendir(folder.CString());
  // A folder that cannot be opened gives the same empty list as one without entries.
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Digit runs compare as numbers, other bytes by unsigned value: "f2" sorts before "f10" because
// its run is shorter.
bool NaturalLess(const QByteArray& a, const QByteArray& b) {
  qsizetype i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      qsizetype ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Leading zeros go, but one digit stays, so "000" becomes "0". Comparing length, then
      // digits, never converts to an integer, so long runs cannot overflow.
      QByteArray na = a.mid(i, ei - i), nb = b.mid(j, ej - j);
      while (na.size() > 1 && na[0] == '0') na.remove(0, 1);
      while (nb.size() > 1 && nb[0] == '0') nb.remove(0, 1);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // "a01" and "a1" both end here with nothing left; plain byte order then puts "a01" first, so
  // different names never tie.
  return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}

namespace {

bool IsPictureName(const QByteArray& name) {
  const QByteArray suffix = FilePath::FromBytes(name).Suffix();
  if (suffix.isEmpty()) return false;
  for (const ReadFormat& format : ReadFormats())
    if (suffix == format.name) return true;
  return suffix == "jpg" || suffix == "jpeg" || suffix == "tif" || suffix == "tiff";
}

}  // namespace

std::vector<FilePath> FolderFrames(const FilePath& folder) {
  std::vector<QByteArray> names = FolderNames(folder);
  names.erase(std::remove_if(names.begin(), names.end(), [](const QByteArray& n) { return !IsPictureName(n); }),
              names.end());
  // readdir promises no order, so this sort alone fixes the frame numbers.
  std::sort(names.begin(), names.end(), NaturalLess);
  std::vector<FilePath> frames;
  frames.reserve(names.size());
  for (const QByteArray& name : names) frames.push_back(folder.Join(name));
  return frames;
}

imageops::Image ReadSequenceFrame(const std::vector<FilePath>& frames, std::int64_t number, int width, int height) {
  if (number < 0 || number >= static_cast<std::int64_t>(frames.size()))
    throw PictureError("the sequence has " + std::to_string(frames.size()) + " frames, not frame " +
                       std::to_string(number));
  const FilePath& file = frames[static_cast<std::size_t>(number)];
  imageops::Image picture = ReadPicture(file);
  if (picture.Width() != width || picture.Height() != height)
    throw PictureError(FrameSizeMismatch(file, number, picture.Width(), picture.Height(), width, height));
  return picture;
}

void RenderFramesWithLook(VideoJob& job, std::function<EffectSettings(std::int64_t number)> look) {
  struct Memory {
    imageops::Image composite;
    BandMemory rows;
  };
  // Copies of the function share one Memory, and each call overwrites the composite it returned
  // before: finish with a frame before rendering the next, and never overlap calls.
  job.render = [memory = std::make_shared<Memory>(), look = std::move(look)](
                   const imageops::Image& source, std::int64_t number) -> const imageops::Image& {
    RenderPictureInto(source, look(number), memory->composite, memory->rows);
    return memory->composite;
  };
}

}  // namespace document
