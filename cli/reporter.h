// Every line `animefx render` prints about its work goes through one
// Reporter: messages start with "animefx render: " and end the line, and
// whatever they carry from outside (file names, option values, a preset's
// keys and values) reaches the terminal with its control characters, and
// bytes that are no UTF-8, shown as \xHH, exactly as file names are
// (document::DisplayName). Progress lines, on a terminal, rewrite one line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

// The text with every control character (C0, DEL, C1) and every byte that
// is no UTF-8 as \xHH. Text already shown this way stays as it is.
std::string Escaped(std::string_view text);

class Reporter {
 public:
  // `progress`: progress lines are shown (standard error is a terminal).
  Reporter(std::FILE* err, bool progress, std::string command = "render");

  // "animefx render: MESSAGE" on a line of its own.
  void Error(std::string_view message);
  // The same, and the pointer to the help.
  void UsageError(std::string_view message);
  // "[N/TOTAL] NAME" in place of the previous progress line; only with
  // more than one picture.
  void Progress(int number, int total, std::string_view name);
  // Ends the progress line, if one is shown.
  void EndProgress();

 private:
  void Write(const std::string& text);

  std::FILE* err_;
  bool progress_;
  std::string command_;
  bool line_open_ = false;
};

}  // namespace cli
