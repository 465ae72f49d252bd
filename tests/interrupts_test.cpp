// The signals that ask the program to end, taken in a child process: what
// a handler leaves behind, on which thread it acts, and that a signal the
// caller ignored stays ignored.
#include "document/interrupts.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QIODevice>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "document/picture_files.h"

namespace {

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  while (const dirent* entry = d ? ::readdir(d) : nullptr)
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
  if (d) ::closedir(d);
  return names;
}

// Runs `child` in a child process; its exit status, or minus the signal
// that ended it, and what it wrote to `report`.
struct Ended {
  int status;
  std::string report;
};

template <typename Child>
Ended InChild(Child child) {
  int report[2];
  if (::pipe(report) != 0) return {-1000, {}};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    child(report[1]);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), text};
}

void Say(int fd, const char* text) {
  if (::write(fd, text, std::strlen(text)) < 0) ::_exit(3);
}

TEST(Interrupts, EachEndsTheProgramWithoutItsTemporaryFileUnlessTheCallerIgnoredIt) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (ignored ? ", ignored" : ""));
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      const std::string folder = dir.path().toStdString();
      const Ended ended = InChild([&](int report) {
        if (ignored) std::signal(signal, SIG_IGN);
        document::RemoveUnfinishedFileOnInterrupt();
        try {
          document::ReplaceFile(document::FilePath::FromBytes(QByteArray::fromStdString(folder + "/out.json")),
                                [&](QIODevice& device) {
                                  device.write("{}");
                                  ::raise(signal);  // in the middle of the write
                                  Say(report, "went on");
                                  return std::string();
                                });
        } catch (...) {
          ::_exit(2);
        }
      });
      if (ignored) {
        EXPECT_EQ(ended.status, 0);
        EXPECT_EQ(ended.report, "went on");
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.json"});
      } else {
        EXPECT_EQ(ended.status, -signal);
        EXPECT_EQ(ended.report, "");
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{}) << "the temporary file is left";
      }
    }
  }
}

// A signal that another thread takes is handled on the thread that
// installed the handler: while that thread holds it back, the program goes
// on; once it lets it through, the program ends.
TEST(Interrupts, AnotherThreadPassesTheSignalToTheMainThread) {
  const Ended ended = InChild([](int report) {
    document::RemoveUnfinishedFileOnInterrupt();
    {
      const document::InterruptsBlocked held;
      std::thread other([] {
        sigset_t all;
        sigemptyset(&all);
        sigaddset(&all, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
        ::raise(SIGTERM);  // to this thread
      });
      other.join();
      Say(report, "held back");
    }
    Say(report, "; not ended");
  });
  EXPECT_EQ(ended.status, -SIGTERM);
  EXPECT_EQ(ended.report, "held back");
}

}  // namespace
