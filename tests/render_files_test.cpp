// `animefx render` as a user and an attacker would run it: the real
// program, with names given as bytes, on inputs and targets of every kind.
// Each row sets up a folder, runs one command line in it and checks the exit
// status, what the messages say, which files must be left exactly as they
// were, which must now hold a picture and which must not exist. Every row
// also checks that no temporary file is left behind and that no message
// says "Unknown error".
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "document/picture_io.h"
#include "document/preset.h"
#include "tests/oracle/render_oracle.h"
#include "tests/picture_files_support.h"
#include "tests/test_support.h"

namespace {

using document::EffectSettings;
using imageops::Image;
using testing_support::Describe;
using testing_support::Difference;

// --- Running the program ------------------------------------------------------

struct RunOptions {
  // It is sent only when `input_file` is empty, since the child then has no pipe on descriptor 0.
  // Left empty, it makes the parent close the writing end at once, so the program reads end of
  // file.
  QByteArray input{};            // standard input through a pipe
  // Opened after the child has changed into the row's folder, so a relative name would be looked
  // up there. If it cannot be opened, the child ends with status 125 before the program starts.
  std::string input_file{};      // or standard input opened on this file
  // Opened for writing without being created, so it must already exist, as /dev/full does.
  // `Result::out` then stays empty, because nothing is written to the pipe.
  std::string output_file{};     // standard output into this file instead of a pipe
  // Has no effect when the tests already run as an ordinary user.
  bool unprivileged = false;     // run as nobody when the tests run as root
  // Soft and hard limit are both set to this value, so a program without privileges cannot raise
  // it again.
  rlim_t file_size_limit = 0;    // RLIMIT_FSIZE, none when 0
  // It bounds the descriptor numbers, not just how many are open: with 5 the program may use 0 to
  // 4, which leaves 3 and 4 beside the three standard ones.
  rlim_t open_files_limit = 0;   // RLIMIT_NOFILE, none when 0
  rlim_t address_space_limit = 0; // RLIMIT_AS (ulimit -v), none when 0
  // An ignored signal stays ignored across execv, whereas a handler would be reset. That is how
  // the program can find it ignored from its first instruction.
  std::vector<int> ignored{};    // signals the program starts with ignored (nohup, a shell's background job)
  // Closed after the pipes or files were put in place, so the program starts with these numbers
  // free, and its next open may be given one of them.
  std::vector<int> closed{};     // standard descriptors the program starts without
  // Needs a non-empty `input`: half of 1000 bytes is 500, and the other 500 are sent after the
  // signal. A program that ignores the signal can therefore still finish its picture.
  int signal_while_reading = 0;  // sent once the program has read half of `input`
};

// Statuses 125, 126 and 127 come from the child's own preparation: 125 when the folder or a
// redirected file cannot be opened, 126 when privileges cannot be dropped, 127 when the program
// cannot be executed. No row expects them, so each shows up as a failed status check.
struct Result {
  int status = -1;  // the exit status, or minus the signal that ended it
  std::string out, err;
};

// Runs `animefx render ARGS...` in `folder`. Everything the child does
// after fork is async-signal-safe.
Result RunProgram(const std::string& folder, const std::vector<std::string>& args, const RunOptions& o) {
  // The argument list is built before the fork because allocating memory is not async-signal-safe.
  // `argv` points into these strings, so `words` must not change or go away until the child has
  // called execv.
  std::vector<std::string> words{ANIMEFX_PROGRAM, "render"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // A program that stops reading its standard input leaves the rest unsent,
  // without ending the test.
  ::signal(SIGPIPE, SIG_IGN);
  // O_CLOEXEC closes the child's copies of all six ends when the program starts, while the
  // duplicates made by dup2 lack the flag and stay open as 0, 1 and 2. If the program inherited
  // in[1], it would be a writer of its own standard input and never see its end.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    // Comes before the two opens and execv, so that every relative name in the options and in the
    // arguments refers to the row's folder.
    if (::chdir(folder.c_str()) != 0) ::_exit(125);
    const int stdin_fd = o.input_file.empty() ? in[0] : ::open(o.input_file.c_str(), O_RDONLY);
    const int stdout_fd = o.output_file.empty() ? out[1] : ::open(o.output_file.c_str(), O_WRONLY);
    if (stdin_fd < 0 || stdout_fd < 0) ::_exit(125);
    ::dup2(stdin_fd, 0);
    ::dup2(stdout_fd, 1);
    ::dup2(err[1], 2);
    // The limits survive execv and so bind the program. They are set in the child, which leaves
    // the test process and the later rows without them.
    if (o.file_size_limit > 0) {
      const rlimit limit{o.file_size_limit, o.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // This also covers a SIGPIPE listed here, as it comes after the default action was restored
    // above.
    for (int signal : o.ignored) ::signal(signal, SIG_IGN);
    // Has to follow the dup2 calls, which would otherwise open the descriptors again.
    for (int fd : o.closed) ::close(fd);
    // Set only after everything the child needs is open. Lowering the limit does not close
    // descriptors that are already above it, but it could make a later open or dup2 fail.
    if (o.open_files_limit > 0) {
      const rlimit limit{o.open_files_limit, o.open_files_limit};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Set this late because it also counts for the child itself: forked from the tests, it may
    // already use more than the limit, and new mappings would then fail.
    if (o.address_space_limit > 0) {
      const rlimit limit{o.address_space_limit, o.address_space_limit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // The groups are dropped first and the user last, since after setuid the process no longer has
    // the right to change its groups. Ending with 126 on failure keeps a row that expects
    // "Permission denied" from running as root.
    if (o.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  // The parent has just closed its copies of the child's ends. Without that, it would itself
  // remain a writer of out and err, and the reads below would never reach end of file.
  Result result;
  // Counts the bytes of `input` handed to the pipe so far. It never passes `input_end`, which is
  // the half-way mark until the signal is sent and the full size afterwards.
  qsizetype written = 0;
  int in_fd = in[1];
  // With a signal to send, half the input goes first; once the program has
  // read all of it (it is then running its own code), the signal follows.
  qsizetype input_end = o.signal_while_reading ? o.input.size() / 2 : o.input.size();
  // With nothing to send, the end is closed here, because the loop closes it only after a write.
  if (o.input.isEmpty()) {
    ::close(in_fd);
    // The value -1 marks the end as closed, both for poll, which skips negative descriptors, and
    // for the checks that guard writing and closing.
    in_fd = -1;
  }
  // The loop runs until both streams have reached end of file and not until the program exits, so
  // output still lying in the pipes at its exit is collected too.
  bool out_open = true, err_open = true;
  // Bounds the time spent polling, so that a program which waits for ever, for instance on a FIFO
  // without a writer, fails its row instead of holding up the whole run. The steady clock is not
  // moved by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((out_open || err_open) && std::chrono::steady_clock::now() < deadline) {
    // True only between the first half and the signal: without a signal, `in_fd` is closed as soon
    // as everything is written. In this state the pipe is left out of poll, since a drained pipe
    // is always writable and the loop would spin.
    const bool waiting = in_fd >= 0 && written == input_end;  // for the program to read what it has
    // The order matters below: 0 is standard output, 1 is standard error and 2 is standard input.
    // A stream that has ended is passed as -1, for which poll reports no events.
    pollfd fds[3] = {
        {out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {waiting ? -1 : in_fd, POLLOUT, 0}};
    // No event announces that the program has emptied its input pipe, so that state is looked at
    // every 5 ms. If poll fails, the loop ends with the streams still marked open, and the program
    // is killed below.
    if (::poll(fds, 3, waiting ? 5 : 1000) < 0) break;
    char buffer[65536];
    // Both streams are read in one loop, so that a program which fills one pipe is not stuck while
    // the parent reads only the other.
    for (int k = 0; k < 2; ++k) {
      // POLLHUP must count as well: when the last writer closes an empty pipe, only that is
      // reported, and the read that then returns 0 is what marks the stream as ended.
      if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (k == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        (k == 0 ? out_open : err_open) = false;
      }
    }
    // POLLERR means that the program has closed its standard input. The write then fails, SIGPIPE
    // being ignored, and the branch below closes this end; otherwise poll would report the same
    // error again and again.
    if (in_fd >= 0 && written < input_end && (fds[2].revents & (POLLOUT | POLLERR))) {
      const ssize_t n = ::write(in_fd, o.input.constData() + written, static_cast<std::size_t>(input_end - written));
      if (n > 0) written += n;
      // Closing after the last byte is what gives the program its end of file. At the half-way
      // mark `written` is still below the full size, so the pipe stays open for the second half.
      if (n <= 0 || written == o.input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    int unread = 0;
    // FIONREAD tells how many bytes are still in the pipe, so 0 means that the program has taken
    // the whole first half. For 1000 bytes: 500 are written, the count falls to 0, the signal goes
    // out and `input_end` becomes 1000. The test `input_end < size` is then false, so the signal
    // is sent only once.
    if (in_fd >= 0 && written == input_end && input_end < o.input.size() && ::ioctl(in_fd, FIONREAD, &unread) == 0 &&
        unread == 0) {
      ::kill(pid, o.signal_while_reading);
      input_end = o.input.size();
    }
  }
  // Still open when the program ended before taking all its input, or when the time ran out.
  if (in_fd >= 0) ::close(in_fd);
  ::close(out[0]);
  ::close(err[0]);
  // A stream still open here means that the deadline passed or poll failed. Killing the program
  // first keeps the waitpid below from waiting for one that would not end by itself.
  if (out_open || err_open) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit with 2 gives 2, and an end by SIGTERM, which is 15, gives -15. A run killed for its
  // time gives -9, a value no row expects.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

// Tries the change of user in a child, because a process that has given up root cannot take it
// back. Root may still be refused it, for example in a container that does not map the id 65534.
// An ordinary user needs no change, so the answer is then yes at once.
bool CanRunUnprivileged() {
  if (::geteuid() != 0) return true;
  const pid_t pid = ::fork();
  // Uses the same calls in the same order as RunProgram, so that the answer holds for the rows.
  // Keep the two alike.
  if (pid == 0) ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every name under a folder, as paths relative to it.
void Walk(const std::string& root, const std::string& relative, std::vector<std::string>& names) {
  // For the root itself `relative` is empty, which gives "root/". A folder that cannot be opened
  // adds nothing beyond its own name, which the caller has already recorded.
  DIR* d = ::opendir((root + "/" + relative).c_str());
  if (!d) return;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = relative.empty() ? name : relative + "/" + name;
    // Folders are recorded as well as files, each before what it holds, so an empty folder also
    // shows in the list.
    names.push_back(path);
    struct stat st;
    // lstat does not follow links, so a link to a folder is listed but not entered. Its files are
    // not counted twice, and links that form a circle cannot make the recursion endless.
    if (::lstat((root + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Walk(root, path, names);
  }
  ::closedir(d);
}

// --- The folder each row works in ----------------------------------------------

class Folder {
 public:
  // Only keeps the path: the caller must have a directory there before the other methods are used.
  // The first test makes one for each row, and the second uses the fixture's own folder.
  explicit Folder(std::string path) : path_(std::move(path)) {}
  // Joins the bytes as they are, without resolving ".." or links, so names that are not UTF-8 pass
  // through unchanged.
  std::string At(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

  // A picture file in the format its extension names.
  Image Picture(const std::string& name, int width, int height, std::uint32_t seed = 1) const {
    // Different seeds and sizes let a row tell its inputs apart: if one were written in place of
    // another, a comparison would show it. The returned image is what was given to the writer,
    // while the rows that check pixels read the file back, since a format such as JPEG does not
    // keep them exactly.
    const Image image = testing_support::Opaque(testing_support::PatternImage(width, height, seed));
    // The path is made from raw bytes rather than from a QString, which could not carry a name
    // such as "in\xff.png" unchanged.
    document::WritePicture(image, document::FilePath::FromBytes(QByteArray::fromStdString(At(name))));
    return image;
  }
  // A picture of random noise, which compresses badly and writes slowly.
  Image Noise(const std::string& name, int width, int height) const {
    // The fixed seed gives the same pixels for the same size in each run, so the sizes that the
    // limit rows depend on do not vary.
    const Image image = testing_support::Opaque(testing_support::RandomImage(width, height, 7));
    document::WritePicture(image, document::FilePath::FromBytes(QByteArray::fromStdString(At(name))));
    return image;
  }
  // The assertions of this class need functions that return void. A failed one leaves only the
  // helper, so the row still runs, but with the failure recorded and the file's name printed.
  void Bytes(const std::string& name, const QByteArray& bytes) const {
    ASSERT_TRUE(testing_support::WriteFileBytes(At(name), bytes)) << name;
  }
  QByteArray Read(const std::string& name) const { return testing_support::ReadFileBytes(At(name)); }
  // The mode passes through the umask, which main sets to 022, so 0755 is kept and the rows that
  // run as nobody can enter the folder.
  void Make(const std::string& name) const { ASSERT_EQ(::mkdir(At(name).c_str(), 0755), 0) << name; }
  void Fifo(const std::string& name) const { ASSERT_EQ(::mkfifo(At(name).c_str(), 0644), 0) << name; }
  // The target is stored as written and is not joined to the folder. A relative one is therefore
  // resolved from the place of the link, and an absolute one such as /dev/null works too.
  void Link(const std::string& target, const std::string& name) const {
    ASSERT_EQ(::symlink(target.c_str(), At(name).c_str()), 0) << name;
  }
  // Here both names are taken in the folder, unlike in Link, because a hard link is made from an
  // existing file and stores no path.
  void HardLink(const std::string& existing, const std::string& name) const {
    ASSERT_EQ(::link(At(existing).c_str(), At(name).c_str()), 0) << name;
  }
  void Socket(const std::string& name) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = At(name);
    // The strict comparison leaves room for the closing zero byte that strcpy adds. A long path of
    // the temporary folder would fail here with a clear message.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // Binding is what creates the entry in the folder.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket stays in the folder
  }
  // Unlike the mode given to mkdir, this one is not changed by the umask. Use it after the file or
  // the folder's contents are made, since it may take away the right to do so.
  void Mode(const std::string& name, mode_t mode) const { ASSERT_EQ(::chmod(At(name).c_str(), mode), 0) << name; }

  // Decodes inside the test process and not through the program. The rows count on an exception
  // for a file that holds no readable picture.
  Image Decoded(const std::string& name) const {
    return document::ReadPicture(document::FilePath::FromBytes(QByteArray::fromStdString(At(name))));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    Walk(path_, "", names);
    // readdir promises no order, so the names are sorted to let a row compare the whole list with
    // a fixed one.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// The settings that rows expect from a bare `--glow`: everything at its default except the switch.
// They are given to the oracle to work out the expected picture.
EffectSettings Glow() {
  EffectSettings s;
  s.glow.on = true;
  return s;
}

// Also leaves "whole.jpg" in the folder, next to whatever the caller makes of the returned bytes.
// Noise compresses badly, so the pixel data fills most of the file, and taking off the last tenth,
// 1000 bytes becoming 900, cuts into it and not into the header.
QByteArray JpegCutInItsPixels(const Folder& f, int width = 48, int height = 48) {
  f.Noise("whole.jpg", width, height);
  const QByteArray whole = f.Read("whole.jpg");
  return whole.left(whole.size() * 9 / 10);
}

// --- The rows --------------------------------------------------------------------

struct Row {
  // The rows use designated initialisers, which C++ accepts only in the order of declaration. A
  // new field must go where the rows can name it in that order.
  const char* name = "";
  // May be left out when the row needs no files. It runs in an empty folder of the row's own, so
  // rows can use the same names without meeting.
  std::function<void(const Folder&)> setup{};
  std::vector<std::string> args{};
  // A negative signal number stands for an end by that signal. The rows expecting 2 list no
  // created file, while those expecting 1 may do so, for the inputs that still succeeded.
  int status = 0;
  // Searched for as parts of the text, in any order, so a row can give just the piece of a message
  // that matters to it.
  std::vector<std::string> messages{};   // each must be in what the program prints on standard error
  std::vector<std::string> unchanged{};  // exactly as before: kind, bytes, link target, mode
  // Each must be described as a file, not as a link or a folder, and must decode. Its pixels are
  // compared only where `check` does so.
  std::vector<std::string> created{};    // regular files that hold a picture
  std::vector<std::string> absent{};
  // Called after `setup`, so it can read a file that the row has just made and pass its bytes as
  // input.
  std::function<RunOptions(const Folder&)> options{};         // how the program runs, when not plainly
  // Runs after all the common checks, even when some of them failed, so it must cope with an
  // output that is not there.
  std::function<void(const Folder&, const Result&)> check{};  // anything else to check
};

// Standard input through a pipe: the bytes of a file of the folder.
RunOptions PipedFrom(const Folder& f, const std::string& name) { return {.input = f.Read(name)}; }

// Each row describes one run in full and depends on no other, so rows may be added, moved or
// removed freely. In rows with several inputs, what is expected of the remaining ones shows
// whether the failure of one stops the others.
std::vector<Row> Rows() {
  return {
      // 1. A render never touches an input.
      {.name = "the folder of an input as the output, with a later input of the same name",
       .setup =
           [](const Folder& f) {
             // Both inputs lead to d/x.png. For the first that is the input itself, and for the
             // second it is the file of another input, hence the two different messages.
             f.Make("d"), f.Make("e");
             f.Picture("d/x.png", 9, 7, 1), f.Picture("e/x.png", 8, 6, 2);
           },
       .args = {"d/x.png", "e/x.png", "-o", "d/"},
       .status = 1,
       .messages = {"not rendering 'd/x.png': its output 'd/x.png' is that input itself",
                    "not rendering 'e/x.png': its output 'd/x.png' is the input 'd/x.png'"},
       .unchanged = {"d/x.png", "e/x.png"}},
      {.name = "an output folder that holds a later input",
       .setup =
           [](const Folder& f) {
             // The conflict lies with an input that comes later on the command line. It can only
             // be found if all inputs are known before the first output is written: by the time
             // f/x.png was reached, it would already be overwritten.
             f.Make("f"), f.Make("g");
             f.Picture("g/x.png", 9, 7, 1), f.Picture("f/x.png", 8, 6, 2);
           },
       .args = {"g/x.png", "f/x.png", "-o", "f/"},
       .status = 1,
       .messages = {"not rendering 'g/x.png': its output 'f/x.png' is the input 'f/x.png'",
                    "not rendering 'f/x.png': its output 'f/x.png' is that input itself"},
       .unchanged = {"f/x.png", "g/x.png"}},
      {.name = "an input through a symbolic link",
       .setup =
           [](const Folder& f) {
             // The two names differ, so comparing them as text would find nothing. The link has to
             // be followed to see that both lead to one file.
             f.Picture("real.png", 9, 7);
             f.Link("real.png", "link.png");
           },
       .args = {"link.png", "-o", "real.png", "--glow"},
       .status = 1,
       .messages = {"not rendering 'link.png': its output 'real.png' is that input itself"},
       .unchanged = {"real.png", "link.png"}},
      {.name = "an input through a hard link",
       .setup =
           [](const Folder& f) {
             // There is no link to follow here: both names are equal entries of the same file, and
             // only the file's identity tells that they belong together.
             f.Picture("a.png", 9, 7);
             f.HardLink("a.png", "b.png");
           },
       .args = {"a.png", "-o", "b.png"},
       .status = 1,
       .messages = {"not rendering 'a.png': its output 'b.png' is that input itself"},
       .unchanged = {"a.png", "b.png"}},
      {.name = "an input through a linked folder",
       .setup =
           [](const Folder& f) {
             // Here the folder is what differs in name, so d/x.png and alias/x.png are one file
             // though neither is itself a link.
             f.Make("d");
             f.Picture("d/x.png", 9, 7);
             f.Link("d", "alias");
           },
       .args = {"d/x.png", "-o", "alias/"},
       .status = 1,
       .messages = {"not rendering 'd/x.png': its output 'alias/x.png' is that input itself"},
       .unchanged = {"d/x.png"}},
      {.name = "standard input read from the output file",
       .setup = [](const Folder& f) { f.Picture("x.png", 9, 7); },
       .args = {"-", "-o", "x.png"},
       .status = 1,
       .messages = {"not rendering standard input: its output 'x.png' is that input itself"},
       .unchanged = {"x.png"},
       .options = [](const Folder& f) { return RunOptions{.input_file = f.At("x.png")}; }},
      {.name = "the other inputs are still rendered",
       .setup =
           [](const Folder& f) {
             // The first picture would land on itself and is refused, while the second goes to the
             // free name d/y.png. Status 1 together with a created file shows that the refusal
             // concerns one input only.
             f.Make("d"), f.Make("e");
             f.Picture("d/x.png", 9, 7, 1), f.Picture("e/y.png", 8, 6, 2);
           },
       .args = {"d/x.png", "e/y.png", "-o", "d"},
       .status = 1,
       .messages = {"its output 'd/x.png' is that input itself"},
       .unchanged = {"d/x.png", "e/y.png"},
       .created = {"d/y.png"}},
      {.name = "two inputs of one name",
       .setup =
           [](const Folder& f) {
             // The pictures differ in size, 9 x 7 and 8 x 6, so the check below can tell which of
             // them became out/s.png.
             f.Make("a"), f.Make("b"), f.Make("out");
             f.Picture("a/s.png", 9, 7, 1), f.Picture("b/s.png", 8, 6, 2);
           },
       .args = {"a/s.png", "b/s.png", "-o", "out", "--glow"},
       .status = 1,
       .messages = {"not rendering 'b/s.png': its output 'out/s.png' is also the output of 'a/s.png'"},
       .unchanged = {"a/s.png", "b/s.png"},
       .created = {"out/s.png"},
       .check =
           [](const Folder& f, const Result&) {
             // An empty difference means equal. The expected picture is computed from a/s.png by
             // the oracle, which proves that the first input kept the name and was rendered with
             // the glow.
             EXPECT_EQ(Difference(f.Decoded("out/s.png"), oracle::Render(f.Decoded("a/s.png"), Glow())), "");
           }},

      // 2. Only regular files are replaced; only regular files and standard
      // input are read, and nothing blocks.
      {.name = "a FIFO as the output",
       .setup =
           [](const Folder& f) {
             // Nobody reads from this FIFO, so simply opening it for writing would block. The kind
             // of file has to be known before that.
             f.Picture("in.png", 9, 7);
             f.Fifo("fifo.png");
           },
       .args = {"in.png", "-o", "fifo.png"},
       .status = 1,
       .messages = {"cannot write 'fifo.png': not a regular file (a FIFO)"},
       .unchanged = {"fifo.png", "in.png"}},
      {.name = "a link to a device as the output",
       .setup =
           [](const Folder& f) {
             // Writing through the link would reach the device, and replacing the name would
             // destroy the link. The row allows neither: it expects a refusal and the link as it
             // was.
             f.Picture("in.png", 9, 7);
             f.Link("/dev/null", "null.png");
           },
       .args = {"in.png", "-o", "null.png"},
       .status = 1,
       .messages = {"cannot write 'null.png': not a regular file (a character device)"},
       .unchanged = {"null.png"}},
      {.name = "a folder where an output in a folder would go",
       .setup =
           [](const Folder& f) {
             // "out" is a folder, so the picture's own name is added to it, and out/in.png is then
             // a folder too. The check must therefore look at the final name and not only at the
             // argument.
             f.Picture("in.png", 9, 7);
             f.Make("out"), f.Make("out/in.png");
           },
       .args = {"in.png", "-o", "out"},
       .status = 1,
       .messages = {"cannot write 'out/in.png': not a regular file (a folder)"},
       .unchanged = {"out/in.png"}},
      {.name = "a FIFO, a device and a socket as inputs, with a picture after them",
       .setup =
           [](const Folder& f) {
             // Each of these would cause trouble if read: the FIFO has no writer and would block,
             // and /dev/zero never ends. The picture comes last to show that the program gets past
             // all three.
             f.Fifo("fifo.png");
             f.Socket("socket.png");
             f.Picture("in.png", 9, 7);
             f.Make("out");
           },
       .args = {"fifo.png", "/dev/zero", "socket.png", "in.png", "-o", "out"},
       .status = 1,
       .messages = {"cannot read 'fifo.png': not a regular file (a FIFO)",
                    "cannot read '/dev/zero': not a regular file (a character device)",
                    "cannot read 'socket.png': not a regular file (a socket)"},
       .unchanged = {"fifo.png", "socket.png"},
       .created = {"out/in.png"},
       .absent = {"out/fifo.png", "out/zero", "out/socket.png"}},

      // 3. Pipes.
      {.name = "standard input to standard output",
       .setup = [](const Folder& f) { f.Picture("in.png", 19, 11); },
       .args = {"-", "-o", "-", "--glow"},
       .status = 0,
       .options = [](const Folder& f) { return PipedFrom(f, "in.png"); },
       .check =
           [](const Folder& f, const Result& r) {
             // No `--format` is given, and standard output has no extension to go by. Decoding
             // explicitly as PNG fixes the format that is expected in that case.
             const QImage out = QImage::fromData(QByteArray::fromStdString(r.out), "png");
             // Stops here when nothing could be decoded, as the comparison needs a picture.
             ASSERT_FALSE(out.isNull());
             EXPECT_EQ(Difference(document::ImageFromQImage(out), oracle::Render(f.Decoded("in.png"), Glow())), "");
           }},
      {.name = "standard output in the format asked for",
       .setup = [](const Folder& f) { f.Picture("in.png", 19, 11); },
       .args = {"in.png", "-o", "-", "--format=bmp"},
       .status = 0,
       .check =
           [](const Folder& f, const Result& r) {
             // A BMP file begins with the letters BM. Without an effect, the pixels must equal
             // those of the input exactly.
             ASSERT_EQ(r.out.substr(0, 2), "BM");
             const QImage out = QImage::fromData(QByteArray::fromStdString(r.out), "bmp");
             EXPECT_EQ(Difference(document::ImageFromQImage(out), f.Decoded("in.png")), "");
           }},
      {.name = "standard input to a file",
       .setup = [](const Folder& f) { f.Picture("in.png", 19, 11); },
       .args = {"-", "-o", "out.jpg"},
       .status = 0,
       .created = {"out.jpg"},
       .options = [](const Folder& f) { return PipedFrom(f, "in.png"); }},
      {.name = "standard input among several inputs",
       .setup =
           [](const Folder& f) {
             // The picture before the "-" would be rendered if the inputs were simply taken in
             // turn. That out/in.png is absent shows that the command line is refused as a whole
             // beforehand.
             f.Picture("in.png", 9, 7);
             f.Make("out");
           },
       .args = {"in.png", "-", "-o", "out"},
       .status = 2,
       .messages = {"standard input ('-') can only be the one input, not one of 2"},
       .absent = {"out/in.png"}},
      {.name = "several pictures to standard output",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "in.png", "-o", "-"},
       .status = 2,
       .messages = {"standard output ('-o -') takes one picture, not 2"}},
      {.name = "a full standard output",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "-"},
       .status = 1,
       .messages = {"cannot write to standard output: No space left on device"},
       .options = [](const Folder&) { return RunOptions{.output_file = "/dev/full"}; }},

      // 4. Formats that cannot hold the result are refused before any work.
      {.name = "a grey-only format",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "out.pgm"},
       .status = 2,
       .messages = {"'out.pgm': PGM keeps only grey levels, not the colours"},
       .absent = {"out.pgm"}},
      {.name = "a 1-bit format asked for",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "out.png", "--format=wbmp"},
       .status = 2,
       .messages = {"--format: WBMP keeps only black and white, not the colours"},
       .absent = {"out.png"}},
      // The inputs below announce their size and hold no pixels: a check
      // after decoding would find them damaged (exit 1) instead.
      {.name = "too wide for an icon, found before decoding",
       .setup = [](const Folder& f) { f.Bytes("wide.png", testing_support::PngAnnouncing(300, 20)); },
       .args = {"wide.png", "-o", "out.ico"},
       .status = 2,
       .messages = {"cannot write 'wide.png' (300 x 20 pixels) to 'out.ico': ICO holds at most 256 pixels a side"},
       .absent = {"out.ico"}},
      {.name = "too wide for JPEG, found before decoding",
       .setup = [](const Folder& f) { f.Bytes("wide.png", testing_support::PngAnnouncing(70000, 10)); },
       .args = {"wide.png", "-o", "out.jpg"},
       .status = 2,
       .messages = {"JPEG holds at most 65500 pixels a side"},
       .absent = {"out.jpg"}},
      {.name = "too large for WebP on standard output, found before decoding",
       .setup = [](const Folder& f) { f.Bytes("big.png", testing_support::PngAnnouncing(16384, 2)); },
       .args = {"big.png", "-o", "-", "--format=webp"},
       .status = 2,
       .messages = {"to standard output: WebP holds at most 16383 pixels a side"}},
      {.name = "in a batch, a picture too large for the format fails alone",
       .setup =
           [](const Folder& f) {
             // With its 300 columns the first picture passes the icon limit of 256, and the
             // second, 20 x 10, fits. The same fault in a single picture gives status 2 above; in
             // a batch it counts as one failed input and gives 1.
             f.Picture("big.png", 300, 20), f.Picture("small.png", 20, 10);
             f.Make("out");
           },
       .args = {"big.png", "small.png", "-o", "out", "--format=ico"},
       .status = 1,
       .messages = {"cannot write 'big.png' (300 x 20 pixels) to 'out/big.ico': ICO holds at most 256 pixels a side"},
       .unchanged = {"big.png", "small.png"},
       .created = {"out/small.ico"},
       .absent = {"out/big.ico"}},
      {.name = "in a batch, a target in a format animefx does not write",
       .setup =
           [](const Folder& f) {
             // Without `--format` the output takes over the input's name with its extension, so a
             // GIF input asks for a GIF output. Only that picture fails.
             f.Bytes("x.gif", testing_support::ReadFileBytes(ANIMEFX_CORPUS "/rgb.gif"));
             f.Picture("y.png", 9, 7);
             f.Make("out");
           },
       .args = {"x.gif", "y.png", "-o", "out"},
       .status = 1,
       .messages = {"cannot write 'out/x.gif': animefx cannot write 'gif' pictures (choose another with --format)"},
       .created = {"out/y.png"},
       .absent = {"out/x.gif"}},

      // 5. A damaged picture is never a success.
      {.name = "half a BMP, over an existing output",
       .setup =
           [](const Folder& f) {
             f.Picture("whole.bmp", 20, 10);
             // The numbers of the message follow from this cut: 20 pixels of 3 bytes make rows of
             // 60 bytes without padding, and 10 rows make 600. The headers take 54 bytes, so 300 -
             // 54 = 246 bytes of pixels are left. Changing the size or the cut changes the
             // message.
             f.Bytes("half.bmp", f.Read("whole.bmp").left(300));
             // The text is no picture on purpose: whatever the program might write over it would
             // show as a change.
             f.Bytes("out.png", "the old output");
           },
       .args = {"half.bmp", "-o", "out.png"},
       .status = 1,
       .messages = {"'half.bmp' is damaged: the file ends before its pixel data does (246 of 600 bytes)"},
       .unchanged = {"out.png"}},
      {.name = "a GIF missing its end",
       .setup =
           [](const Folder& f) {
             const QByteArray gif = testing_support::ReadFileBytes(ANIMEFX_CORPUS "/codes.gif");
             f.Bytes("cut.gif", gif.left(gif.size() - 100));
           },
       .args = {"cut.gif", "-o", "out.png"},
       .status = 1,
       .messages = {"'cut.gif' is damaged: the file ends before its picture does"},
       .absent = {"out.png"}},
      {.name = "a JPEG cut in its pixels",
       .setup = [](const Folder& f) { f.Bytes("cut.jpg", JpegCutInItsPixels(f)); },
       .args = {"cut.jpg", "-o", "out.png"},
       .status = 1,
       .messages = {"'cut.jpg' is damaged: Corrupt JPEG data: premature end of data segment"},
       .absent = {"out.png"}},
      // JPEG to JPEG goes by rows, decoder to encoder: rows the encoder has
      // written (past a ring's worth, in the taller picture) never make a file.
      {.name = "a JPEG cut in its pixels, to a new JPEG",
       .setup = [](const Folder& f) { f.Bytes("cut.jpg", JpegCutInItsPixels(f, 64, 600)); },
       .args = {"cut.jpg", "--glow", "-o", "out.jpg"},
       .status = 1,
       .messages = {"'cut.jpg' is damaged: Corrupt JPEG data: premature end of data segment"},
       .absent = {"out.jpg"}},
      {.name = "a JPEG cut in its pixels, over a JPEG",
       .setup =
           [](const Folder& f) {
             // The program must not empty or replace the target before the input has been decoded
             // to its end, or the old content would be lost to a failed render.
             f.Bytes("cut.jpg", JpegCutInItsPixels(f));
             f.Bytes("out.jpg", "the old output");
           },
       .args = {"cut.jpg", "-o", "out.jpg"},
       .status = 1,
       .messages = {"'cut.jpg' is damaged: Corrupt JPEG data: premature end of data segment"},
       .unchanged = {"out.jpg"}},

      // 6. Failures say why in the system's words.
      {.name = "a missing input",
       .args = {"missing.png", "-o", "out.png"},
       .status = 1,
       .messages = {"cannot read 'missing.png': No such file or directory"},
       .absent = {"out.png"}},
      {.name = "an input nobody may read",
       .setup =
           [](const Folder& f) {
             f.Picture("secret.png", 9, 7);
             // Mode 0 does not stop root, which is why this row runs as nobody. The picture has to
             // be written before its rights are taken away.
             f.Mode("secret.png", 0);
           },
       .args = {"secret.png", "-o", "out.png"},
       .status = 1,
       .messages = {"cannot read 'secret.png': Permission denied"},
       .unchanged = {"secret.png"},
       .absent = {"out.png"},
       .options = [](const Folder&) { return RunOptions{.unprivileged = true}; }},
      {.name = "a folder nobody may write to",
       .setup =
           [](const Folder& f) {
             f.Picture("in.png", 9, 7);
             f.Make("locked");
             // With 0555 the folder can still be listed and entered, but no name can be added to
             // it. The test gives the right back after the row.
             f.Mode("locked", 0555);
           },
       .args = {"in.png", "-o", "locked/out.png"},
       .status = 1,
       .messages = {"cannot write 'locked/out.png': Permission denied"},
       .unchanged = {"locked"},
       .absent = {"locked/out.png"},
       .options = [](const Folder&) { return RunOptions{.unprivileged = true}; }},
      {.name = "a file size limit reached part way through the write",
       .setup =
           [](const Folder& f) {
             // 120 x 120 pixels of 3 bytes are 43200 bytes of noise, which hardly shrink, so the
             // PNG passes the limit of 20000 bytes and the write breaks off midway. With SIGXFSZ
             // ignored, the system reports this as an error of the write.
             f.Noise("in.png", 120, 120);
             f.Bytes("out.png", "the old output");
           },
       .args = {"in.png", "-o", "out.png"},
       .status = 1,
       .messages = {"cannot write 'out.png': File too large"},
       .unchanged = {"out.png"},
       .options = [](const Folder&) { return RunOptions{.file_size_limit = 20000, .ignored = {SIGXFSZ}}; }},

      // 7. Names are bytes.
      {.name = "names that are not UTF-8",
       .setup = [](const Folder& f) { f.Picture("in\xff.png", 9, 7); },
       .args = {"in\xff.png", "-o", "out\xfe.png", "--glow"},
       .status = 0,
       .unchanged = {"in\xff.png"},
       .created = {"out\xfe.png"},
       .check =
           [](const Folder& f, const Result&) {
             // Comparing the full list shows two things at once: the output carries exactly the
             // bytes that were asked for, and no second file with a converted name was made.
             EXPECT_EQ(f.Names(), (std::vector<std::string>{"in\xff.png", "out\xfe.png"}));
           }},
      {.name = "such names into a folder",
       .setup =
           [](const Folder& f) {
             // The letter t and the dot end the hexadecimal escapes before them. A following
             // letter from a to f, or a digit, would be taken into the escape, so such a name
             // would need its literal split.
             f.Picture("\xe9t\xe9.png", 9, 7);
             f.Make("out");
           },
       .args = {"\xe9t\xe9.png", "-o", "out"},
       .status = 0,
       .unchanged = {"\xe9t\xe9.png"},
       .created = {"out/\xe9t\xe9.png"}},
      {.name = "a missing name that is not UTF-8",
       .args = {"miss\xff.png", "-o", "out.png"},
       .status = 1,
       .messages = {"cannot read 'miss\\xff.png': No such file or directory"}},

      // 8. Options mean what they say.
      {.name = "every value of a repeated option",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "out.png", "--glow-opacity=abc", "--glow-opacity=5"},
       .status = 2,
       .messages = {"--glow-opacity: 'abc' is not a whole number"},
       .absent = {"out.png"}},
      {.name = "a repeated -o",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "a.png", "-o", "b.png"},
       .status = 2,
       .messages = {"-o is given more than once"},
       .absent = {"a.png", "b.png"}},

      // 9. Memory is stated and bounded, before decoding.
      {.name = "more memory than allowed",
       .setup = [](const Folder& f) { f.Bytes("huge.png", testing_support::PngAnnouncing(16384, 16384)); },
       .args = {"huge.png", "-o", "out.png", "--bleed", "--diffuse", "--soft-focus", "--light", "--color-para",
                "--glow", "--max-memory=2G"},
       .status = 1,
       .messages = {"'huge.png' (16384 x 16384 pixels) needs about 2.1 GiB of memory to render, more than the "
                    "2.0 GiB that --max-memory allows"},
       .absent = {"out.png"}},
      {.name = "a batch goes on after a picture that needs too much",
       .setup =
           [](const Folder& f) {
             // The announced picture has 8192 x 8192 = 67108864 pixels, and the estimate of 578.4
             // MiB exceeds the 512 MiB allowed. The 9 x 7 picture stays far below, so it is
             // rendered.
             f.Bytes("huge.png", testing_support::PngAnnouncing(8192, 8192));
             f.Picture("in.png", 9, 7);
             f.Make("out");
           },
       .args = {"huge.png", "in.png", "-o", "out", "--glow", "--max-memory=512M"},
       .status = 1,
       .messages = {"'huge.png' (8192 x 8192 pixels) needs about 578.4 MiB of memory to render, more than the "
                    "512.0 MiB"},
       .created = {"out/in.png"},
       .absent = {"out/huge.png"}},

      // 10. Signals and limits. A signal the caller ignored stays ignored;
      // one it did not still ends the program, without a temporary file.
      {.name = "under nohup, a hang-up while reading",
       .setup = [](const Folder& f) { f.Noise("in.png", 60, 40); },
       .args = {"-", "-o", "out.png"},
       .status = 0,
       .created = {"out.png"},
       .options =
           [](const Folder& f) {
             // The hang-up arrives after the first half of the picture has been read, and the
             // second half follows it. A finished out.png therefore shows that the program went on
             // reading.
             return RunOptions{.input = f.Read("in.png"), .ignored = {SIGHUP}, .signal_while_reading = SIGHUP};
           }},
      {.name = "as a shell's background job, an interrupt while reading",
       .setup = [](const Folder& f) { f.Noise("in.png", 60, 40); },
       .args = {"-", "-o", "out.png"},
       .status = 0,
       .created = {"out.png"},
       .options =
           [](const Folder& f) {
             // A shell without job control starts its background jobs with both of these signals
             // ignored, so the row sets both and sends one.
             return RunOptions{.input = f.Read("in.png"), .ignored = {SIGINT, SIGQUIT}, .signal_while_reading = SIGINT};
           }},
      {.name = "a termination that is not ignored, while reading",
       .setup = [](const Folder& f) { f.Noise("in.png", 60, 40); },
       .args = {"-", "-o", "out.png"},
       .status = -SIGTERM,
       .absent = {"out.png"},
       .options =
           [](const Folder& f) { return RunOptions{.input = f.Read("in.png"), .signal_while_reading = SIGTERM}; }},
      {.name = "a file size limit, its signal not ignored: the write fails and the batch goes on",
       .setup =
           [](const Folder& f) {
             // SIGXFSZ keeps its default action here, which would end the program at the limit.
             // Status 1 shows that it survives. The limit holds for each file on its own, so the
             // small picture still fits under 20000 bytes.
             f.Noise("in.png", 120, 120), f.Picture("small.png", 9, 7);
             f.Make("out");
           },
       .args = {"in.png", "small.png", "-o", "out"},
       .status = 1,
       .messages = {"cannot write 'out/in.png': File too large"},
       .created = {"out/small.png"},
       .absent = {"out/in.png"},
       .options = [](const Folder&) { return RunOptions{.file_size_limit = 20000}; }},
      {.name = "standard input closed",
       .args = {"-", "-o", "out.png"},
       .status = 1,
       .messages = {"cannot read standard input: Bad file descriptor"},
       .absent = {"out.png"},
       .options = [](const Folder&) { return RunOptions{.closed = {0}}; }},
      {.name = "standard output closed",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "-"},
       .status = 1,
       .messages = {"cannot write to standard output: Bad file descriptor"},
       .options = [](const Folder&) { return RunOptions{.closed = {1}}; }},
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' run time needs descriptors of its own: it checks
                                    // memory through a pipe, and without one reports false faults
      {.name = "too few file descriptors for the decoder of a TIFF",
       .setup = [](const Folder& f) { f.Picture("in.tif", 9, 7); },
       .args = {"in.tif", "-o", "out.png"},
       .status = 1,
       .messages = {"cannot read 'in.tif': Too many open files"},
       .unchanged = {"in.tif"},
       .absent = {"out.png"},
       .options = [](const Folder&) { return RunOptions{.open_files_limit = 5}; }},
#endif

      // 11. The preset file joins the plan: it is written first, so it may
      // be no input and no target.
      {.name = "--save-preset naming the input",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "out.png", "--save-preset", "in.png"},
       .status = 2,
       .messages = {"--save-preset 'in.png' is the input 'in.png'"},
       .unchanged = {"in.png"},
       .absent = {"out.png"}},
      {.name = "--save-preset naming the input through a symbolic link",
       .setup =
           [](const Folder& f) {
             // The link bears the name of a preset, so only following it reveals the picture
             // behind it.
             f.Picture("in.png", 9, 7);
             f.Link("in.png", "look.json");
           },
       .args = {"in.png", "-o", "out.png", "--save-preset", "look.json"},
       .status = 2,
       .messages = {"--save-preset 'look.json' is the input 'in.png'"},
       .unchanged = {"in.png", "look.json"},
       .absent = {"out.png"}},
      {.name = "--save-preset naming an existing output",
       .setup =
           [](const Folder& f) {
             f.Picture("in.png", 9, 7);
             f.Bytes("out.png", "the old output");
           },
       .args = {"in.png", "-o", "out.png", "--save-preset", "out.png"},
       .status = 2,
       .messages = {"--save-preset 'out.png' is also the output 'out.png' of 'in.png'"},
       .unchanged = {"in.png", "out.png"}},
      {.name = "--save-preset naming a new output in a folder, spelt otherwise",
       .setup =
           [](const Folder& f) {
             // out/in.png does not exist yet, so there is no file whose identity could be
             // compared. The match has to come from the folder and the name, however the path to
             // them is spelt.
             f.Picture("in.png", 9, 7);
             f.Make("out");
           },
       .args = {"in.png", "-o", "out", "--save-preset", "./out/in.png"},
       .status = 2,
       .messages = {"--save-preset './out/in.png' is also the output 'out/in.png' of 'in.png'"},
       .absent = {"out/in.png"}},
      {.name = "--save-preset - and -o - both",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "-", "--save-preset", "-"},
       .status = 2,
       .messages = {"--save-preset - and -o - would both write to standard output"},
       .check = [](const Folder&, const Result& r) { EXPECT_EQ(r.out, ""); }},
      {.name = "--save-preset - writes standard output",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "out.png", "--save-preset", "-", "--glow-opacity=40"},
       .status = 0,
       .created = {"out.png"},
       .absent = {"-"},
       .check =
           [](const Folder&, const Result& r) {
             // The command line gives only `--glow-opacity=40`, yet the expected settings have the
             // glow switched on: giving the value of an effect also turns that effect on.
             EffectSettings look = Glow();
             look.glow.opacity = 40;
             EffectSettings written;
             // Standard output must hold the preset and nothing else, or it would not parse. If it
             // does not, `written` keeps the defaults and the next line fails as well.
             EXPECT_NO_THROW(written = document::SettingsFromPreset(QByteArray::fromStdString(r.out))) << r.out;
             EXPECT_EQ(written, look);
           }},

      // 12. Nothing from outside reaches the terminal raw.
      {.name = "an option value with terminal controls",
       .args = {"in.png", "-o", "out.png", "--glow-opacity=\x1b]0;owned\x07\x9b"},
       .status = 2,
       .messages = {"--glow-opacity: '\\x1b]0;owned\\x07\\x9b' is not a whole number"},
       .check = [](const Folder&, const Result& r) { EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err; }},
      {.name = "an unknown option with terminal controls",
       .args = {"in.png", "-o", "out.png", "--\x1b[2J"},
       .status = 2,
       .messages = {"\\x1b[2J"},
       .check = [](const Folder&, const Result& r) { EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err; }},
      {.name = "a preset's key and value with terminal controls",
       .setup =
           [](const Folder& f) {
             f.Picture("in.png", 9, 7);
             f.Bytes("look.json", R"({"format": "animefx-preset", "version": 1, "bleed": {"strength": "\u001b[2J"}})");
           },
       .args = {"in.png", "-o", "out.png", "--preset", "look.json"},
       .status = 2,
       .messages = {"--preset: 'look.json': bleed.strength takes weak, normal or strong, not '\\x1b[2J'"},
       .absent = {"out.png"},
       .check = [](const Folder&, const Result& r) { EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err; }},

      // 13. Small misreports.
      {.name = "--help into a full standard output",
       .args = {"--help"},
       .status = 1,
       .messages = {"cannot write the help to standard output: No space left on device"},
       .options = [](const Folder&) { return RunOptions{.output_file = "/dev/full"}; }},
      {.name = "--version into a full standard output",
       .args = {"--version"},
       .status = 1,
       .messages = {"cannot write the version to standard output: No space left on device"},
       .options = [](const Folder&) { return RunOptions{.output_file = "/dev/full"}; }},
      {.name = "a cursor is a cursor",
       .setup = [](const Folder& f) { f.Picture("in.png", 19, 11); },
       .args = {"in.png", "-o", "out.cur"},
       .status = 0,
       .created = {"out.cur"},
       .check =
           [](const Folder& f, const Result&) {
             const QByteArray cursor = f.Read("out.cur");
             // 22 bytes are the 6 of the header and the 16 of one directory entry, the least that
             // a cursor file with one picture holds before its image.
             ASSERT_GE(cursor.size(), 22);
             // The length 4 is given because the bytes include zeros, at the first of which a
             // plain string would end.
             EXPECT_EQ(cursor.left(4), QByteArray("\0\0\2\0", 4)) << "type 2 in the header";
             EXPECT_EQ(Difference(f.Decoded("out.cur"), f.Decoded("in.png")), "");
           }},
      {.name = "a GIF output",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "x.gif"},
       .status = 2,
       .messages = {"'x.gif': animefx cannot write 'gif' pictures"},
       .absent = {"x.gif"}},
      {.name = "a PNG compression beyond any integer",
       .setup = [](const Folder& f) { f.Picture("in.png", 9, 7); },
       .args = {"in.png", "-o", "out.png", "--png-compression=9999999999999"},
       .status = 2,
       .messages = {"--png-compression must be from 0 to 9, not 9999999999999"},
       .absent = {"out.png"}},

      // 14. Memory.
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer takes more address space than any such limit
      // A limit of the address space (ulimit -v) counts among the memory the
      // system has available; where --max-memory allows more, a decoder that
      // cannot get its memory says so, never that the picture is damaged.
      {.name = "an address space limit refuses a picture before it is decoded",
       .setup = [](const Folder& f) { f.Bytes("huge.png", testing_support::PngAnnouncing(16000, 16000)); },
       .args = {"huge.png", "-o", "out.png", "--glow"},
       .status = 1,
       .messages = {"'huge.png' (16000 x 16000 pixels) needs about", "the system has available"},
       .absent = {"out.png"},
       .options = [](const Folder&) { return RunOptions{.address_space_limit = 1ULL << 30}; }},
      {.name = "a decoder short of address space says the memory ran out",
       .setup = [](const Folder& f) { f.Bytes("huge.png", testing_support::PngAnnouncing(16000, 16000)); },
       .args = {"huge.png", "-o", "out.png", "--glow", "--max-memory=100G"},
       .status = 1,
       .messages = {"not enough memory to render 'huge.png'"},
       .absent = {"out.png"},
       .options = [](const Folder&) { return RunOptions{.address_space_limit = 1ULL << 30}; }},
#endif
      {.name = "standard input is read no further than --max-memory allows",
       .args = {"-", "-o", "out.png", "--max-memory=1M"},
       .status = 1,
       .messages = {"cannot read standard input: it holds more than the 1.0 MiB of memory that --max-memory allows"},
       .absent = {"out.png"},
       .options = [](const Folder&) { return RunOptions{.input = QByteArray(3 << 20, 'x')}; }},
      {.name = "a file larger than --max-memory allows is not read",
       .setup = [](const Folder& f) { f.Bytes("big.png", QByteArray(3 << 20, 'x')); },
       .args = {"big.png", "-o", "out.png", "--max-memory=2M"},
       .status = 1,
       .messages = {"cannot read 'big.png': it is 3.0 MiB, more than the 2.0 MiB of memory that --max-memory allows"},
       .absent = {"out.png"}},
  };
}

// Gives each test a temporary folder of its own. TearDown deletes what lies inside, entries before
// their folder and links without following them, so that a linked folder or device is not touched.
// Level 0, the folder itself, is left to QTemporaryDir.
class RenderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Room for the rows that run as nobody.
    ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
  }
  // QTemporaryDir cannot spell names that are no UTF-8: the system removes
  // what the rows made.
  void TearDown() override {
    ::nftw(
        dir_.path().toLocal8Bit().constData(),
        [](const char* path, const struct stat*, int, FTW* at) { return at->level > 0 ? ::remove(path) : 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  // Its destructor runs after TearDown and then only has an empty folder to remove.
  QTemporaryDir dir_;
};

// Takes each row through the same steps: make the folder, set up, describe the files that must not
// change, run the program, then compare. The expectations do not stop at a failure, so one run
// reports all the rows that are wrong.
TEST_F(RenderFiles, EveryRuleOnEveryKindOfInputAndTarget) {
  // Asked once before the loop, as the answer is the same for all rows and costs a fork.
  const bool unprivileged = CanRunUnprivileged();
  int row_number = 0;
  for (Row& row : Rows()) {
    // Adds the row's name to each failure below, which would otherwise show only the shared line
    // of this loop.
    SCOPED_TRACE(row.name);
    // A numbered folder, row1, row2 and so on, keeps the leftovers of one row out of the next, and
    // also out of the listing that looks for temporary files.
    const Folder f(dir_.path().toStdString() + "/row" + std::to_string(++row_number));
    ASSERT_EQ(::mkdir(f.Path().c_str(), 0755), 0);
    if (row.setup) row.setup(f);
    const RunOptions options = row.options ? row.options(f) : RunOptions{};
    // Only root can get here, since an ordinary user always passes the test. Without the change of
    // user root would be let through where the row expects a refusal, so the row is left out and
    // its name printed.
    if (options.unprivileged && !unprivileged) {
      std::printf("  skipped (cannot run as nobody here): %s\n", row.name);
      continue;
    }

    std::vector<std::string> before;
    // Has to come after the setup and right before the run. The descriptions stand in the order of
    // `unchanged`, and the comparison below pairs them by index.
    for (const std::string& name : row.unchanged) before.push_back(Describe(f.At(name)));
    const Result r = RunProgram(f.Path(), row.args, options);

    EXPECT_EQ(r.status, row.status) << r.err;
    for (const std::string& message : row.messages) EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
    for (std::size_t i = 0; i < row.unchanged.size(); ++i)
      EXPECT_EQ(Describe(f.At(row.unchanged[i])), before[i]) << row.unchanged[i] << " changed";
    for (const std::string& name : row.created) {
      // rfind with position 0 looks only at the start, so this asks whether the description begins
      // with "file of". A link to a picture would decode as well, and this line is what rejects
      // it.
      EXPECT_EQ(Describe(f.At(name)).rfind("file of", 0), 0u) << name << " is " << Describe(f.At(name));
      EXPECT_NO_THROW(f.Decoded(name)) << name;
    }
    for (const std::string& name : row.absent) EXPECT_EQ(Describe(f.At(name)), "missing") << name;
    // Looks for ".tmp" anywhere in a name and in all subfolders, so no row may use it in the names
    // of its own files.
    for (const std::string& name : f.Names())
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
    if (row.check) row.check(f, r);
    ::chmod(f.At("locked").c_str(), 0755);  // so that the folder can be removed
  }
}

// A signal at any moment of a write leaves the old file or the complete new
// one, never a part. Interrupted (Ctrl+C) or terminated, the program also
// removes its temporary file; killed, it cannot.
TEST_F(RenderFiles, ASignalDuringAWriteLeavesTheOldFileOrTheNewOne) {
  const Folder f(dir_.path().toStdString());
  // 1600 x 1200 pixels of 3 bytes make 5760000 bytes of noise. Compressing and writing them takes
  // long enough for the parent to notice the temporary file and send a signal before it is done.
  f.Noise("in.png", 1600, 1200);
  const Image expected = f.Decoded("in.png");  // no effect: the render is the picture itself
  struct Case {
    int signal;
    int delay_ms;  // after the temporary file appears
  };
  // The delays spread the signals from the start of the write to a point where it may be over.
  // Either outcome is accepted, as the speed of the machine decides which one occurs.
  const Case cases[] = {{SIGKILL, 0}, {SIGKILL, 5}, {SIGKILL, 40}, {SIGKILL, 150}, {SIGINT, 0}, {SIGTERM, 20}};
  bool killed_while_writing = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " after " + std::to_string(c.delay_ms) + " ms");
    // Written anew for each case, because the program may have finished and replaced it in the
    // case before.
    f.Bytes("out.png", "the old output");
    const QByteArray old = f.Read("out.png");
    // RunProgram returns only when the program has ended, while here the parent must watch the
    // folder during the run. Hence the separate fork, again with the arguments built before it.
    std::vector<std::string> args{ANIMEFX_PROGRAM, "render", "in.png", "-o", "out.png"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(f.Path().c_str()) != 0) ::_exit(125);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Searches the folder afresh at each call, so the same function serves to detect the start of
    // a write and to check the cleaning up afterwards.
    auto temporary_files = [&] {
      std::vector<std::string> names;
      for (const std::string& name : f.Names())
        if (name.find(".tmp") != std::string::npos) names.push_back(name);
      return names;
    };
    bool writing = false;
    // Looks about once a millisecond until the temporary file appears or the program ends. The
    // bound of 60000 rounds, at least a minute, keeps the loop from running for ever if neither
    // happens.
    for (int i = 0; i < 60000 && !writing; ++i) {
      writing = !temporary_files().empty();
      int status;
      if (!writing && ::waitpid(pid, &status, WNOHANG) == pid) break;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Counted from the moment the temporary file was seen, not from the start of the program, so
    // the time spent on decoding does not shift it.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
    ::kill(pid, c.signal);
    int status = 0;
    ::waitpid(pid, &status, 0);

    const QByteArray now = f.Read("out.png");
    // With the old content still there, the program must have been ended by the signal: a normal
    // exit without a new file would be a failure. With any other content, the file must decode to
    // the complete picture.
    if (now == old) {
      EXPECT_TRUE(WIFSIGNALED(status)) << "the program ended without replacing the file";
      // One such case is enough, so the flag is kept from case to case. It needs `writing`, since
      // a program ended before its temporary file appeared says nothing about an interrupted
      // write.
      killed_while_writing = killed_while_writing || writing;
    } else {
      EXPECT_EQ(Difference(f.Decoded("out.png"), expected), "") << "a partial file replaced the old one";
    }
    // SIGKILL cannot be caught, so only the other two signals give the program a chance to remove
    // its file.
    if (c.signal != SIGKILL) {
      EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    }
    // A file left by a killed program would make the next case believe at once that writing had
    // begun, and its signal would come too early.
    for (const std::string& name : temporary_files()) ::unlink(f.At(name).c_str());
  }
  // Without this, the test would also pass if every signal came too early or too late and no
  // interrupted write had been seen at all.
  EXPECT_TRUE(killed_while_writing) << "no signal fell inside a write";
}

}  // namespace

int main(int argc, char** argv) {
  // Made before any test runs, because the tests themselves read and write pictures through Qt,
  // which looks for its image plugins in the paths of the application object.
  QCoreApplication app(argc, argv);
  ::umask(022);  // files the rows make are readable by the rows that run as nobody
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
