#include "imageops/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace imageops {
namespace {

thread_local bool t_inside_part = false;
std::atomic<int> g_thread_override{0};
std::atomic<bool> g_spin{true};

int DefaultThreadCount() {
  static const int count = [] {
    int n = CpusAvailable();
    if (const char* env = std::getenv("ANIMEFX_THREADS")) {
      int cap = std::atoi(env);
      if (cap >= 1) n = std::min(n, cap);
    }
    return std::min(n, 16);
  }();
  return count;
}

// The asynchronous signals held back while a thread is started: a new
// thread starts with its creator's mask.
struct SignalsHeld {
  sigset_t previous;
  SignalsHeld() {
    sigset_t asynchronous;
    sigemptyset(&asynchronous);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGCHLD})
      sigaddset(&asynchronous, signal);
    pthread_sigmask(SIG_BLOCK, &asynchronous, &previous);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

// A fixed set of worker threads that wait for one batch of parts at a time.
// The workers never take the signals sent to the process (Ctrl+C, kill, a
// closed terminal, a timer): those reach the program's own threads, whose
// handlers may count on running there.
class Pool {
 public:
  explicit Pool(int workers) {
    for (int i = 0; i < workers; ++i) threads_.push_back(StartThread([this] { WorkerLoop(); }));
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      stopping_flag_.store(true);
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

  int Workers() const { return static_cast<int>(threads_.size()); }

  void Run(int parts, int helpers, const std::function<void(int)>& fn) {
    std::lock_guard<std::mutex> batch_lock(batch_mutex_);  // one batch at a time
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fn_ = &fn;
      parts_ = parts;
      next_.store(0);
      pending_ = parts;
      helpers_wanted_ = helpers;
      finished_.store(false);
      ++generation_;
      published_.store(generation_, std::memory_order_release);
    }
    wake_.notify_all();
    Drain();
    // Batches are short: wait by spinning first, then sleep.
    const int spins = g_spin.load(std::memory_order_relaxed) ? kSpins : 0;
    for (int i = 0; i < spins && !finished_.load(std::memory_order_acquire); ++i) Pause();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0 && active_helpers_ == 0; });
    helpers_wanted_ = 0;  // helpers that did not wake in time sit this batch out
    fn_ = nullptr;
  }

 private:
  void Drain() {
    t_inside_part = true;
    for (;;) {
      int part = next_.fetch_add(1);
      if (part >= parts_) break;
      (*fn_)(part);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) Finish();
    }
    t_inside_part = false;
  }

  // Called with the mutex held when a batch's last part or helper is done.
  void Finish() {
    if (pending_ == 0 && active_helpers_ == 0) {
      finished_.store(true, std::memory_order_release);
      done_.notify_all();
    }
  }

  static void Pause() { __builtin_ia32_pause(); }

  void WorkerLoop() {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      auto ready = [&] { return stopping_ || (generation_ != seen && helpers_wanted_ > 0); };
      if (!ready()) {
        // The next batch usually follows soon: watch for it a while before
        // going to sleep, so that it does not wait for a wake-up.
        lock.unlock();
        const int spins = g_spin.load(std::memory_order_relaxed) ? kSpins : 0;
        for (int i = 0; i < spins && published_.load(std::memory_order_acquire) == seen &&
                        !stopping_flag_.load(std::memory_order_relaxed);
             ++i)
          Pause();
        lock.lock();
      }
      wake_.wait(lock, ready);
      if (stopping_) return;
      seen = generation_;
      --helpers_wanted_;
      ++active_helpers_;
      lock.unlock();
      Drain();
      lock.lock();
      --active_helpers_;
      Finish();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex batch_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* fn_ = nullptr;
  int parts_ = 0;
  std::atomic<int> next_{0};
  int pending_ = 0;
  int helpers_wanted_ = 0;
  int active_helpers_ = 0;
  unsigned long generation_ = 0;
  bool stopping_ = false;
  // Mirrors readable without the mutex, for spinning.
  std::atomic<unsigned long> published_{0};
  std::atomic<bool> finished_{true};
  std::atomic<bool> stopping_flag_{false};
  static constexpr int kSpins = 50000;  // about a millisecond
};

Pool& SharedPool() {
  static Pool pool(DefaultThreadCount() - 1);
  return pool;
}

}  // namespace

std::thread StartThread(std::function<void()> fn) {
  const SignalsHeld held;
  return std::thread(std::move(fn));
}

int CpusAvailable() {
  // The affinity mask is what a job scheduler (Slurm's cgroups, taskset)
  // gives the process; the machine may have many more processors.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n;
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int ThreadCount() {
  int override_count = g_thread_override.load();
  int n = DefaultThreadCount();
  return override_count > 0 ? std::min(override_count, n) : n;
}

void SetThreadCountForTesting(int threads) { g_thread_override.store(threads); }

void SetSpinWhileWaiting(bool spin) { g_spin.store(spin, std::memory_order_relaxed); }

void RunParallel(int parts, const std::function<void(int part)>& fn) {
  if (parts <= 0) return;
  int threads = ThreadCount();
  if (parts == 1 || threads <= 1 || t_inside_part) {
    for (int part = 0; part < parts; ++part) fn(part);
    return;
  }
  Pool& pool = SharedPool();
  int helpers = std::min({threads - 1, parts - 1, pool.Workers()});
  if (helpers <= 0) {
    for (int part = 0; part < parts; ++part) fn(part);
    return;
  }
  pool.Run(parts, helpers, fn);
}

void ParallelRanges(int n, int grain, const std::function<void(int begin, int end)>& fn) {
  if (n <= 0) return;
  grain = std::max(grain, 1);
  int parts = std::min(ThreadCount(), (n + grain - 1) / grain);
  parts = std::max(parts, 1);
  RunParallel(parts, [&](int part) {
    int begin = static_cast<int>(static_cast<long long>(n) * part / parts);
    int end = static_cast<int>(static_cast<long long>(n) * (part + 1) / parts);
    if (begin < end) fn(begin, end);
  });
}

}  // namespace imageops
