/*
 * Builds each message as a single string and writes it with a flush, closing an open progress line
 * first so that the message starts on its own line.
 */
#include "cli/reporter.h"

#include <QByteArray>

#include "document/picture_files.h"

namespace cli {

std::string Escaped(std::string_view text) {
  return document::DisplayName(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

Reporter::Reporter(std::FILE* err, bool progress, std::string command)
    : err_(err), progress_(progress), command_(std::move(command)) {}

void Reporter::Error(std::string_view message) {
  EndProgress();
  Write("animefx " + command_ + ": " + Escaped(message) + "\n");
}

void Reporter::UsageError(std::string_view message) {
  EndProgress();
  Write("animefx " + command_ + ": " + Escaped(message) + "\nTry 'animefx " + command_ + " --help'.\n");
}

void Reporter::Progress(int number, int total, std::string_view name) {
  if (!progress_ || total <= 1) return;
  // The carriage return and the erase sequence clear the old line, so a shorter name leaves no
  // remains. Only the name is escaped, as these control characters must reach the terminal.
  Write("\r\033[K[" + std::to_string(number) + "/" + std::to_string(total) + "] " + Escaped(name));
  line_open_ = true;
}

void Reporter::EndProgress() {
  if (!line_open_) return;
  line_open_ = false;
  Write("\n");
}

void Reporter::Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

}  // namespace cli
