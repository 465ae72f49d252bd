// Build tool: lists the picture formats Qt reads here, for the desktop entry
// and the shell completion.
//
//   animefx_image_formats --mime-types   image/bmp;image/gif;...;   (desktop entry)
//   animefx_image_formats --suffixes     bmp|gif|jpeg|jpg|...       (file name pattern)
//
// Both lists are sorted and free of repeats. Only image/ types are listed:
// those are what a file manager offers to open in an image tool.
#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

QList<QByteArray> Sorted(QList<QByteArray> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const char* mode = argc == 2 ? argv[1] : "";
  QByteArray out;
  if (std::strcmp(mode, "--mime-types") == 0) {
    for (const QByteArray& type : Sorted(QImageReader::supportedMimeTypes()))
      if (type.startsWith("image/")) out += type + ';';
  } else if (std::strcmp(mode, "--suffixes") == 0) {
    QList<QByteArray> suffixes;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) suffixes << format.toLower();
    out = Sorted(suffixes).join('|');
  } else {
    std::fputs("usage: animefx_image_formats --mime-types | --suffixes\n", stderr);
    return 2;
  }
  if (out.isEmpty()) {
    std::fputs("animefx_image_formats: Qt reads no picture format here\n", stderr);
    return 1;
  }
  std::printf("%s\n", out.constData());
  return 0;
}
