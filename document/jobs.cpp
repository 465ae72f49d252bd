#include "document/jobs.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "imageops/bleed.h"
#include "imageops/box_blur.h"

namespace document {

bool BlurBusy = false;
bool BleedBusy = false;

namespace {

using imageops::Image;

// Rows between two pumps of the window's events.
constexpr int kPumpEvery = 100;

std::string GiveUpCaption(int low, int high, Bounds now) {
  return std::to_string(low) + "/" + std::to_string(now.low) + " : " + std::to_string(high) + "/" +
         std::to_string(now.high);
}

// A scratch image of the job's size, given back on every way out.
class Scratch {
 public:
  Scratch(int width, int height) : image_(imageops::TakeScratchImage(width, height)) {}
  Scratch() = default;
  ~Scratch() { imageops::GiveBackScratchImage(std::move(image_)); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  Image& operator*() { return image_; }

 private:
  Image image_;
};

}  // namespace

JobResult BoxBlurJob(Image& image, int radius, int low, int high, JobHost& host) {
  if (BlurBusy) return JobResult::kRefused;
  BusyGuard busy(BlurBusy);

  const int width = image.Width();
  const int height = image.Height();
  const int r = imageops::EffectiveRadius(radius);
  // Every scratch pixel is written by each pass before the pass is kept.
  Scratch scratch = r > 0 ? Scratch(width, height) : Scratch();

  host.SetProgressMax(2 * height);

  // The row test of the job: kDone to go on, otherwise how it ends here.
  auto row_test = [&]() {
    const Bounds now = host.CurrentBounds();
    if (now.low != low || now.high != high) {
      host.SetCaption(GiveUpCaption(low, high, now));
      return JobResult::kGaveUp;
    }
    return host.TargetReleased() ? JobResult::kReleased : JobResult::kDone;
  };

  // With R = 0 every window is the pixel itself: the passes change nothing.
  std::unique_ptr<imageops::BoxBlurRows> kernel;
  if (r > 0) kernel = std::make_unique<imageops::BoxBlurRows>(width, height, r);
  for (int pass = 0; pass < 2; ++pass) {
    if (kernel) kernel->Start(image, *scratch);
    for (int chunk = 0; chunk < height; chunk += kPumpEvery) {
      const int chunk_end = std::min(height, chunk + kPumpEvery);
      if (const JobResult end = row_test(); end != JobResult::kDone) {
        host.SetProgressPosition(0);
        return end;
      }
      host.PumpMessages();
      host.SetProgressPosition(pass * height + chunk);
      // The rows up to the next pump are computed ahead of their tests: the
      // scratch rows are only copied back once the whole pass has passed.
      if (kernel && !host.TargetReleased()) kernel->ComputeRows(chunk, chunk_end);
      for (int y = chunk + 1; y < chunk_end; ++y) {
        if (const JobResult end = row_test(); end != JobResult::kDone) {
          host.SetProgressPosition(0);
          return end;
        }
      }
    }
    if (host.TargetReleased()) {
      host.SetProgressPosition(0);
      return JobResult::kReleased;
    }
    if (kernel) image.SwapPixels(*scratch);
  }
  host.SetProgressPosition(0);
  return JobResult::kDone;
}

JobResult BleedJob(Image& image, double strength, JobHost& host) {
  if (BleedBusy) return JobResult::kRefused;
  const int centre = imageops::BleedCentreWeight(strength);
  BusyGuard busy(BleedBusy);

  const int width = image.Width();
  const int height = image.Height();
  Scratch scratch(width, height);  // written whole before it is kept
  imageops::BleedRows filter(image, *scratch, centre);

  host.SetProgressMax(height);
  for (int chunk = 0; chunk < height; chunk += kPumpEvery) {
    host.PumpMessages();
    if (host.TargetReleased()) {
      host.SetProgressPosition(0);
      return JobResult::kReleased;
    }
    host.SetProgressPosition(chunk);
    filter.ComputeRows(chunk, std::min(height, chunk + kPumpEvery));
  }
  image.SwapPixels(*scratch);
  host.SetProgressPosition(0);
  return JobResult::kDone;
}

}  // namespace document
