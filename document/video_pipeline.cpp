/*
 * Runs each stage on a thread of its own and brings the first exception a stage throws back to the
 * caller. One mutex and one condition variable serve the stop flag and the channels alike, so
 * setting the flag and notifying wakes each waiting stage.
 */
#include "document/video_pipeline.h"

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace document {

Pipeline::~Pipeline() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  // A stored failure is dropped here, since a destructor must not throw; only Finish rethrows it.
  JoinAll();
}

void Pipeline::Start(std::function<void()> stage) {
  sigset_t asynchronous, previous;
  sigemptyset(&asynchronous);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGCHLD})
    sigaddset(&asynchronous, signal);
  pthread_sigmask(SIG_BLOCK, &asynchronous, &previous);  // a new thread starts with its creator's mask
  try {
    threads_.emplace_back([this, stage = std::move(stage)] {
      try {
        stage();
      } catch (...) {
        Fail(std::current_exception());
      }
    });
  } catch (...) {
    // Without this the caller's thread would go on with the signals blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void Pipeline::Fail(std::exception_ptr failure) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool Pipeline::Stopped() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void Pipeline::Finish() {
  JoinAll();
  const std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

// Clearing the list lets the destructor call this again after Finish.
void Pipeline::JoinAll() {
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

}  // namespace document
