// Helpers for the tests of picture files: raw files, pictures whose headers
// announce a size, and what a file system entry is.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

// Writes bytes to a file named by bytes; false on failure.
inline bool WriteFileBytes(const std::string& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.constData(), bytes.size());
  return static_cast<bool>(out);
}

inline QByteArray ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

inline std::uint32_t Crc32(const QByteArray& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : data) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG that announces a size in its header, with a few bytes of pixel data
// that fall far short of it.
inline QByteArray PngAnnouncing(int width, int height) {
  auto be32 = [](std::uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
    return b;
  };
  auto chunk = [&](const QByteArray& type, const QByteArray& data) {
    const QByteArray body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(Crc32(body));
  };
  const QByteArray header = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                            QByteArray("\x08\x02\x00\x00\x00", 5);
  const QByteArray pixels = qCompress(QByteArray(100, '\0')).mid(4);  // a zlib stream
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", pixels) + chunk("IEND", {});
}

// What a name is, as lstat sees it, with all that makes it what it is: a
// regular file's bytes, a link's target, or the kind of anything else.
inline std::string Describe(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (S_ISREG(st.st_mode)) {
    const QByteArray bytes = ReadFileBytes(path);
    return "file of " + std::to_string(bytes.size()) + " bytes, crc " + std::to_string(Crc32(bytes)) + ", mode " +
           std::to_string(st.st_mode & 07777);
  }
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISFIFO(st.st_mode)) return "FIFO";
  if (S_ISSOCK(st.st_mode)) return "socket";
  return "device";
}

}  // namespace testing_support
