// Clips as the window and the command line use them: one frame of a clip
// decoded on its own, and a clip's frames given the still render of a look
// (document/video_files.h does the decoding and the writing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/effect_settings.h"
#include "document/video_files.h"
#include "imageops/image.h"

namespace document {

// The extensions of the video files IsVideoName takes, for file dialogs.
const std::vector<std::string>& VideoReadSuffixes();

// Frame `number` (from 0) of a clip's video stream: the clip is opened and
// read from its start up to that frame. `stop`, asked before each frame is
// decoded, ends the read early when it says true (an empty image is then
// returned). Throws PictureError, also for a number beyond the clip's last
// frame.
imageops::Image ReadClipFrame(const FilePath& path, std::int64_t number, const std::function<bool()>& stop = {});

// The names in a folder (no "." and ".."), as bytes; none when it cannot
// be read.
std::vector<QByteArray> FolderNames(const FilePath& folder);

// Names in natural order: runs of digits compare as numbers ("f2" before
// "f10").
bool NaturalLess(const QByteArray& a, const QByteArray& b);

// A folder as a frame sequence: its picture files (by their suffixes) in
// natural order. Empty when it holds none.
std::vector<FilePath> FolderFrames(const FilePath& folder);

// Frame `number` of a sequence, its picture file read as ReadPicture does.
// Throws PictureError when the file cannot be read, and with the render's
// message (FrameSizeMismatch) when it is not `width` x `height` pixels,
// the first frame's size.
imageops::Image ReadSequenceFrame(const std::vector<FilePath>& frames, std::int64_t number, int width, int height);

// Sets job.render to the still render (RenderPictureInto) of each frame
// with the look `look` gives for its number. The memory of the render is
// kept from frame to frame, owned by job.render.
void RenderFramesWithLook(VideoJob& job, std::function<EffectSettings(std::int64_t number)> look);

}  // namespace document
