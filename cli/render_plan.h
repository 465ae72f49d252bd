// Where each picture of `animefx render` goes, worked out before any
// picture is read or written.
//
// Files are compared as the system identifies them (device and inode,
// through symbolic and hard links), and targets that do not exist yet by
// their folder's identity and their name. A picture is refused up front,
// and nothing is written for it, when
// - its input is not a regular file (a FIFO, device, socket or folder;
//   standard input is the exception);
// - its target is the same file as any input, earlier or later in the line,
//   its own included;
// - its target is the same file as an earlier picture's target;
// - its target exists and is not a regular file;
// - its target's format drops colour or is not one animefx writes.
// The other pictures are still rendered. The preset file of --save-preset,
// written before any picture, is compared the same way: one that is an
// input or a picture's target makes the command line a usage error.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <string>
#include <vector>

namespace cli {

// One picture of a render. "-" is standard input as an input and standard
// output as a target.
struct PlannedPicture {
  QByteArray input;
  QByteArray target;
  QByteArray format;    // the output format's name ("png")
  std::string refusal;  // why it is refused up front; empty when it goes ahead
};

struct RenderPlan {
  std::vector<PlannedPicture> pictures;
  bool into_folder = false;  // each picture into a folder under its own name
};

// Plans the render of `inputs` into `output` (a file, a folder or "-"), in
// `format` when given (else by each target's extension; PNG on standard
// output). `input_fd` is standard input, compared with the targets when it
// is a file. `save_preset` is the preset file to write (empty when none,
// "-" for standard output). No inputs plan only the preset. Throws
// UsageError for a command line that cannot work.
RenderPlan PlanRender(const QByteArrayList& inputs, const QByteArray& output, const QByteArray& format, int input_fd,
                      const QByteArray& save_preset = {});

}  // namespace cli
