/*
 * Removes the unfinished file when an interrupt ends the program. RemoveUnfinishedFileOnInterrupt
 * records its calling thread and installs OnInterrupt, which forwards signals to that thread;
 * InterruptsBlocked delays them through the signal mask.
 */
#include "document/interrupts.h"

#include <pthread.h>

#include <cerrno>

#include "document/picture_files.h"

namespace document {
namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

pthread_t g_handling_thread;

void OnInterrupt(int signal) {
  if (!pthread_equal(pthread_self(), g_handling_thread)) {
    // The interrupted code may still need its errno, which pthread_kill could change.
    const int saved = errno;
    pthread_kill(g_handling_thread, signal);
    errno = saved;
    return;
  }
  RemoveUnfinishedFile();
  // Ends the program as the signal would have: the signal comes again, by
  // default, as soon as this handler returns.
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

}  // namespace

void RemoveUnfinishedFileOnInterrupt() {
  // Set before the first handler is installed, because OnInterrupt compares against it.
  g_handling_thread = pthread_self();
  for (int signal : kInterrupts) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction handler = {};
    handler.sa_handler = OnInterrupt;
    sigemptyset(&handler.sa_mask);
    // A second interrupt of any kind waits until the handler returns.
    for (int other : kInterrupts) sigaddset(&handler.sa_mask, other);
    handler.sa_flags = SA_RESTART;
    sigaction(signal, &handler, nullptr);
  }
}

InterruptsBlocked::InterruptsBlocked() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kInterrupts) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// Restoring the saved mask, not unblocking, lets guards nest.
InterruptsBlocked::~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace document
