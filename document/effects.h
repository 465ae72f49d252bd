// How the window's controllers make an effect's layer in the set, by the
// recipe of its row in the effect table (document/effect_table.h): the
// layer field is prepared (a copy of Source, or an image of Source's size
// for the fill to write), the fill writes it, and a blur that runs at once
// runs. A deferred blur runs later through BlurLayer.
//
// The long jobs (Bleed, BoxBlur) run through a JobHost and may be refused or
// give up (imageops/box_blur.h, imageops/bleed.h); these functions return
// how the job ended. The set must hold a picture.
#pragma once

#include "document/effect_settings.h"
#include "document/effect_table.h"
#include "document/layer_set.h"
#include "imageops/job_host.h"

namespace document {

// Makes the layer of `effect` for the settings (only that effect's values
// are read), without its deferred blur.
JobResult MakeLayer(LayerSet& set, EffectId effect, const EffectSettings& settings, JobHost& host);

// The recipes for single values, as the controllers hold them.
JobResult RebuildBleed(LayerSet& set, BleedStrength strength, JobHost& host);
void RebuildDiffuse(LayerSet& set, int low, int high);
JobResult RebuildSoftFocus(LayerSet& set, int radius, JobHost& host);
// The layer of light or colour para.
void RebuildGradient(LayerSet& set, EffectId effect, const GradientSettings& gradient);
void RebuildGlow(LayerSet& set, int low, int high);

// Runs the deferred blur of a diffuse or glow layer: BoxBlur with the radius
// and the bounds it is given. The layer is kept alive while the job runs;
// `host.TargetReleased()` should report when the set's field no longer holds
// it.
JobResult BlurLayer(ImagePtr layer, int radius, int low, int high, JobHost& host);

}  // namespace document
