#include "cli/video_render.h"

#include <sys/stat.h>

#include <new>

#include "cli/argument_text.h"
#include "cli/exit_status.h"
#include "cli/usage_error.h"
#include "document/picture_error.h"
#include "document/render.h"

namespace cli {
namespace {

document::FilePath PathOf(const QString& argument) { return document::FilePath::FromBytes(ArgumentBytes(argument)); }

bool SameFile(const document::FilePath& a, const document::FilePath& b) {
  struct stat sa, sb;
  return ::stat(a.CString(), &sa) == 0 && ::stat(b.CString(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

bool IsVideoRender(const RenderRequest& request) {
  if (request.inputs.size() != 1 || request.output == QLatin1String("-")) return false;
  return document::IsVideoName(PathOf(request.inputs.front())) || document::IsVideoOutputName(PathOf(request.output));
}

void CheckVideoRequest(const RenderRequest& request) {
  const document::FilePath input = PathOf(request.inputs.front()), output = PathOf(request.output);
  if (!document::IsVideoName(input))
    throw UsageError(input.Quoted() + ": a video output takes a video input (.mp4, .mkv, .mov, .webm, ...)");
  if (!document::IsVideoOutputName(output))
    throw UsageError(output.Quoted() + ": the frames of a video go into a video file (.mp4, .mkv, .mov, .webm)");
  if (const std::string problem = document::VideoEncodingProblem(request.video, output); !problem.empty())
    throw UsageError(problem);
}

int RunVideoRender(const RenderRequest& request, Reporter& report) {
  const document::FilePath input = PathOf(request.inputs.front()), output = PathOf(request.output);
  if (SameFile(input, output)) {
    report.Error("not rendering " + input.Quoted() + ": its output " + output.Quoted() + " is that input itself");
    return kFailed;
  }
  imageops::Image composite, layer;  // kept from frame to frame
  document::VideoJob job;
  job.input = input;
  job.output = output;
  job.encoding = request.video;
  job.render = [&](const imageops::Image& source, std::int64_t) -> const imageops::Image& {
    document::RenderPictureInto(source, request.settings, composite, layer);
    return composite;
  };
  try {
    document::RenderVideo(job);
  } catch (const document::PictureError& e) {
    report.Error(e.what());
    return kFailed;
  } catch (const std::bad_alloc&) {
    report.Error("not enough memory to render " + input.Quoted());
    return kFailed;
  }
  return kDone;
}

}  // namespace cli
