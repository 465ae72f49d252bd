#include "document/render.h"

#include <stdexcept>
#include <utility>

#include "document/compositor.h"
#include "document/effects.h"
#include "document/layer_set.h"

namespace document {
namespace {

// Without a window nothing else runs during a job: its bounds stay those it
// was started with.
void Expect(JobResult outcome) {
  if (outcome != JobResult::kDone) throw std::logic_error("a render job did not run to its end");
}

}  // namespace

imageops::Image RenderPicture(imageops::Image source, const EffectSettings& s) {
  LayerNeeds needs;
  needs.luminance = needs.diffuse = s.diffuse.on;
  needs.bleed = s.bleed.on;
  needs.soft_focus = s.soft_focus.on;
  needs.light = s.light.on;
  needs.color_para = s.color_para.on;
  needs.glow = s.glow.on;

  LayerSet set;
  BuildLayers(set, std::move(source), needs);
  imageops::QuietHost host;

  if (s.bleed.on) Expect(RebuildBleed(set, s.bleed.strength, host));
  if (s.diffuse.on) {
    RebuildDiffuse(set, s.diffuse.low, s.diffuse.high);
    host.SetBounds({s.diffuse.low, s.diffuse.high});
    Expect(BlurLayer(set.DiffuseLayer, s.diffuse.radius, s.diffuse.low, s.diffuse.high, host));
  }
  if (s.soft_focus.on) {
    host.SetBounds({0, 0});
    Expect(RebuildSoftFocus(set, s.soft_focus.radius, host));
  }
  if (s.light.on) RebuildGradient(set.LightLayer, s.light);
  if (s.color_para.on) RebuildGradient(set.ColorParaLayer, s.color_para);
  if (s.glow.on) {
    RebuildGlow(set, s.glow.low, s.glow.high);
    host.SetBounds({s.glow.low, s.glow.high});
    Expect(BlurLayer(set.GlowLayer, s.glow.radius, s.glow.low, s.glow.high, host));
  }
  Compose(set, s);
  return std::move(*set.Composite);
}

int RenderPictureCount(const EffectSettings& s) {
  const int layers = (s.bleed.on ? 1 : 0) + (s.diffuse.on ? 2 : 0) + (s.soft_focus.on ? 1 : 0) + (s.light.on ? 1 : 0) +
                     (s.color_para.on ? 1 : 0) + (s.glow.on ? 1 : 0);
  const bool scratch = s.bleed.on || s.diffuse.on || s.soft_focus.on || s.glow.on;
  return 2 + layers + (scratch ? 1 : 0);
}

std::uint64_t RenderMemoryNeeded(int width, int height, const EffectSettings& settings) {
  return imageops::Image::ByteCountFor(width, height) * static_cast<std::uint64_t>(RenderPictureCount(settings)) +
         kProgramMemory;
}

}  // namespace document
