// How each effect rebuilds its layer from Source or Luminance.
//
//   bleed        BleedLayer = Source, then Bleed at the chosen strength
//   diffuse      DiffuseLayer = Luminance, ApplyLevels(low, high), then
//                BlendMultiply with Source; later blurred (BlurLayer)
//   soft focus   SoftFocusLayer = Source, then BoxBlur at once with the
//                bounds 0 and 0
//   light        LightLayer = FillGradient(start → end, start colour → end
//                colour)
//   colour para  ColorParaLayer, likewise
//   glow         GlowLayer = Source, ApplyLevels(low, high); later blurred
//
// The long jobs (bleed, box blur) run through a JobHost and may be refused or
// give up (document/jobs.h); these functions return how the job ended. The
// set must hold a picture.
#pragma once

#include "document/effect_settings.h"
#include "document/job_host.h"
#include "document/layer_set.h"

namespace document {

JobResult RebuildBleed(LayerSet& set, BleedStrength strength, JobHost& host);
void RebuildDiffuse(LayerSet& set, int low, int high);
JobResult RebuildSoftFocus(LayerSet& set, int radius, JobHost& host);
void RebuildGradient(ImagePtr& layer, const GradientSettings& gradient);
void RebuildGlow(LayerSet& set, int low, int high);

// Runs the deferred blur of a diffuse or glow layer: BoxBlurJob with the radius
// and the bounds it is given. The layer is kept alive while the job runs;
// `host.TargetReleased()` should report when the set's field no longer holds
// it.
JobResult BlurLayer(ImagePtr layer, int radius, int low, int high, JobHost& host);

}  // namespace document
