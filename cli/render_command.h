// `animefx render`: the effects applied to picture files, without a window.
//
//   animefx render INPUT... -o OUTPUT [options]
//
// Naming any option of an effect switches that effect on; the values not
// given are the window's design values. One input renders into the file
// OUTPUT, in the format its extension names; several inputs (or an OUTPUT
// that is an existing folder) render each into that folder under its own
// name. Exit status: 0 when every picture was rendered, 1 when one failed,
// 2 for a usage error (nothing is rendered then).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <stdexcept>

#include "document/effect_settings.h"

namespace cli {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RenderRequest {
  QStringList inputs;
  QString output;
  document::EffectSettings settings;
  bool help = false;
  bool version = false;
};

// Reads the arguments that follow "render". Throws UsageError.
RenderRequest ParseRenderArguments(const QStringList& arguments);

QString RenderHelpText();

// Runs the command; `out` and `err` take its output and messages. Progress
// lines go to `err` when `progress` is set (a terminal).
int RunRender(const QStringList& arguments, std::FILE* out, std::FILE* err, bool progress);

}  // namespace cli
