// `animefx render`: the effects applied to picture files, without a window.
//
//   animefx render INPUT... -o OUTPUT [options]
//
// Naming any option of an effect switches that effect on; the values not
// given are the window's design values. One input renders into the file
// OUTPUT, in the format its extension (or --format) names; several inputs
// (or an OUTPUT that is an existing folder) render each into that folder
// under its own name. "-" reads the picture from standard input, "-o -"
// writes it to standard output. Every target is worked out before anything
// is rendered (render_plan.h); the file rules are document/'s
// (picture_files.h, picture_reader.h, picture_formats.h). The exit status
// is one of exit_status.h; every message goes through one Reporter
// (reporter.h), and the process is set up by startup.h.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/usage_error.h"
#include "document/effect_settings.h"
#include "document/picture_formats.h"
#include "document/preset.h"
#include "document/video_files.h"

namespace cli {

// Part `index` (1-based) of `count` equal parts of the work: of several
// inputs, those with 0-based position k in the command line where
// floor((index-1)*M/count) <= k < floor(index*M/count), M inputs in all.
struct Shard {
  int index = 1;
  int count = 1;
  friend bool operator==(const Shard&, const Shard&) = default;
};

// The positions [first, end) of the shard's part of `total` items.
struct ShardRange {
  std::int64_t first;
  std::int64_t end;
};
ShardRange ShardOf(const Shard& shard, std::int64_t total);
// The shard's part of frames [first, end) of a clip whose decoding can
// start only at its key frames (`keys`, ascending) or at `first`: each
// boundary of the equal parts moves to the nearest key frame (the earlier
// of two as near), so the parts are as near equal as the key frames allow,
// every frame falls to one part, and a part may get none.
ShardRange ShardAtKeyFrames(const Shard& shard, std::int64_t first, std::int64_t end,
                            const std::vector<std::int64_t>& keys);

struct RenderRequest {
  QStringList inputs;  // as ArgumentText keeps them (argument_text.h)
  QString output;
  document::EffectSettings settings;
  // The picture size the --preset file records: its gradient points are
  // fitted to each picture's size, except those named on the command line
  // (points_given, by option name), which are the picture's own pixels.
  std::optional<document::PictureSize> preset_size;
  std::set<std::string> points_given;
  QByteArray format;                        // --format, lower case; empty when not given
  std::optional<std::uint64_t> max_memory;  // --max-memory in bytes
  QString save_preset;                      // --save-preset; empty when not given
  document::EncodeOptions encoding;         // --png-compression, --quality
  bool strip_metadata = false;              // --strip-metadata
  std::optional<Shard> shard;               // --shard=I/N
  document::VideoEncoding video;            // --video-codec, --crf, --video-bitrate, --pix-fmt
  std::optional<document::FrameRange> frames;  // --frames=A-B
  std::optional<std::int64_t> start_number;    // --start-number
  std::optional<std::pair<int, int>> frame_rate;  // --frame-rate, as a fraction
  std::optional<document::EffectSettings> to_settings;  // --to-preset: the last frame's look
  bool quiet = false;  // --quiet: no progress
  bool help = false;
  bool version = false;
};

// Why an output in `format` cannot be written with `encoding` ("JPEG has no
// lossless mode…"), or an empty string when it can.
std::string EncodingRefusal(const document::EncodeOptions& encoding, const QByteArray& format);

// Reads the arguments that follow "render". Every value of a repeated
// option is checked and the last one counts; -o may be given once. Throws
// UsageError.
RenderRequest ParseRenderArguments(const QStringList& arguments);

QString RenderHelpText();

// Runs the command on the arguments as the system gave them (bytes); `in`
// is standard input, `out` takes the help text or a picture for "-o -",
// `err` the messages. Progress lines go to `err` when `progress` is set (a
// terminal).
int RunRender(const QByteArrayList& arguments, std::FILE* in, std::FILE* out, std::FILE* err, bool progress);

// The same for arguments as text (names encoded as the system encodes file
// names), with the process's standard input.
int RunRender(const QStringList& arguments, std::FILE* out, std::FILE* err, bool progress);

}  // namespace cli
