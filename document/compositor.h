// Composes the switched-on layers into Composite, in a fixed order:
//
//   base         copy of BleedLayer when bleed is on, else of Source
//   diffuse      BlendLighten with DiffuseLayer
//   soft focus   BlendMix with SoftFocusLayer at its opacity
//   light        BlendAdd with LightLayer at its opacity
//   colour para  BlendLinearBurn with ColorParaLayer at 100 − its opacity
//   glow         BlendScreen with GlowLayer at its opacity
//
// Only the `on` flags and the opacities of the settings are read; layers of
// effects that are off are not touched and may be null.
#pragma once

#include "document/effect_settings.h"
#include "document/layer_set.h"

namespace document {

// Does nothing while the set is empty.
void Compose(LayerSet& set, const EffectSettings& settings);

}  // namespace document
