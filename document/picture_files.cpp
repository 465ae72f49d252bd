#include "document/picture_files.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "document/interrupts.h"
#include "document/picture_error.h"
#include "document/utf8.h"
#include "imageops/image_memory.h"

namespace document {

// --- Names ------------------------------------------------------------------

FilePath FilePath::FromBytes(QByteArray bytes) {
  FilePath path;
  path.bytes_ = std::move(bytes);
  return path;
}

FilePath FilePath::FromText(const QString& name) { return FromBytes(QFile::encodeName(name)); }

QByteArray FilePath::LastComponent() const { return bytes_.mid(bytes_.lastIndexOf('/') + 1); }

FilePath FilePath::Folder() const {
  const qsizetype slash = bytes_.lastIndexOf('/');
  if (slash < 0) return FromBytes(".");
  if (slash == 0) return FromBytes("/");
  return FromBytes(bytes_.left(slash));
}

QByteArray FilePath::Suffix() const {
  const QByteArray last = LastComponent();
  const qsizetype dot = last.lastIndexOf('.');
  if (dot <= 0) return {};  // no dot, or a hidden file's leading dot
  return last.mid(dot + 1).toLower();
}

FilePath FilePath::Join(const QByteArray& name) const {
  if (bytes_.isEmpty() || bytes_.endsWith('/')) return FromBytes(bytes_ + name);
  return FromBytes(bytes_ + '/' + name);
}

std::string FilePath::Display() const { return DisplayName(bytes_); }

std::string FilePath::Quoted() const {
  std::string text(1, '\'');
  text += Display();
  text += '\'';
  return text;
}

std::string DisplayName(const QByteArray& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const std::size_t n = static_cast<std::size_t>(bytes.size());
  for (std::size_t i = 0; i < n;) {
    char32_t code = 0;
    const int length = Utf8Sequence(p + i, n - i, code);
    const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0);
    if (length > 0 && !control) {
      out.append(reinterpret_cast<const char*>(p + i), static_cast<std::size_t>(length));
      i += static_cast<std::size_t>(length);
      continue;
    }
    const int escaped = length > 0 ? length : 1;
    for (int k = 0; k < escaped; ++k, ++i) {
      out += "\\x";
      out += kHex[p[i] >> 4];
      out += kHex[p[i] & 15];
    }
  }
  return out;
}

std::string ErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU form returns the text
}

std::string KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a file of an unknown kind";
}

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& why) { throw PictureError(what + ": " + why); }

void RefuseZeroBytes(const FilePath& path, const std::string& action) {
  if (path.Bytes().contains('\0')) Fail(action + " " + path.Quoted(), "a file name cannot hold a zero byte");
}

std::string NotRegular(mode_t mode) { return "not a regular file (" + KindOfFile(mode) + ")"; }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now and reports close's own error (0 when none).
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Waits until a non-blocking descriptor is ready; false on a poll error.
bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

std::string ByteSizeText(std::uint64_t bytes) {
  char text[64];
  if (bytes >= (1ULL << 30)) {
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1ULL << 30));
  } else if (bytes >= (1ULL << 20)) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1ULL << 20));
  } else {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return text;
}

namespace {

// Reads to the end of `fd`: `expected` bytes at first (the file's size),
// growing when more come; more than `limit` is refused.
// Why more than `limit` bytes are refused: the memory `bound` names ("that
// --max-memory allows"), or by default the largest picture file.
std::string BeyondLimit(std::uint64_t limit, const std::string& bound) {
  if (bound.empty()) return "it holds more than " + ByteSizeText(limit) + ", more than any picture animefx takes";
  return "it holds more than the " + ByteSizeText(limit) + " of memory " + bound;
}

QByteArray ReadAll(int fd, const std::string& what, std::uint64_t limit, std::uint64_t expected,
                   const std::string& bound) {
  QByteArray data;
  std::uint64_t total = 0;
  // The bytes go into pages not yet touched: a large file's are huge ones.
  auto grow = [&](std::uint64_t bytes) {
    data.resize(static_cast<qsizetype>(bytes));
    imageops::AdviseHugePages(data.data() + total, static_cast<std::size_t>(data.size()) - total);
  };
  grow(std::min<std::uint64_t>(expected + 1, limit + 1));
  for (;;) {
    if (total == static_cast<std::uint64_t>(data.size())) {
      if (total > limit) Fail(what, BeyondLimit(limit, bound));
      grow(std::min<std::uint64_t>(std::max<std::uint64_t>(total * 2, 1 << 16), limit + 1));
    }
    const ssize_t n = ::read(fd, data.data() + total, static_cast<std::size_t>(data.size() - total));
    if (n > 0) {
      total += static_cast<std::uint64_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN)) Fail(what, ErrorText(errno));
    } else {
      Fail(what, ErrorText(errno));
    }
  }
  if (total > limit) Fail(what, BeyondLimit(limit, bound));
  data.resize(static_cast<qsizetype>(total));
  return data;
}

// A random-access device over a descriptor that keeps the errno of the
// first failed call, so that a failed write can say why.
class DescriptorDevice final : public QIODevice {
 public:
  explicit DescriptorDevice(int fd) : fd_(fd) {}
  int Error() const { return error_; }

  bool isSequential() const override { return false; }
  qint64 size() const override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
  }
  bool seek(qint64 pos) override {
    if (!QIODevice::seek(pos)) return false;
    if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) return Failed();
    return true;
  }

 protected:
  qint64 readData(char* data, qint64 max) override {
    for (;;) {
      const ssize_t n = ::read(fd_, data, static_cast<std::size_t>(max));
      if (n >= 0) return n;
      if (errno != EINTR) {
        Failed();
        return -1;
      }
    }
  }
  // After a failed write the rest is dropped, yet reported as written: the
  // error is kept for the caller, and the encoder finishes on its ordinary
  // path (Qt's PNG writer loses memory when its device fails under it).
  qint64 writeData(const char* data, qint64 length) override {
    qint64 done = 0;
    while (done < length && error_ == 0) {
      const ssize_t n = ::write(fd_, data + done, static_cast<std::size_t>(length - done));
      if (n > 0) {
        done += n;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n == 0) errno = EIO;
        Failed();
      }
    }
    return length;
  }

 private:
  bool Failed() {
    if (error_ == 0) error_ = errno;
    return false;
  }
  int fd_;
  int error_ = 0;
};

// The temporary file being written, for RemoveUnfinishedFile: its folder's
// descriptor and its name are stored before the flag is set, and the flag
// cleared before they go, so a signal handler sees a whole entry or none.
char g_unfinished[NAME_MAX + 1];
int g_unfinished_folder = -1;
volatile std::sig_atomic_t g_unfinished_set = 0;

// A temporary file in a folder (opened by its descriptor, so that a path
// near PATH_MAX works too), removed unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(int folder, QByteArray name, int fd) : folder_(folder), name_(std::move(name)), fd_(fd) {
    if (g_unfinished_set == 0 && static_cast<std::size_t>(name_.size()) <= NAME_MAX) {
      std::memcpy(g_unfinished, name_.constData(), static_cast<std::size_t>(name_.size()) + 1);
      g_unfinished_folder = folder_;
      g_unfinished_set = 1;
      registered_ = true;
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!kept_) ::unlinkat(folder_, name_.constData(), 0);
    if (registered_) g_unfinished_set = 0;
  }
  int Fd() const { return fd_.Get(); }
  const QByteArray& Name() const { return name_; }
  int Close() { return fd_.Close(); }
  void Keep() {
    if (registered_) g_unfinished_set = 0;
    registered_ = false;
    kept_ = true;
  }

 private:
  int folder_;
  QByteArray name_;
  Descriptor fd_;
  bool kept_ = false;
  bool registered_ = false;
};

// A new temporary file in the folder `folder` (a descriptor) beside the file
// named `name`: a hidden name with the target's name in it, ".NAME.XXXXXXXX.tmp".
// The target's part is cut to what the folder's file system takes
// (NAME_MAX), down to none at all (".XXXXXXXX.tmp") when even that is too
// long there.
TemporaryFile CreateTemporaryBeside(int folder, const QByteArray& name, const std::string& what) {
  // An interruption between creating the file and noting its name for
  // RemoveUnfinishedFile would leave it behind: it waits until both are done.
  const InterruptsBlocked held;
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr qsizetype kAround = 14;  // ".", ".", 8 letters and ".tmp"
  const long name_max = ::fpathconf(folder, _PC_NAME_MAX);
  const qsizetype longest = std::min<qsizetype>(NAME_MAX, name_max > 0 ? static_cast<qsizetype>(name_max) : 255);
  qsizetype stem_length = std::clamp<qsizetype>(longest - kAround, 0, 100);
  for (int attempt = 0;; ++attempt) {
    const QByteArray stem = name.left(stem_length);
    QByteArray temporary = stem.isEmpty() ? QByteArray(".") : "." + stem + ".";
    for (int i = 0; i < 8; ++i) temporary += kLetters[random() % (sizeof kLetters - 1)];
    temporary += ".tmp";
    const int fd =
        ::openat(folder, temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return TemporaryFile(folder, temporary, fd);
    if (errno == ENAMETOOLONG && stem_length > 0) {
      stem_length = stem_length > 16 ? stem_length / 2 : 0;
      continue;
    }
    if (errno != EEXIST || attempt == 100) Fail(what, ErrorText(errno));
  }
}

// Gives the new file the replaced one's owner, group and mode, as far as the
// process may: any owner as root, else a group the user belongs to. The
// owner goes first, since a change of owner clears the set-user-ID bits.
void KeepOwnerAndMode(int fd, const struct stat& replaced) {
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  ::fchmod(fd, replaced.st_mode & 07777);  // as good as the file system allows
}

}  // namespace

void RemoveUnfinishedFile() {
  if (g_unfinished_set != 0) ::unlinkat(g_unfinished_folder, g_unfinished, 0);
}

QByteArray ReadRegularFile(const FilePath& path, std::uint64_t limit, const std::string& bound) {
  const std::string what = "cannot read " + path.Quoted();
  RefuseZeroBytes(path, "cannot read");
  struct stat st;
  if (::stat(path.CString(), &st) != 0) Fail(what, ErrorText(errno));
  if (!S_ISREG(st.st_mode)) Fail(what, NotRegular(st.st_mode));
  // Not blocking matters only if the name was swapped for a FIFO since.
  Descriptor fd(::open(path.CString(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.Get() < 0) Fail(what, ErrorText(errno));
  if (::fstat(fd.Get(), &st) != 0) Fail(what, ErrorText(errno));
  if (!S_ISREG(st.st_mode)) Fail(what, NotRegular(st.st_mode));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit && bound.empty())
    Fail(what, "it is " + ByteSizeText(size) + ", more than any picture animefx takes (" + ByteSizeText(limit) + ")");
  if (size > limit)
    Fail(what, "it is " + ByteSizeText(size) + ", more than the " + ByteSizeText(limit) + " of memory " + bound);
  return ReadAll(fd.Get(), what, limit, size, bound);
}

QByteArray ReadStream(int fd, const std::string& name, std::uint64_t limit, const std::string& bound) {
  return ReadAll(fd, "cannot read " + name, limit, 0, bound);
}

void WriteStream(int fd, const QByteArray& data, const std::string& name) {
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, static_cast<std::size_t>(data.size() - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT)) Fail("cannot write " + name, ErrorText(errno));
    } else {
      Fail("cannot write " + name, ErrorText(n == 0 ? EIO : errno));
    }
  }
}

void ReplaceFile(const FilePath& path, const std::function<std::string(QIODevice&)>& fill) {
  const std::string what = "cannot write " + path.Quoted();
  RefuseZeroBytes(path, "cannot write");

  // The file to replace: the one a symbolic link names, if the name is one.
  FilePath target = path;
  struct stat st;
  if (::lstat(path.CString(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.CString(), nullptr), &std::free);
    if (!real) {
      if (errno == ENOENT) Fail(what, "it is a symbolic link to a file that does not exist");
      Fail(what, ErrorText(errno));
    }
    target = FilePath::FromBytes(QByteArray(real.get()));
  }
  bool exists = false;
  if (::stat(target.CString(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) Fail(what, NotRegular(st.st_mode));
    exists = true;
  } else if (errno != ENOENT) {
    Fail(what, ErrorText(errno));
  }

  // The folder by a descriptor: names are made and renamed in it, whatever
  // the length of the path to it.
  Descriptor folder(::open(target.Folder().CString(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) Fail(what, ErrorText(errno));
  const QByteArray name = target.LastComponent();
  TemporaryFile temporary = CreateTemporaryBeside(folder.Get(), name, what);
  if (exists) KeepOwnerAndMode(temporary.Fd(), st);

  std::string reason;
  int error = 0;
  {
    DescriptorDevice device(temporary.Fd());
    device.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    reason = fill(device);
    error = device.Error();
  }
  if (error != 0) Fail(what, ErrorText(error));
  if (!reason.empty()) Fail(what, reason);
  if (::fsync(temporary.Fd()) != 0) Fail(what, ErrorText(errno));
  if (const int close_error = temporary.Close(); close_error != 0) Fail(what, ErrorText(close_error));
  // A name with several hard links is one of them: the rename gives this
  // name the new file, and the other names keep the old content.
  if (::renameat(folder.Get(), temporary.Name().constData(), folder.Get(), name.constData()) != 0)
    Fail(what, ErrorText(errno));
  temporary.Keep();

  // The new name on disk too, as far as the folder can be synced.
  Descriptor synced(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (synced.Get() >= 0) ::fsync(synced.Get());
}

}  // namespace document
