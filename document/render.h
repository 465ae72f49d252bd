// A whole render of fixed settings: the picture the window shows for them
// once every deferred blur has run.
#pragma once

#include "document/effect_settings.h"
#include "imageops/image.h"

namespace document {

// Builds the layers the switched-on effects use, rebuilds each as its
// controller does (with its blur run to the end), and composes them.
// Throws std::bad_alloc when the memory runs out.
imageops::Image RenderPicture(imageops::Image source, const EffectSettings& settings);

}  // namespace document
