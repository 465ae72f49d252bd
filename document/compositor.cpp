#include "document/compositor.h"

#include <algorithm>
#include <climits>

#include "imageops/pixel_ops.h"

namespace document {

void Compose(LayerSet& set, const EffectSettings& s) {
  if (!set.Composite) return;
  Image& composite = *set.Composite;
  composite.Assign(s.bleed.on ? *set.BleedLayer : *set.Source);
  if (s.diffuse.on) imageops::BlendLighten(composite, *set.DiffuseLayer);
  if (s.soft_focus.on) imageops::BlendMix(composite, *set.SoftFocusLayer, s.soft_focus.opacity);
  if (s.light.on) imageops::BlendAdd(composite, *set.LightLayer, s.light.opacity);
  if (s.color_para.on) {
    // 100 − v for any int v; beyond the int range the blend holds the
    // fraction to 0..1 anyway.
    const long long burn = 100LL - s.color_para.opacity;
    imageops::BlendLinearBurn(composite, *set.ColorParaLayer,
                              static_cast<int>(std::clamp<long long>(burn, INT_MIN, INT_MAX)));
  }
  if (s.glow.on) imageops::BlendScreen(composite, *set.GlowLayer, s.glow.opacity);
}

}  // namespace document
