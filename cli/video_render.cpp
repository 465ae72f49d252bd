/*
 * Renders one clip, read from a video, a numbered pattern or a folder of pictures, into a video
 * file or a numbered pattern. ClipOf turns the request into a Clip or throws UsageError;
 * CheckVideoRequest uses it just to check, and RunVideoRender calls it again to do the work.
 * RunVideoRender then refuses to write over inputs, narrows the frames to the selection and the
 * shard, sets the look of each frame and hands the job to document::RenderVideo. An empty
 * Clip::frames is what marks a video input throughout.
 */
#include "cli/video_render.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <set>

#include "cli/argument_text.h"
#include "cli/exit_status.h"
#include "cli/usage_error.h"
#include "document/clip_render.h"
#include "document/picture_error.h"
#include "document/picture_formats.h"
#include "document/look_sweep.h"
#include "document/render.h"

namespace cli {
namespace {

using document::FilePath;

FilePath PathOf(const QString& argument) { return FilePath::FromBytes(ArgumentBytes(argument)); }

// Ordered, not just comparable, because Overwrite keeps these in a std::set.
struct FileId {
  dev_t device;
  ino_t inode;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

std::optional<FileId> IdOf(const FilePath& path) {
  struct stat st;
  if (::stat(path.CString(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

bool IsFolder(const FilePath& path) {
  struct stat st;
  return ::stat(path.CString(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The numbers of the files in its folder that `pattern` names.
std::vector<std::int64_t> PatternNumbers(const FilePath& pattern) {
  std::vector<std::int64_t> numbers;
  const FilePath folder = pattern.Folder();
  for (const QByteArray& name : document::FolderNames(folder)) {
    // A number's digits sit where the pattern's first differs from the
    // name; the pattern's name of that number must be this name.
    const QByteArray component = pattern.LastComponent();
    // Pattern "shot_%03d.png" has its '%' at 5. Name "shot_007.png" agrees up to there, its digits
    // read as 7, and the pattern's name for 7 is this name, so 7 is kept; "shot_7.png" also reads
    // as 7 but is not that name.
    const qsizetype at = component.indexOf('%');
    qsizetype p = 0;
    while (p < at && p < name.size() && name[p] == component[p]) ++p;
    if (p != at) {
      // '%%' before the conversion: fall back to trying the digits anywhere.
      p = 0;
    }
    for (qsizetype start = p; start < name.size(); ++start) {
      // At most 15 digits are taken, so the value fits in 64 bits.
      qsizetype end = start;
      while (end < name.size() && name[end] >= '0' && name[end] <= '9' && end - start < 15) ++end;
      if (end == start) continue;
      const std::int64_t number = name.mid(start, end - start).toLongLong();
      if (document::PatternName(pattern, number).LastComponent() == name) {
        numbers.push_back(number);
        break;
      }
    }
  }
  // ClipOf needs ascending order for its binary search and for taking the front as the lowest
  // number.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// Where the frames come from and go to.
struct Clip {
  FilePath input, output;
  std::vector<FilePath> frames;  // a sequence's pictures; empty for a video
  bool pattern_out = false;
  QByteArray picture_format;
};

// Throws UsageError when the input has no frames to offer or either name is of the wrong kind. It
// looks at the folders anew on each call, so two calls may see different files.
Clip ClipOf(const RenderRequest& request) {
  Clip clip;
  clip.input = PathOf(request.inputs.front());
  clip.output = PathOf(request.output);
  if (document::IsFramePattern(clip.input)) {
    std::vector<std::int64_t> numbers = PatternNumbers(clip.input);
    if (numbers.empty()) throw UsageError(clip.input.Quoted() + ": no frame of this pattern is there");
    const std::int64_t first = request.start_number ? *request.start_number : numbers.front();
    auto at = std::lower_bound(numbers.begin(), numbers.end(), first);
    if (at == numbers.end() || *at != first)
      throw UsageError(clip.input.Quoted() + ": frame " + std::to_string(first) + " of this pattern is not there");
    // Takes the unbroken run from the first number and stops at a gap: of 1, 2, 3, 5 the clip gets
    // frames 1 to 3.
    for (std::int64_t n = first; at != numbers.end() && *at == n; ++at, ++n)
      clip.frames.push_back(document::PatternName(clip.input, n));
  } else if (IsFolder(clip.input)) {
    clip.frames = document::FolderFrames(clip.input);
    if (clip.frames.empty()) throw UsageError(clip.input.Quoted() + ": the folder holds no pictures");
  } else if (!document::IsVideoName(clip.input)) {
    throw UsageError(clip.input.Quoted() +
                     ": a video output takes a video (.mp4, .mkv, .mov, .webm, ...), a frame pattern such as "
                     "frames/%05d.png, a folder of pictures");
  }
  if (document::IsFramePattern(clip.output)) {
    clip.pattern_out = true;
    clip.picture_format = request.format.isEmpty() ? clip.output.Suffix() : request.format;
    if (clip.picture_format.isEmpty())
      throw UsageError(clip.output.Quoted() + ": the pattern has no extension to tell the pictures' format");
    if (const std::string refusal = document::FormatRefusal(clip.picture_format); !refusal.empty())
      throw UsageError(clip.output.Quoted() + ": " + refusal);
  } else if (!document::IsVideoOutputName(clip.output)) {
    throw UsageError(clip.output.Quoted() +
                     ": the frames of a video go into a video file (.mp4, .mkv, .mov, .webm) or a frame pattern "
                     "such as frames/%05d.png");
  }
  return clip;
}

// Why the clip would write over one of its inputs, or an empty string.
std::string Overwrite(const Clip& clip) {
  // Compared by identity, so an output that reaches an input through a link is caught as well.
  std::set<FileId> inputs;
  if (clip.frames.empty()) {
    if (const auto id = IdOf(clip.input)) inputs.insert(*id);
  }
  for (const FilePath& frame : clip.frames)
    if (const auto id = IdOf(frame)) inputs.insert(*id);
  if (!clip.pattern_out) {
    const auto id = IdOf(clip.output);
    if (id && inputs.count(*id))
      return "not rendering " + clip.input.Quoted() + ": its output " + clip.output.Quoted() + " is " +
             (clip.frames.empty() ? "that input itself" : "one of its frames");
    return {};
  }
  // Checks every existing file the output pattern names, whatever its number, because the range of
  // frames to be written is not worked out yet.
  for (const std::int64_t number : PatternNumbers(clip.output)) {
    const FilePath target = document::PatternName(clip.output, number);
    const auto id = IdOf(target);
    if (id && inputs.count(*id))
      return "not rendering " + clip.input.Quoted() + ": the pattern " + clip.output.Quoted() +
             " would write over its input " + target.Quoted();
  }
  return {};
}

}  // namespace

bool IsVideoRender(const RenderRequest& request) {
  // Several inputs, or standard input or output, are left to the picture render.
  if (request.inputs.size() != 1 || request.output == QLatin1String("-")) return false;
  const FilePath input = PathOf(request.inputs.front()), output = PathOf(request.output);
  if (input.Bytes() == "-") return false;
  // One clip-like name on either side is enough; a pairing that does not fit is then reported by
  // ClipOf. A folder counts as a sequence unless the output is an existing folder.
  return document::IsVideoName(input) || document::IsFramePattern(input) || document::IsVideoOutputName(output) ||
         document::IsFramePattern(output) || (IsFolder(input) && !IsFolder(output));
}

void CheckVideoRequest(const RenderRequest& request) {
  const Clip clip = ClipOf(request);
  // The encoding options concern a video file only, so they are not checked for a pattern of
  // pictures.
  if (!clip.pattern_out)
    if (const std::string problem = document::VideoEncodingProblem(request.video, clip.output); !problem.empty())
      throw UsageError(problem);
}

int RunVideoRender(const RenderRequest& request, Reporter& report) {
  Clip clip;
  try {
    clip = ClipOf(request);
  } catch (const UsageError& e) {
    report.UsageError(e.what());
    return kUsageError;
  }
  if (const std::string refusal = Overwrite(clip); !refusal.empty()) {
    report.Error(refusal);
    return kFailed;
  }
  document::VideoJob job;
  job.input = clip.input;
  job.input_frames = clip.frames;
  if (request.frame_rate) job.frame_rate = {request.frame_rate->first, request.frame_rate->second};
  job.output = clip.output;
  job.output_pattern = clip.pattern_out;
  job.picture_format = clip.picture_format;
  // For a pattern input, ClipOf has already used the same number to choose the first frame read.
  if (clip.pattern_out && request.start_number) job.start_number = *request.start_number;
  if (request.frames) job.frames = *request.frames;
  // A selection of part of the clip makes a segment of video alone: the
  // audio is the whole clip's (animefx join puts it back).
  job.copy_other_streams = !request.frames && !request.shard;
  std::int64_t swept_first = 0, swept_count = 0;  // the frames a moving look spans
  // A part of a clip is found among its packets: its frame count and key
  // frames, so that the part is decoded from the key frame before it.
  std::optional<document::VideoFrameIndex> index;
  if (request.frames || request.shard || request.to_settings) {
    std::int64_t total = 0;
    try {
      if (!clip.frames.empty()) {
        total = static_cast<std::int64_t>(clip.frames.size());
      } else if (request.frames || request.shard) {
        index = document::IndexVideoFrames(clip.input);
        total = index->Frames();
        // The job points into the local `index`, which must therefore outlive the RenderVideo
        // call.
        job.index = &*index;
      } else {
        // A moving look over the whole clip needs only the number of frames, not their key frames.
        total = document::CountVideoFrames(clip.input);
      }
    } catch (const document::PictureError& e) {
      report.Error(e.what());
      return kFailed;
    }
    // The end is exclusive, and INT64_MAX stands for an open range, which is cut to the clip
    // below. Asking for frames up to 99 (end 100) of a clip of 50 fails here, naming frame 99.
    if (job.frames.end != INT64_MAX && job.frames.end > total) {
      report.Error(clip.input.Quoted() + " has " + std::to_string(total) + " frames (0 to " +
                   std::to_string(total - 1) + "), not frame " + std::to_string(job.frames.end - 1));
      return kFailed;
    }
    job.frames.end = std::min(job.frames.end, total);
    job.frames.first = std::min(job.frames.first, job.frames.end);
    // Recorded before the shard is cut, so that all shards share one sweep. In a clip of 100
    // frames cut equally, shard 2 of 4 starts at frame 25 and takes its look at 25 of 100, not at
    // 0 of 25.
    swept_first = job.frames.first;
    swept_count = job.frames.end - job.frames.first;
    if (request.shard) {
      // A clip's parts start at key frames; a sequence's every frame is one.
      ShardRange part = ShardOf(*request.shard, job.frames.end - job.frames.first);
      // ShardOf counts from 0, so the selection's start is added back. For frames 100 to 109 and
      // shard 2 of 3 it gives [3, 6), hence frames 103 to 105.
      part = {job.frames.first + part.first, job.frames.first + part.end};
      // Without a usable index, and for a sequence of pictures, the equal parts stand.
      if (index && index->usable) part = ShardAtKeyFrames(*request.shard, job.frames.first, job.frames.end, index->keys);
      job.frames = {part.first, part.end};
    }
    // No frame falls to this part (a clip's parts may get none when its
    // key frames are sparse): nothing is written.
    if (job.frames.first == job.frames.end) return kDone;
    // The count is taken after the shard is cut, so the tag gives this segment's own number of
    // frames.
    if (!clip.pattern_out && (request.frames || request.shard))
      job.tags[document::kFrameCountTag] = std::to_string(job.frames.end - job.frames.first);
  }
  job.encoding = request.video;
  // Must come before RenderVideo. The function captures by reference and takes the clip's frame
  // number, from which it subtracts the start of the sweep.
  document::RenderFramesWithLook(job, [&](std::int64_t number) {
    return request.to_settings
               ? document::SweptLook(request.settings, *request.to_settings, number - swept_first, swept_count)
               : request.settings;
  });
  // Progress: on a terminal one line, rewritten ten times a second; else
  // a line every ten seconds and one at the end.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point began = Clock::now();
  Clock::time_point shown = began;
  auto status = [&](std::int64_t done, std::int64_t total) {
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // The average since the start: 50 of 200 frames after 10 s give 5.0 frames/s and 30 s left.
    // The time left is omitted when the rate is 0 or the total is not above the count, and the
    // total shown is then never below the frames done.
    const double rate = seconds > 0 ? done / seconds : 0;
    char text[160];
    if (total > done && rate > 0)
      std::snprintf(text, sizeof text, "frame %lld/%lld, %.1f frames/s, %.0f s left", static_cast<long long>(done),
                    static_cast<long long>(total), rate, (total - done) / rate);
    else
      std::snprintf(text, sizeof text, "frame %lld/%lld, %.1f frames/s", static_cast<long long>(done),
                    static_cast<long long>(std::max(total, done)), rate);
    report.Status(text);
  };
  std::int64_t last_done = 0, last_total = 0;
  if (!request.quiet)
    job.progress = [&](std::int64_t done, std::int64_t total) {
      last_done = done;
      last_total = total;
      const Clock::time_point now = Clock::now();
      // `shown` starts at `began`, so the first line waits a full interval as well.
      if (now - shown < (report.OnTerminal() ? std::chrono::milliseconds(100) : std::chrono::seconds(10))) return;
      shown = now;
      status(done, total);
    };
  try {
    document::RenderVideo(job);
    // The interval may have swallowed the last update, so the final count is shown once more, as
    // its own total.
    if (!request.quiet && last_done > 0) status(last_done, last_done);
    report.EndProgress();
  } catch (const document::PictureError& e) {
    // Error ends an open progress line itself, so the failure paths need no EndProgress.
    report.Error(e.what());
    return kFailed;
  } catch (const std::bad_alloc&) {
    report.Error("not enough memory to render " + clip.input.Quoted());
    return kFailed;
  }
  return kDone;
}

}  // namespace cli
