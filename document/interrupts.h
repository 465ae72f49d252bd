// The signals that ask the program to end — Ctrl+C (SIGINT), kill
// (SIGTERM), a closed terminal (SIGHUP) — and the temporary file a write
// may have open when one comes (picture_files.h).
//
// The handler does its work on one thread, the one that installed it (the
// main thread, which writes the files): another thread that takes one of
// these signals passes it there, so the handler never runs while that
// thread is between creating a temporary file and noting its name. Threads
// should hold these signals back anyway (InterruptsBlocked around their
// creation).
#pragma once

#include <signal.h>

namespace document {

// Installs, for each of SIGINT, SIGTERM and SIGHUP that the caller did not
// ignore (nohup, a background job of a shell), a handler that removes the
// temporary file being written and then ends the program as the signal
// would have. A signal the caller ignored stays ignored. Call it from the
// main thread.
void RemoveUnfinishedFileOnInterrupt();

// Holds SIGINT, SIGTERM and SIGHUP back in the calling thread while it
// lives, and in every thread started meanwhile (which keeps the mask it
// starts with); a signal that comes meanwhile waits.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace document
