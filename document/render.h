// A whole render of fixed settings: the picture the window shows for them
// once every deferred blur has run.
#pragma once

#include <cstdint>

#include "document/effect_settings.h"
#include "imageops/image.h"

namespace document {

// Builds the layers the switched-on effects use, rebuilds each as its
// controller does (with its blur run to the end), and composes them.
// Throws std::bad_alloc when the memory runs out.
imageops::Image RenderPicture(imageops::Image source, const EffectSettings& settings);

// Memory a render takes at its peak, counted in full 32-bit pictures of the
// source's size (4 bytes a pixel): Source and Composite; one layer for each
// effect that is on, two for diffuse (its layer and Luminance); and one
// scratch picture that the blurs and the bleed share. So 2 with no effect,
// 10 with all six. Measured peaks (resident memory of `animefx render` on
// 4096² and 8192² pictures) match these counts within the program's own
// 21 MiB.
int RenderPictureCount(const EffectSettings& settings);

// What the program needs besides its pictures: code, libraries, buffers.
constexpr std::uint64_t kProgramMemory = 64ULL << 20;

// Bytes a render of a width × height picture takes at its peak:
// RenderPictureCount pictures and kProgramMemory.
std::uint64_t RenderMemoryNeeded(int width, int height, const EffectSettings& settings);

}  // namespace document
