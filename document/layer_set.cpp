#include "document/layer_set.h"

#include <utility>

#include "imageops/pixel_ops.h"

namespace document {

bool SizeFits(long long width, long long height) {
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

void AssignLayer(ImagePtr& layer, const Image& from) {
  if (layer && layer.use_count() == 1) {
    layer->Assign(from);
  } else {
    layer = std::make_shared<Image>(from);
  }
}

}  // namespace document
