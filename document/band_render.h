// The render of fixed settings (render.h) made a band of rows at a time,
// going down the picture.
//
// Every effect layer is made, blurred and blended a band of rows at a time:
// of each layer only the rows that its blur still reads are kept (rings of
// rows), so that a render holds no picture besides the source and the
// composite, and what it works on stays in the cache. The picture is cut
// into column stripes, one per core, each going down the picture on its own
// with the columns its blurs read beyond its edges. The pixels are those of
// the whole-picture operations: the same kernels, on the same rows.
//
// Rows can come and go while the render runs: it reads a source row only
// once its maker (a decoder) says it is there, and says of each composite
// row when it is done, so that a writer may take it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "document/effect_settings.h"
#include "imageops/image.h"
#include "imageops/rows.h"

namespace document {

// How many rows of a picture are ready, counted from the top: one side
// makes them and says so, others wait for them.
class RowsReady {
 public:
  // Rows [0, rows) are ready; the count never goes down.
  void Publish(int rows);
  // No more rows will come.
  void Stop();
  // Waits until `rows` rows are ready: true then, false when Stop came
  // first. A waiter sleeps at once, without spinning or yielding first:
  // the threads of a render may outnumber the processors.
  bool WaitFor(int rows) const;
  int Ready() const { return state_.load() & kRows; }

 private:
  static constexpr int kStopped = 1 << 30;
  static constexpr int kRows = kStopped - 1;
  void Wake();
  mutable std::atomic<int> state_{0};  // the rows ready, and kStopped
  mutable std::atomic<int> waiting_{0};
};

// Stops a gate when it goes out of scope, unless told the work is done: a
// side that ends short, however it ends (a failure, an exception), tells
// the side that waits on it at once.
class StopUnlessDone {
 public:
  explicit StopUnlessDone(RowsReady* gate) : gate_(gate) {}
  ~StopUnlessDone() {
    if (gate_ && !done_) gate_->Stop();
  }
  StopUnlessDone(const StopUnlessDone&) = delete;
  StopUnlessDone& operator=(const StopUnlessDone&) = delete;
  void Done() { done_ = true; }

 private:
  RowsReady* gate_;
  bool done_ = false;
};

// The rows of a picture on their way from the side that makes them (a
// decoder, a render) to the side that takes them (a render, an encoder):
// kept whole or in a ring, how far they are made, and how far the taker has
// got, so that the maker may write over a ring's rows.
struct PictureInProgress {
  imageops::PictureRows rows;
  const imageops::Image* image = nullptr;  // the picture's image, when its rows are whole
  const RowsReady* made = nullptr;         // null: all made
  RowsReady* taken = nullptr;              // the taker tells it, and stops it when it stops short

  // A whole picture, all made.
  static PictureInProgress Whole(const imageops::Image& image) { return {imageops::PictureRows::Of(image), &image}; }
};

// Work on a thread of its own (a decoder, a render) that makes a picture's
// rows, its outcome kept for the side that waits for it. Its owner stops
// the work before letting it go, unless it finished.
class BackgroundWork {
 public:
  BackgroundWork() = default;
  // Waits for the work.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Starts `work`, whose result Finish gives.
  void Start(std::function<bool()> work);
  // Waits for the work to end and rethrows its failure; its result (true
  // when none was started).
  bool Finish();
  bool Finished() const { return finished_; }

 private:
  bool result_ = true;
  bool finished_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// What a writer that waited for rows that never came says.
inline constexpr const char* kPictureUnfinished = "the picture was not made";

// Working memory of band renders, kept from one to the next (a clip's
// frames) while the picture's width stays.
class BandMemory {
 public:
  BandMemory();
  ~BandMemory();
  BandMemory(const BandMemory&) = delete;
  BandMemory& operator=(const BandMemory&) = delete;

  struct Rows;  // what it holds (band_render.cpp)
  Rows& Held() { return *rows_; }

 private:
  std::unique_ptr<Rows> rows_;
};

// How a band render meets the sides that make its source and take its
// composite (each null where there is none):
struct BandGates {
  // The source rows made so far (all, when null).
  const RowsReady* source_made = nullptr;
  // Told of the source rows the render no longer reads: those of a ring
  // may then be written over.
  RowsReady* source_done = nullptr;
  // Told of each composite row done.
  RowsReady* composite_made = nullptr;
  // The composite rows the writer has taken: a row of a ring is written
  // only once the one before it in its slot has been taken.
  const RowsReady* composite_taken = nullptr;
};

// Renders `source` with `settings` into `composite` (of the source's size;
// every pixel is written), each kept whole or in a ring. Returns false, with
// the composite unfinished, when the source stopped short or the writer
// stopped taking rows; the render then stops the gates it tells
// (source_done and composite_made), as soon as it stops, so that the other
// sides stop waiting for it. Throws std::bad_alloc, with the same stops.
bool RenderBands(const imageops::PictureRows& source, const EffectSettings& settings,
                 const imageops::PictureRows& composite, BandMemory* memory, const BandGates& gates);

// The same with whole images, all made.
bool RenderBands(const imageops::Image& source, const EffectSettings& settings, imageops::Image& composite,
                 BandMemory* memory = nullptr);

// The working memory a band render of a picture `width` pixels wide takes
// besides the source and the composite.
std::uint64_t BandMemoryNeeded(int width, const EffectSettings& settings);

}  // namespace document
