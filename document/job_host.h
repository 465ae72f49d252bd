// What a long job (box blur, bleed; document/jobs.h) needs from the program
// that runs it.
//
// The jobs run on the thread that owns the window and keep it alive by
// letting it handle its pending events every 100 rows. Anything may happen
// inside PumpMessages: other handlers run to their end, and they may change
// the bounds that a box blur was requested for, start further jobs (which are
// refused while one of the same kind runs) or release the image the job works
// on. The jobs reach the window only through this interface, so that they
// can be run headless and tested with a fake.
#pragma once

#include <string>

namespace document {

struct Bounds {
  int low = 0;
  int high = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

class JobHost {
 public:
  virtual ~JobHost() = default;

  // Lets the program handle the events waiting for it.
  virtual void PumpMessages() = 0;
  // The progress bar's maximum and position.
  virtual void SetProgressMax(int max) = 0;
  virtual void SetProgressPosition(int position) = 0;
  // The window caption; a box blur that gives up writes its status here.
  virtual void SetCaption(const std::string& caption) = 0;
  // The luminance window of the latest diffuse or glow request, against which
  // a box blur tests the bounds it was started with.
  virtual Bounds CurrentBounds() const = 0;
  // True once the image the job works on has been replaced or released by
  // something that ran inside PumpMessages; the job then stops without
  // touching that image again. The caller keeps the image's memory valid
  // until the job returns.
  virtual bool TargetReleased() const { return false; }
};

// How a long job ended.
enum class JobResult {
  kDone,      // ran to its end; the image holds the result
  kRefused,   // another job of its kind was running; nothing changed
  kGaveUp,    // the bounds it was started for were replaced (box blur)
  kReleased,  // its image was released; the job left it alone
};

// A host for work that runs without a window: no events, no progress, and
// the bounds stay what the job was started with.
class QuietHost : public JobHost {
 public:
  explicit QuietHost(Bounds bounds = {}) : bounds_(bounds) {}
  void PumpMessages() override {}
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}
  void SetCaption(const std::string&) override {}
  Bounds CurrentBounds() const override { return bounds_; }
  void SetBounds(Bounds bounds) { bounds_ = bounds; }

 private:
  Bounds bounds_;
};

// Sets a busy flag for the lifetime of the guard and clears it on every way
// out, exceptions included.
class BusyGuard {
 public:
  explicit BusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyGuard() { flag_ = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace document
