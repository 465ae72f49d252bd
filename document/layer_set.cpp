/*
 * Builds, refills and frees the images of a LayerSet, with the shared_ptr use counts deciding
 * whether an image's memory may be written again. A count of 1 means the set alone holds the
 * image, so it is written in place; otherwise the field gets a fresh image and the other holder
 * keeps the old pixels. RebuildLayers takes the next picture and falls back to BuildLayers when
 * the set is empty or the size changes. Both free the whole set before they pass an exception on.
 */
#include "document/layer_set.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "imageops/parallel.h"
#include "imageops/pixel_ops.h"

namespace document {

bool SizeFits(long long width, long long height) {
  // The sides are bounded before they are multiplied, so the product stays within 2^40. 20000 ×
  // 10000 fits (200,000,000 of 268,435,456 pixels), 20000 × 20000 does not.
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

void FreeLayers(LayerSet& set) {
  for (ImagePtr* field : {&set.Source, &set.BleedLayer, &set.DiffuseLayer, &set.Luminance, &set.SoftFocusLayer,
                          &set.LightLayer, &set.ColorParaLayer, &set.GlowLayer, &set.Composite}) {
    field->reset();
  }
}

void BuildLayers(LayerSet& set, Image source, const LayerNeeds& needs) {
  try {
    set.Source = std::make_shared<Image>(std::move(source));
    const Image& s = *set.Source;
    const std::pair<ImagePtr*, bool> layers[] = {
        {&set.BleedLayer, needs.bleed},          {&set.DiffuseLayer, needs.diffuse},
        {&set.SoftFocusLayer, needs.soft_focus}, {&set.LightLayer, needs.light},
        {&set.ColorParaLayer, needs.color_para}, {&set.GlowLayer, needs.glow},
    };
    for (const auto& [layer, needed] : layers)
      if (needed) *layer = std::make_shared<Image>(s);
    if (needs.luminance) {
      set.Luminance = std::make_shared<Image>(s.Width(), s.Height());
      imageops::MakeLuminance(*set.Luminance, s);
    }
    set.Composite = std::make_shared<Image>(s.Width(), s.Height());
  } catch (...) {
    FreeLayers(set);
    throw;
  }
}

namespace {

// Copies the pixels of an image of the same size, the rows shared by the
// cores.
void CopyPixels(Image& to, const Image& from) {
  const std::size_t stride = from.Stride();
  // The second argument is the number of rows that make up about 65536 pixels, 64 for a width of
  // 1024. The outer max keeps it at 1 for very wide rows, the inner one avoids a division by zero.
  imageops::ParallelRanges(from.Height(), std::max(1, 65536 / std::max(from.Width(), 1)), [&](int y0, int y1) {
    std::memcpy(to.Row(y0), from.Row(y0), stride * static_cast<std::size_t>(y1 - y0));
  });
}

bool SameSize(const Image& a, const Image& b) { return a.Width() == b.Width() && a.Height() == b.Height(); }

}  // namespace

void AssignLayer(ImagePtr& layer, const Image& from) {
  if (layer && layer.use_count() == 1) {
    if (SameSize(*layer, from) && !from.IsNull())
      CopyPixels(*layer, from);
    else
      layer->Assign(from);
  } else {
    layer = std::make_shared<Image>(from);
  }
}

void PrepareLayer(ImagePtr& layer, int width, int height) {
  if (layer && layer.use_count() == 1 && layer->Width() == width && layer->Height() == height) return;
  layer = std::make_shared<Image>(Image::Uninitialized(width, height));
}

Image RebuildLayers(LayerSet& set, Image source) {
  if (set.Empty() || !SameSize(*set.Source, source)) {
    FreeLayers(set);
    BuildLayers(set, std::move(source));
    return Image();
  }
  Image former;
  try {
    // The pixels must be taken before the field gets its new image, which would free them.
    if (set.Source.use_count() == 1) former = std::move(*set.Source);
    set.Source = std::make_shared<Image>(std::move(source));
    const Image& s = *set.Source;
    // Every layer takes the new pixels in the same pass as the luminance;
    // one a job still holds gets an image of its own first.
    std::vector<Image*> layers;
    for (ImagePtr* layer : {&set.BleedLayer, &set.DiffuseLayer, &set.SoftFocusLayer, &set.LightLayer,
                            &set.ColorParaLayer, &set.GlowLayer}) {
      PrepareLayer(*layer, s.Width(), s.Height());
      layers.push_back(layer->get());
    }
    // A null pointer has a use count of 0, so this also makes the luminance that BuildLayers was
    // told to leave out.
    if (set.Luminance.use_count() != 1) set.Luminance = std::make_shared<Image>(s.Width(), s.Height());
    imageops::MakeLuminanceAndCopies(*set.Luminance, s, layers);
  } catch (...) {
    FreeLayers(set);
    throw;
  }
  return former;
}

}  // namespace document
