// The names of video files and numbered frames (video_files.h): plain
// name checks that need no FFmpeg, for the program and the video module
// alike.
#include <algorithm>
#include <iterator>

#include "document/video_files.h"

namespace document {
namespace {

constexpr const char* kReadSuffixes[] = {"mp4", "mkv", "mov", "webm", "avi", "m4v", "mpg", "mpeg", "ts", "m2ts",
                                         "mts", "wmv", "flv", "ogv", "3gp", "y4m", "nut", "mxf"};
constexpr const char* kWriteSuffixes[] = {"mp4", "mkv", "mov", "webm"};

}  // namespace

bool IsVideoName(const FilePath& path) {
  const QByteArray suffix = path.Suffix();
  return std::any_of(std::begin(kReadSuffixes), std::end(kReadSuffixes),
                     [&](const char* s) { return suffix == s; });
}

bool IsVideoOutputName(const FilePath& path) {
  const QByteArray suffix = path.Suffix();
  return std::any_of(std::begin(kWriteSuffixes), std::end(kWriteSuffixes),
                     [&](const char* s) { return suffix == s; });
}

std::string FrameSizeMismatch(const FilePath& file, std::int64_t number, int width, int height, int first_width,
                              int first_height) {
  return file.Quoted() + " (frame " + std::to_string(number) + ") is " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels, not " + std::to_string(first_width) + " x " +
         std::to_string(first_height) + " as the first frame";
}

// Copies the pattern and puts the number in place of its conversion: "f%04d.png" with 7 gives
// "f0007.png", and "%%" gives one '%'. The pattern must have the form IsFramePattern accepts,
// since the letter after the digits is skipped without a look.
FilePath PatternName(const FilePath& pattern, std::int64_t number) {
  const QByteArray& bytes = pattern.Bytes();
  QByteArray out;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '%') {
      out += bytes[i];
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    int width = 0;
    while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') width = width * 10 + (bytes[j++] - '0');
    // The width is a minimum: 12345 under "%04d" keeps its five digits. Padding is with zeros even
    // when the width has no leading 0, so "%4d" acts like "%04d".
    QByteArray digits = QByteArray::number(static_cast<qlonglong>(number));
    while (digits.size() < width) digits.prepend('0');
    out += digits;
    i = j;  // the 'd'
  }
  return FilePath::FromBytes(out);
}

// At most three digits may stand between '%' and 'd', a leading 0 included, which keeps the width
// PatternName reads at 999 or less. "%004d" passes and "%0004d" does not.
bool IsFramePattern(const FilePath& path) {
  const QByteArray& bytes = path.Bytes();
  int found = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '%') continue;
    if (i + 1 < bytes.size() && bytes[i + 1] == '%') {
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    if (j < bytes.size() && bytes[j] == '0') ++j;
    while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9' && j - i < 4) ++j;
    if (j >= bytes.size() || bytes[j] != 'd') return false;
    ++found;
    i = j;
  }
  // A pattern needs exactly one number, and it must be in the file's name: a '%' in the folder
  // refuses the path, even one written as "%%".
  return found == 1 && !path.Folder().Bytes().contains('%');
}

}  // namespace document
