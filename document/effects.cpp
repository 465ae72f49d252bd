/*
 * Each Rebuild function packs its values into a fresh EffectSettings and goes through MakeLayer,
 * where the effect's table row decides how the layer is prepared, filled and blurred. Diffuse,
 * gradient and glow run with a QuietHost and drop the job's result; bleed and soft focus return
 * it.
 */
#include "document/effects.h"

#include "imageops/box_blur.h"

namespace document {

JobResult MakeLayer(LayerSet& set, EffectId effect, const EffectSettings& settings, JobHost& host) {
  const EffectRow& row = EffectOf(effect);
  ImagePtr& field = set.*row.layer;
  const Image& source = *set.Source;
  if (row.start == LayerStart::kCopyOfSource)
    AssignLayer(field, source);
  else
    PrepareLayer(field, source.Width(), source.Height());
  // Events handled during the job may replace the set's field; this pointer keeps fill and blur on
  // the same image.
  ImagePtr layer = field;  // held while a job runs
  const JobResult filled = row.fill(*layer, {&source, set.Luminance.get()}, settings, host);
  // A fill that was refused or cut short is not blurred. With a deferred blur, kDone means filled
  // but still unblurred.
  if (filled != JobResult::kDone || row.blur != BlurTime::kAtOnce) return filled;
  const BlurArgs blur = row.blur_args(settings);
  return BlurLayer(layer, blur.radius, blur.low, blur.high, host);
}

JobResult RebuildBleed(LayerSet& set, BleedStrength strength, JobHost& host) {
  EffectSettings s;
  s.bleed.strength = strength;
  return MakeLayer(set, kBleed, s, host);
}

void RebuildDiffuse(LayerSet& set, int low, int high) {
  EffectSettings s;
  s.diffuse.low = low;
  s.diffuse.high = high;
  imageops::QuietHost host;
  MakeLayer(set, kDiffuse, s, host);
}

JobResult RebuildSoftFocus(LayerSet& set, int radius, JobHost& host) {
  EffectSettings s;
  s.soft_focus.radius = radius;
  return MakeLayer(set, kSoftFocus, s, host);
}

void RebuildGradient(LayerSet& set, EffectId effect, const GradientSettings& gradient) {
  EffectSettings s;
  s.light = s.color_para = gradient;  // the effect's row reads its own
  imageops::QuietHost host;
  MakeLayer(set, effect, s, host);
}

void RebuildGlow(LayerSet& set, int low, int high) {
  EffectSettings s;
  s.glow.low = low;
  s.glow.high = high;
  imageops::QuietHost host;
  MakeLayer(set, kGlow, s, host);
}

JobResult BlurLayer(ImagePtr layer, int radius, int low, int high, JobHost& host) {
  return imageops::BoxBlur(*layer, radius, low, high, host);
}

}  // namespace document
