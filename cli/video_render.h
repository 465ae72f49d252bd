// `animefx render` of a clip: one video input (or a video output), every
// frame rendered as the still render of that frame (document/video_files.h).
#pragma once

#include "cli/render_command.h"
#include "cli/reporter.h"

namespace cli {

// Whether the request renders a clip: its one input or its output is a
// video file by its extension.
bool IsVideoRender(const RenderRequest& request);

// Checks the request's video choices (output container, encoder, pixel
// format, quality) before anything runs. Throws UsageError.
void CheckVideoRequest(const RenderRequest& request);

// Renders the clip; returns the exit status (exit_status.h).
int RunVideoRender(const RenderRequest& request, Reporter& report);

}  // namespace cli
