#include "document/render.h"

#include <algorithm>
#include <stdexcept>

#include "document/compositor.h"
#include "document/effect_table.h"
#include "document/jobs.h"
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
// every effect in turn. Each layer is made by its row's recipe, as the
// window's controllers make it (see effects.h), without the copies of
// Source that the window keeps for layers made from something else
// (Luminance, a gradient): Luminance is made into the layer itself.
imageops::Image RenderPicture(imageops::Image source, const EffectSettings& s) {
  // With no effect on, the render is Source itself: no copy of it is made.
  if (std::none_of(std::begin(kEffects), std::end(kEffects), [&](const EffectRow& row) { return row.On(s); }))
    return source;
  Image composite, layer;
  RenderPictureInto(source, s, composite, layer);
  return composite;
}

void RenderPictureInto(const imageops::Image& src, const EffectSettings& s, imageops::Image& composite,
                       imageops::Image& layer) {
  QuietHost host;
  composite.Assign(src);
  // The one layer image, zero when the first effect takes it.
  bool layer_ready = false;
  for (const EffectRow& row : kEffects) {
    if (!row.On(s)) continue;
    Image* target = &composite;  // the base is worked on in place
    if (!row.IsBase()) {
      if (!layer_ready) {
        if (layer.Width() == src.Width() && layer.Height() == src.Height())
          std::fill_n(layer.Bits(), layer.ByteCount(), std::uint8_t{0});
        else
          layer = Image(src.Width(), src.Height());
        layer_ready = true;
      }
      target = &layer;
      if (row.reads_luminance) imageops::MakeLuminance(layer, src);
      if (row.start == LayerStart::kCopyOfSource) layer.Assign(src);
    }
    Expect(row.fill(*target, {&src, row.reads_luminance ? target : nullptr}, s, host));
    if (row.blur != BlurTime::kNone) {
      const BlurArgs blur = row.blur_args(s);
      host.SetBounds({blur.low, blur.high});
      Expect(BoxBlurJob(*target, blur.radius, blur.low, blur.high, host));
    }
    if (!row.IsBase()) BlendStep(composite, static_cast<Compositor::Step>(row.id), layer, s);
  }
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
