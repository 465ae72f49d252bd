#include "document/render.h"

#include <stdexcept>
#include <utility>

#include "document/compositor.h"
#include "document/jobs.h"
#include "imageops/bleed.h"
#include "imageops/gradient.h"
#include "imageops/pixel_ops.h"

namespace document {
namespace {

// Without a window nothing else runs during a job: its bounds stay those it
// was started with.
void Expect(JobResult outcome) {
  if (outcome != JobResult::kDone) throw std::logic_error("a render job did not run to its end");
}

}  // namespace

// The composite is made from the base, and each layer is blended into it as
// soon as it is made, in the compositor's order; one layer image serves
// every effect in turn. Each layer is made as its controller makes it (see
// effects.h), without the copies of Source that the window keeps for layers
// made from something else (Luminance, a gradient).
imageops::Image RenderPicture(imageops::Image source, const EffectSettings& s) {
  const Image& src = source;
  QuietHost host;
  Image composite(src);
  if (s.bleed.on) {
    const int index = static_cast<int>(s.bleed.strength);
    if (index < 0 || index > 2) throw std::out_of_range("bleed strength");
    Expect(BleedJob(composite, imageops::BleedStrengths[index], host));
  }

  // The one layer image, made when the first effect needs it.
  Image layer;
  auto fresh = [&] {
    if (layer.IsNull()) layer = Image(src.Width(), src.Height());
    return &layer;
  };
  auto blur = [&](int radius, int low, int high) {
    host.SetBounds({low, high});
    Expect(BoxBlurJob(layer, radius, low, high, host));
  };
  if (s.diffuse.on) {
    imageops::MakeLuminance(*fresh(), src);
    imageops::ApplyLevelsFrom(layer, layer, s.diffuse.low, s.diffuse.high, &src);
    blur(s.diffuse.radius, s.diffuse.low, s.diffuse.high);
    BlendStep(composite, Compositor::kDiffuse, layer, s);
  }
  if (s.soft_focus.on) {
    fresh()->Assign(src);
    blur(s.soft_focus.radius, 0, 0);
    BlendStep(composite, Compositor::kSoftFocus, layer, s);
  }
  for (const auto& [step, g] :
       {std::pair{Compositor::kLight, &s.light}, std::pair{Compositor::kColorPara, &s.color_para}}) {
    if (!g->on) continue;
    imageops::FillGradient(*fresh(), g->start_x, g->start_y, g->end_x, g->end_y, g->start_colour, g->end_colour);
    BlendStep(composite, step, layer, s);
  }
  if (s.glow.on) {
    imageops::ApplyLevelsFrom(*fresh(), src, s.glow.low, s.glow.high);
    blur(s.glow.radius, s.glow.low, s.glow.high);
    BlendStep(composite, Compositor::kGlow, layer, s);
  }
  return composite;
}

int RenderPictureCount(const EffectSettings& s) {
  const bool layer = s.diffuse.on || s.soft_focus.on || s.light.on || s.color_para.on || s.glow.on;
  const bool scratch = s.bleed.on || s.diffuse.on || s.soft_focus.on || s.glow.on;
  return 2 + (layer ? 1 : 0) + (scratch ? 1 : 0);
}

std::uint64_t RenderMemoryNeeded(int width, int height, const EffectSettings& settings) {
  return imageops::Image::ByteCountFor(width, height) * static_cast<std::uint64_t>(RenderPictureCount(settings)) +
         kProgramMemory;
}

}  // namespace document
