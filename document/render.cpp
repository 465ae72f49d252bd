#include "document/render.h"

#include <stdexcept>

#include "document/compositor.h"
#include "document/effect_table.h"
#include "imageops/box_blur.h"
#include "imageops/pixel_ops.h"

namespace document {
namespace {

// Without a window nothing else runs during a job: its bounds stay those it
// was started with.
void Expect(imageops::JobResult outcome) {
  if (outcome != imageops::JobResult::kDone) throw std::logic_error("a render job did not run to its end");
}

}  // namespace

// The composite is made from the base, and each layer is blended into it as
// soon as it is made, in the compositor's order; one layer image serves
// every effect in turn. Each layer is made by its row's recipe, as the
// window's controllers make it (see effects.h), without the copies of
// Source that the window keeps for layers made from something else
// (Luminance, a gradient): Luminance is made into the layer itself.
imageops::Image RenderPicture(imageops::Image source, const EffectSettings& s) {
  const Image& src = source;
  imageops::QuietHost host;
  Image composite(src);
  // The one layer image, made when the first effect needs it.
  Image layer;
  for (const EffectRow& row : kEffects) {
    if (!row.On(s)) continue;
    Image* target = &composite;  // the base is worked on in place
    if (!row.IsBase()) {
      if (layer.IsNull()) layer = Image(src.Width(), src.Height());
      target = &layer;
      if (row.reads_luminance) imageops::MakeLuminance(layer, src);
      if (row.start == LayerStart::kCopyOfSource) layer.Assign(src);
    }
    Expect(row.fill(*target, {&src, row.reads_luminance ? target : nullptr}, s, host));
    if (row.blur != BlurTime::kNone) {
      const BlurArgs blur = row.blur_args(s);
      host.SetBounds({blur.low, blur.high});
      Expect(imageops::BoxBlur(*target, blur.radius, blur.low, blur.high, host));
    }
    if (!row.IsBase()) BlendStep(composite, static_cast<Compositor::Step>(row.id), layer, s);
  }
  return composite;
}

int RenderPictureCount(const EffectSettings& s) {
  bool layer = false, scratch = false;
  for (const EffectRow& row : kEffects) {
    if (!row.On(s)) continue;
    layer = layer || !row.IsBase();
    scratch = scratch || row.NeedsScratch();
  }
  return 2 + (layer ? 1 : 0) + (scratch ? 1 : 0);
}

std::uint64_t RenderMemoryNeeded(int width, int height, const EffectSettings& settings) {
  return imageops::Image::ByteCountFor(width, height) * static_cast<std::uint64_t>(RenderPictureCount(settings)) +
         kProgramMemory;
}

std::uint64_t WindowMemoryNeeded(int width, int height) {
  return imageops::Image::ByteCountFor(width, height) * kWindowPictureCount + kProgramMemory;
}

}  // namespace document
