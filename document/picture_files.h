// Picture files on disk, named by bytes.
//
// On Linux a file name is a string of bytes that need not be valid UTF-8.
// Names travel here as those bytes and files are opened by them, so a name
// is never changed on its way. Reading takes regular files only and never
// blocks on a FIFO or device; writing replaces regular files only, through a
// temporary file in the same folder that is renamed over the target once it
// is complete and on disk. Every failure says why in the system's words
// ("No space left on device", "Permission denied").
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QIODevice;

namespace document {

// A file name as the system keeps it.
class FilePath {
 public:
  FilePath() = default;
  static FilePath FromBytes(QByteArray bytes);
  // Text as the system encodes file names (UTF-8 here).
  static FilePath FromText(const QString& name);

  const QByteArray& Bytes() const { return bytes_; }
  const char* CString() const { return bytes_.constData(); }
  bool IsEmpty() const { return bytes_.isEmpty(); }

  // The last component of the name (after the last '/'), which is empty
  // for a name that ends with '/'.
  QByteArray LastComponent() const;
  // The folder part: everything up to the last '/', "." when there is none
  // and "/" for names directly under the root.
  FilePath Folder() const;
  // The last component's extension in lower-case ASCII, or empty.
  QByteArray Suffix() const;
  // This path with `name` added as a component.
  FilePath Join(const QByteArray& name) const;

  // The name for messages (see DisplayName), and the same in quotes.
  std::string Display() const;
  std::string Quoted() const;

  friend bool operator==(const FilePath&, const FilePath&) = default;

 private:
  QByteArray bytes_;
};

// A name fit for a one-line message: valid UTF-8 as it stands, every other
// byte and every control character as \xHH (so a name can neither break the
// line nor send a terminal an escape sequence, and two names never look
// alike).
std::string DisplayName(const QByteArray& bytes);

// The system's words for an errno value ("No space left on device").
std::string ErrorText(int error);

// What a file that is not a regular file is, for messages: "a folder",
// "a FIFO", "a character device", "a block device", "a socket".
std::string KindOfFile(mode_t mode);

// A size in bytes for messages: "512 bytes", "3.5 MiB", "10.0 GiB".
std::string ByteSizeText(std::uint64_t bytes);

// Largest file that reading takes: no picture that fits the layer set
// needs a bigger one.
constexpr std::uint64_t kMaxFileBytes = 4ULL << 30;

// Reads a whole regular file (symbolic links followed). Folders, FIFOs,
// devices and sockets are refused without reading or blocking on them.
// Throws PictureError ("cannot read 'x': Permission denied").
//
// A smaller `limit` may stand for the memory the work may take: `bound`
// then says whose limit it is ("that --max-memory allows", "the system has
// available"), and a larger file is refused before it is read, a stream
// once it has given one byte more.
QByteArray ReadRegularFile(const FilePath& path, std::uint64_t limit = kMaxFileBytes, const std::string& bound = {});

// Reads an open descriptor (standard input) to its end; `name` is what
// messages call it. More than `limit` bytes are refused. Throws
// PictureError.
QByteArray ReadStream(int fd, const std::string& name, std::uint64_t limit = kMaxFileBytes,
                      const std::string& bound = {});

// Writes all of `data` to an open descriptor (standard output). Throws
// PictureError naming `name` and the system's reason.
void WriteStream(int fd, const QByteArray& data, const std::string& name);

// Puts a new file in place of `path`. `fill` writes the content into a
// random-access device and returns an empty string, or the reason it
// failed. The content goes to a new temporary file in the target's folder,
// which is synced and then renamed over the target; a symbolic link is
// followed to the file it names. An existing target that is not a regular
// file is refused and left alone. On every failure the temporary file is
// removed, an existing file keeps its content, and PictureError says why.
// A replaced file keeps its permission bits, and its owner and group as far
// as the process may set them (any as root, else a group of the user's). A
// name with several hard links is replaced as one of them: the other names
// keep the old content. The temporary file's name is cut short to what the
// folder's file system takes, and a target whose path is near PATH_MAX works
// too.
void ReplaceFile(const FilePath& path, const std::function<std::string(QIODevice&)>& fill);

// Removes the temporary file ReplaceFile is writing, if any. Safe to call
// from a signal handler: a program that is interrupted while it writes
// (Ctrl+C) leaves no temporary file behind either.
void RemoveUnfinishedFile();

}  // namespace document
