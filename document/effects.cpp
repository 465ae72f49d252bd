#include "document/effects.h"

#include <stdexcept>

#include "document/jobs.h"
#include "imageops/bleed.h"
#include "imageops/pixel_ops.h"

namespace document {
JobResult RebuildBleed(LayerSet& set, BleedStrength strength, JobHost& host) {
  const int index = static_cast<int>(strength);
  if (index < 0 || index > 2) throw std::out_of_range("bleed strength");
  AssignLayer(set.BleedLayer, *set.Source);
  ImagePtr layer = set.BleedLayer;  // held while the job runs
  return BleedJob(*layer, imageops::BleedStrengths[index], host);
}

void RebuildDiffuse(LayerSet& set, int low, int high) {
  const Image& luminance = *set.Luminance;
  PrepareLayer(set.DiffuseLayer, luminance.Width(), luminance.Height());
  imageops::ApplyLevelsFrom(*set.DiffuseLayer, luminance, low, high, set.Source.get());
}

JobResult RebuildSoftFocus(LayerSet& set, int radius, JobHost& host) {
  AssignLayer(set.SoftFocusLayer, *set.Source);
  return BlurLayer(set.SoftFocusLayer, radius, 0, 0, host);
}

void RebuildGradient(ImagePtr& layer, const GradientSettings& g) {
  imageops::FillGradient(*layer, g.start_x, g.start_y, g.end_x, g.end_y, g.start_colour, g.end_colour);
}

void RebuildGlow(LayerSet& set, int low, int high) {
  const Image& source = *set.Source;
  PrepareLayer(set.GlowLayer, source.Width(), source.Height());
  imageops::ApplyLevelsFrom(*set.GlowLayer, source, low, high);
}

JobResult BlurLayer(ImagePtr layer, int radius, int low, int high, JobHost& host) {
  return BoxBlurJob(*layer, radius, low, high, host);
}

}  // namespace document
