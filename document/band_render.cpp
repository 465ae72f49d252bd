#include "document/band_render.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "document/effect_table.h"
#include "imageops/box_blur.h"
#include "imageops/parallel.h"
#include "imageops/pixel_ops.h"

namespace document {

using imageops::Image;
using imageops::PictureRows;
using imageops::RowRing;

// --- Rows ready -----------------------------------------------------------------

// The state is one word that waiters sleep on with a futex: a waiter
// counts itself, then sleeps only while the word is still what it saw (all
// sequentially consistent), so that one who changes the word and finds
// nobody counted has nobody to wake.
void RowsReady::Publish(int rows) {
  int state = state_.load();
  while ((state & kRows) < rows && !state_.compare_exchange_weak(state, (state & kStopped) | rows)) {
  }
  if ((state & kRows) < rows) Wake();
}

void RowsReady::Stop() {
  state_.fetch_or(kStopped);
  Wake();
}

void RowsReady::Wake() {
  if (waiting_.load() > 0)
    syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool RowsReady::WaitFor(int rows) const {
  for (;;) {
    const int state = state_.load();
    if ((state & kRows) >= rows) return true;
    if (state & kStopped) return false;
    waiting_.fetch_add(1);
    if (state_.load() == state)
      syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, state, nullptr, nullptr, 0);
    waiting_.fetch_sub(1);
  }
}

// --- Memory ----------------------------------------------------------------------

// Images of rows, handed out by size: the ones of an earlier render are
// handed out again, their pixels as that render left them.
struct BandMemory::Rows {
  std::vector<Image> free;
  std::vector<Image> taken;

  Image* Take(int width, int rows) {
    auto it = std::find_if(free.begin(), free.end(),
                           [&](const Image& image) { return image.Width() == width && image.Height() == rows; });
    if (it != free.end()) {
      taken.push_back(std::move(*it));
      free.erase(it);
    } else {
      taken.emplace_back(width, rows);
    }
    return &taken.back();
  }
  // The images taken go back, for the next render.
  void GiveBack() {
    if (taken.empty()) return;
    free.clear();
    for (Image& image : taken) free.push_back(std::move(image));
    taken.clear();
  }
};

BandMemory::BandMemory() : rows_(std::make_unique<Rows>()) {}
BandMemory::~BandMemory() = default;

// --- Background work -----------------------------------------------------------

BackgroundWork::~BackgroundWork() {
  if (thread_.joinable()) thread_.join();
}

void BackgroundWork::Start(std::function<bool()> work) {
  thread_ = imageops::StartThread([this, work = std::move(work)] {
    try {
      result_ = work();
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

bool BackgroundWork::Finish() {
  if (thread_.joinable()) thread_.join();
  finished_ = true;
  if (failure_) std::rethrow_exception(failure_);
  return result_;
}

namespace {

// Rows of a band, and the least width of a stripe: narrower ones would
// spend more on the columns their blurs read beyond their edges than on
// their own.
constexpr int kBand = 16;
constexpr int kMinStripe = 512;
// Columns of a stripe are cut at multiples of this (the blur's blocks).
constexpr int kColumnBlock = 16;

// Rows a ring keeps for a blur of radius r: the next pass reads r + 1 rows
// above a band of the rows it makes and r below, and from the second band
// on a band's rows (kBand) are written over the oldest. (The first band
// makes kBand + r rows, or kBand + 2r of the layer, and overwrites none.)
int RingRows(int r) { return kBand + 2 * r + 1; }

std::uint32_t* Pixels(std::uint8_t* row, int x) { return reinterpret_cast<std::uint32_t*>(row) + x; }
const std::uint32_t* Pixels(const std::uint8_t* row, int x) { return reinterpret_cast<const std::uint32_t*>(row) + x; }

// The effect rows that are on, in the table's order.
std::vector<const EffectRow*> RowsOn(const EffectSettings& settings) {
  std::vector<const EffectRow*> on;
  for (const EffectRow& row : kEffects)
    if (row.On(settings)) on.push_back(&row);
  return on;
}

int RadiusOf(const EffectRow& row, const EffectSettings& settings) {
  return row.blur == BlurTime::kNone ? 0 : imageops::EffectiveRadius(row.blur_args(settings).radius);
}

int StripeCount(int width) {
  const int blocks = (width + kColumnBlock - 1) / kColumnBlock;
  return std::clamp(std::min(imageops::ThreadCount(), width / kMinStripe), 1, std::max(blocks, 1));
}

// One effect's share of a stripe.
struct StripeLayer {
  const EffectRow* row = nullptr;
  std::unique_ptr<LayerRows> rows;
  int radius = 0;
  std::unique_ptr<imageops::BoxBlurStream> first, second;  // the blur's passes, with radius > 0
  RowRing made{}, once{}, twice{};                         // the layer before its blur, after one pass, after both
  int made_from = 0, made_to = 0;                          // the columns of `made` the first pass reads
  int next_made = 0, next_once = 0;

  // The lowest source row the layer still reads from `y` on.
  int SourceNeededFrom(int y) const {
    if (radius == 0) return y;
    return rows->IsSource() ? next_once - radius - 1 : next_made;
  }
};

// The work of one column stripe [x0, x1), band by band down the picture.
class Stripe {
 public:
  Stripe(const PictureRows& source, const EffectSettings& settings, int x0, int x1, BandMemory::Rows& memory)
      : source_(source), width_(source.width), height_(source.height), x0_(x0), x1_(x1) {
    const long long pixels = static_cast<long long>(width_) * height_;
    for (const EffectRow* row : RowsOn(settings)) {
      StripeLayer layer;
      layer.row = row;
      layer.rows = row->rows(source, settings);
      reach_ = std::max(reach_, layer.rows->Reach());
      if (row->IsBase()) {
        base_ = std::move(layer);
        continue;
      }
      layer.radius = RadiusOf(*row, settings);
      if (layer.radius > 0) {
        const int r = layer.radius;
        layer.second = std::make_unique<imageops::BoxBlurStream>(width_, height_, r, x0, x1);
        layer.first = std::make_unique<imageops::BoxBlurStream>(width_, height_, r, layer.second->ReadBegin(),
                                                                layer.second->ReadEnd());
        layer.made_from = layer.first->ReadBegin();
        layer.made_to = layer.first->ReadEnd();
        layer.made = layer.rows->IsSource() ? source.rows : RowRing::Of(*memory.Take(width_, RingRows(r)));
        layer.once = RowRing::Of(*memory.Take(width_, RingRows(r)));
        layer.twice = RowRing::Of(*memory.Take(width_, kBand));
        reach_ = std::max(reach_, 2 * r);
      }
      blends_.emplace_back(row->blend, row->Percent(settings), pixels);
      layers_.push_back(std::move(layer));
    }
    scratch_ = memory.Take(width_, 1)->Row(0);
  }

  // The band of rows [y0, y1): false when the source stopped short or the
  // writer stopped taking rows.
  bool Band(int y0, int y1, const PictureRows& composite, const BandGates& gates) {
    if (gates.source_made && !gates.source_made->WaitFor(std::min(height_, y1 + reach_))) return false;
    for (StripeLayer& layer : layers_)
      if (layer.radius > 0) Blur(layer, y0, y1);
    if (gates.composite_taken && !gates.composite_taken->WaitFor(y1 - composite.rows.count)) return false;
    for (int y = y0; y < y1; ++y) Compose(y, composite.Row(y));
    return true;
  }

  // The lowest source row the stripe still reads once the rows above `y`
  // are made.
  int SourceNeededFrom(int y) const {
    int lowest = base_.rows ? y - base_.rows->Reach() : y;
    for (const StripeLayer& layer : layers_) lowest = std::min(lowest, layer.SourceNeededFrom(y));
    return std::max(0, lowest);
  }

 private:
  // Rows [y0, y1) of the layer blurred twice, into its `twice` rows.
  void Blur(StripeLayer& layer, int y0, int y1) {
    const int r = layer.radius;
    const int once_to = std::min(height_, y1 + r);
    const int made_to = std::min(height_, once_to + r);
    if (!layer.rows->IsSource())
      for (; layer.next_made < made_to; ++layer.next_made)
        layer.rows->Row(layer.next_made, layer.made_from, layer.made_to, layer.made.Row(layer.next_made));
    if (layer.next_once < once_to) {
      layer.first->Rows(layer.next_once, once_to, layer.made, layer.once);
      layer.next_once = once_to;
    }
    layer.second->Rows(y0, y1, layer.once, layer.twice);
  }

  // Columns [x0, x1) of composite row y.
  void Compose(int y, std::uint8_t* out) {
    const int n = x1_ - x0_;
    if (base_.rows)
      base_.rows->Row(y, x0_, x1_, out);
    else
      source_.CopySegment(y, x0_, x1_, out);
    std::uint32_t* target = Pixels(out, x0_);
    for (std::size_t i = 0; i < layers_.size(); ++i) {
      StripeLayer& layer = layers_[i];
      if (const imageops::GradientRows* gradient = layer.rows->Gradient(); gradient && layer.radius == 0) {
        // A run of one colour at a time, never made as a row.
        const imageops::RowBlend& blend = blends_[i];
        gradient->ForEachRun(y, x0_, x1_, [&](int x, int count, std::uint32_t colour) {
          blend.ApplyConstant(target + (x - x0_), colour, count);
        });
        continue;
      }
      const std::uint8_t* row;
      if (layer.radius > 0) {
        row = layer.twice.Row(y);
      } else if (layer.rows->IsSource()) {
        row = source_.Row(y);
      } else {
        layer.rows->Row(y, x0_, x1_, scratch_);
        row = scratch_;
      }
      blends_[i].Apply(target, Pixels(row, x0_), n);
    }
  }

  const PictureRows source_;
  const int width_, height_;
  const int x0_, x1_;
  int reach_ = 0;  // source rows below a band that it reads
  StripeLayer base_;
  std::vector<StripeLayer> layers_;
  std::vector<imageops::RowBlend> blends_;  // of layers_
  std::uint8_t* scratch_ = nullptr;         // one row
};

// A render that stops before its last row, whatever the cause, tells the
// sides waiting for it at once that it will not go on.
class Stops {
 public:
  explicit Stops(const BandGates& gates) : gates_(gates) {}
  ~Stops() {
    if (!finished_) Stop();
  }
  void Stop() {
    stopped_.store(true);
    if (gates_.source_done) gates_.source_done->Stop();
    if (gates_.composite_made) gates_.composite_made->Stop();
  }
  bool Stopped() const { return stopped_.load(); }
  // The render went to its last row; true.
  bool Finished() { return finished_ = true; }

 private:
  const BandGates& gates_;
  std::atomic<bool> stopped_{false};
  bool finished_ = false;
};

}  // namespace

bool RenderBands(const PictureRows& source, const EffectSettings& settings, const PictureRows& composite,
                 BandMemory* memory, const BandGates& gates) {
  const int width = source.width, height = source.height;
  Stops stops(gates);
  if (width == 0 || height == 0) return stops.Finished();
  BandMemory own;
  BandMemory::Rows& rows = (memory ? memory : &own)->Held();
  rows.GiveBack();
  const int count = StripeCount(width);
  const int blocks = (width + kColumnBlock - 1) / kColumnBlock;
  std::vector<std::unique_ptr<Stripe>> stripes;
  for (int i = 0; i < count; ++i) {
    const int x0 = blocks * i / count * kColumnBlock;
    const int x1 = std::min(width, blocks * (i + 1) / count * kColumnBlock);
    stripes.push_back(std::make_unique<Stripe>(source, settings, x0, x1, rows));
  }
  // Per stripe: the rows done, and the lowest source row it still reads.
  std::vector<std::atomic<int>> done(static_cast<std::size_t>(count)), needed(static_cast<std::size_t>(count));
  // Sequentially consistent: of two stripes that end a band at once, one
  // sees the other's store (release and acquire alone let both read the
  // other's old value, and the last rows would never be told).
  auto least = [](const std::vector<std::atomic<int>>& of) {
    int m = INT_MAX;
    for (const std::atomic<int>& v : of) m = std::min(m, v.load());
    return m;
  };
  imageops::RunParallel(count, [&](int i) {
    Stripe& stripe = *stripes[static_cast<std::size_t>(i)];
    for (int y0 = 0; y0 < height && !stops.Stopped(); y0 += kBand) {
      const int y1 = std::min(height, y0 + kBand);
      if (!stripe.Band(y0, y1, composite, gates)) {
        stops.Stop();
        return;
      }
      done[static_cast<std::size_t>(i)].store(y1);
      needed[static_cast<std::size_t>(i)].store(y1 < height ? stripe.SourceNeededFrom(y1) : height);
      if (gates.composite_made) gates.composite_made->Publish(least(done));
      if (gates.source_done) gates.source_done->Publish(least(needed));
    }
  });
  return stops.Stopped() ? false : stops.Finished();
}

bool RenderBands(const Image& source, const EffectSettings& settings, Image& composite, BandMemory* memory) {
  return RenderBands(PictureRows::Of(source), settings, PictureRows::Of(composite), memory, {});
}

std::uint64_t BandMemoryNeeded(int width, const EffectSettings& settings) {
  // Each stripe's rings are whole rows of the picture, of which the stripe
  // touches its own columns and the 32 its blurs read beyond each edge;
  // counted for as many stripes as there can be (ThreadCount's 16), so
  // that the figure is the same on every machine.
  constexpr std::uint64_t kMostStripes = 16;
  const std::uint64_t touched = static_cast<std::uint64_t>(width) + kMostStripes * 2 * 32;
  std::uint64_t rows = 1;  // the scratch row
  for (const EffectRow* row : RowsOn(settings)) {
    const int r = row->IsBase() ? 0 : RadiusOf(*row, settings);
    if (r > 0) rows += 2 * static_cast<std::uint64_t>(RingRows(r)) + kBand;
  }
  return touched * 4 * rows;
}

}  // namespace document
