// Build tool: lists the picture formats animefx reads (document::ReadFormats,
// the program's one set), for the desktop entry, the shell completion and the
// Debian package.
//
//   animefx_image_formats --mime-types   image/bmp;image/gif;...;   (desktop entry)
//   animefx_image_formats --suffixes     bmp|gif|jpeg|jpg|...       (file name pattern)
//   animefx_image_formats --packages     libqt6gui6 libqt6svg6 ...  (the packages of their readers and writers)
//
// Each list is sorted and free of repeats.
#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "document/picture_formats.h"

namespace {

QList<QByteArray> Sorted(QList<QByteArray> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc == 2 ? argv[1] : "";
  QList<QByteArray> items;
  QByteArray separator;
  if (std::strcmp(mode, "--mime-types") == 0) {
    for (const document::ReadFormat& format : document::ReadFormats()) items << format.mime_type;
  } else if (std::strcmp(mode, "--suffixes") == 0) {
    for (const document::ReadFormat& format : document::ReadFormats()) items << format.name;
    separator = "|";
  } else if (std::strcmp(mode, "--packages") == 0) {
    for (const document::ReadFormat& format : document::ReadFormats()) items << format.package;
    for (const QByteArray& name : document::ColourWriteFormatNames())
      items << document::FindWriteFormat(name)->package;
    separator = " ";
  } else {
    std::fputs("usage: animefx_image_formats --mime-types | --suffixes | --packages\n", stderr);
    return 2;
  }
  QByteArray out;
  if (separator.isEmpty()) {
    for (const QByteArray& item : Sorted(items)) out += item + ';';
  } else {
    out = Sorted(items).join(separator);
  }
  std::printf("%s\n", out.constData());
  return 0;
}
