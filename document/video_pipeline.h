// The stages of a clip's render side by side: frames decoded on one thread
// ahead of the render, encoded on another behind it, handed over through
// channels. The memory stays bounded because the items handed over are a
// fixed set that goes round: a stage takes a free item, fills it, passes it
// on, and the last stage gives it back.
//
// A stage that throws stops the whole pipeline: every wait in every channel
// returns at once, and Finish rethrows the first failure.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace document {

class Pipeline {
 public:
  Pipeline() = default;
  // Stops the stages still running (as a failure would) and waits for them.
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Items on their way from one stage to the next, first in first out.
  template <typename T>
  class Channel {
   public:
    explicit Channel(Pipeline& pipeline) : pipeline_(pipeline) {}

    void Put(T item) {
      {
        const std::lock_guard<std::mutex> lock(pipeline_.mutex_);
        items_.push_back(std::move(item));
      }
      pipeline_.changed_.notify_all();
    }

    // Waits for the next item; false once the channel is closed and empty,
    // or the pipeline stopped.
    bool Take(T& item) {
      std::unique_lock<std::mutex> lock(pipeline_.mutex_);
      pipeline_.changed_.wait(lock, [&] { return pipeline_.stopped_ || !items_.empty() || closed_; });
      if (pipeline_.stopped_ || items_.empty()) return false;
      item = std::move(items_.front());
      items_.pop_front();
      return true;
    }

    // No more items come.
    void Close() {
      {
        const std::lock_guard<std::mutex> lock(pipeline_.mutex_);
        closed_ = true;
      }
      pipeline_.changed_.notify_all();
    }

   private:
    Pipeline& pipeline_;
    std::deque<T> items_;
    bool closed_ = false;
  };

  // Runs `stage` on a thread of its own, started with the asynchronous
  // signals held back (as imageops' workers are), so that they reach the
  // program's own thread. An exception it throws stops the pipeline.
  void Start(std::function<void()> stage);

  // Stops the pipeline for `failure` (the first failure is the one kept).
  void Fail(std::exception_ptr failure);
  // Whether a stage failed.
  bool Stopped() const;

  // Waits for every stage to end; rethrows the first failure.
  void Finish();

 private:
  void JoinAll();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace document
