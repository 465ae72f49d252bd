#include "document/effects.h"

#include <stdexcept>

#include "imageops/bleed.h"
#include "imageops/box_blur.h"
#include "imageops/pixel_ops.h"

namespace document {
namespace {

// Watches a host's job for refusal and for an early end.
class OutcomeHost : public JobHost {
 public:
  explicit OutcomeHost(JobHost& inner) : inner_(inner) {}
  void PumpMessages() override { inner_.PumpMessages(); }
  void SetProgressMax(int max) override {
    started_ = true;
    inner_.SetProgressMax(max);
  }
  void SetProgressPosition(int position) override { inner_.SetProgressPosition(position); }
  void SetCaption(const std::string& caption) override {
    stopped_ = true;
    inner_.SetCaption(caption);
  }
  imageops::Bounds CurrentBounds() const override { return inner_.CurrentBounds(); }
  bool TargetReleased() const override {
    const bool released = inner_.TargetReleased();
    if (released) stopped_ = true;
    return released;
  }
  JobOutcome Outcome() const {
    if (!started_) return JobOutcome::kRefused;
    return stopped_ ? JobOutcome::kStopped : JobOutcome::kDone;
  }

 private:
  JobHost& inner_;
  bool started_ = false;
  mutable bool stopped_ = false;
};

}  // namespace

JobOutcome RebuildBleed(LayerSet& set, BleedStrength strength, JobHost& host) {
  const int index = static_cast<int>(strength);
  if (index < 0 || index > 2) throw std::out_of_range("bleed strength");
  AssignLayer(set.BleedLayer, *set.Source);
  ImagePtr layer = set.BleedLayer;  // held while the job runs
  OutcomeHost watch(host);
  imageops::Bleed(*layer, imageops::BleedStrengths[index], watch);
  return watch.Outcome();
}

void RebuildDiffuse(LayerSet& set, int low, int high) {
  AssignLayer(set.DiffuseLayer, *set.Luminance);
  imageops::ApplyLevels(*set.DiffuseLayer, low, high);
  imageops::BlendMultiply(*set.DiffuseLayer, *set.Source);
}

JobOutcome RebuildSoftFocus(LayerSet& set, int radius, JobHost& host) {
  AssignLayer(set.SoftFocusLayer, *set.Source);
  return BlurLayer(set.SoftFocusLayer, radius, 0, 0, host);
}

void RebuildGradient(ImagePtr& layer, const GradientSettings& g) {
  imageops::FillGradient(*layer, g.start_x, g.start_y, g.end_x, g.end_y, g.start_colour, g.end_colour);
}

void RebuildGlow(LayerSet& set, int low, int high) {
  AssignLayer(set.GlowLayer, *set.Source);
  imageops::ApplyLevels(*set.GlowLayer, low, high);
}

JobOutcome BlurLayer(ImagePtr layer, int radius, int low, int high, JobHost& host) {
  OutcomeHost watch(host);
  imageops::BoxBlur(*layer, radius, low, high, watch);
  return watch.Outcome();
}

}  // namespace document
