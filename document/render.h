// A whole render of fixed settings: the picture the window shows for them
// once every deferred blur has run.
#pragma once

#include <cstdint>

#include "document/effect_settings.h"
#include "imageops/image.h"

namespace document {

// Makes the layer of each switched-on effect as its controller does (with
// its blur run to the end) and composes them.
// Throws std::bad_alloc when the memory runs out.
imageops::Image RenderPicture(imageops::Image source, const EffectSettings& settings);

// The same render into `composite`, with `layer` as the one layer image:
// both keep their memory from one call to the next while the size stays
// (a clip's frames), and give the same pixels as RenderPicture.
void RenderPictureInto(const imageops::Image& source, const EffectSettings& settings, imageops::Image& composite,
                       imageops::Image& layer);

// Memory a render takes at its peak, counted in full 32-bit pictures of the
// source's size (4 bytes a pixel): Source and the composite; one layer,
// which each effect but bleed makes in turn and blends in at once; and the
// scratch picture of a blur or the bleed while one runs. So 2 with no
// effect, 4 with all six. (Measured: `animefx render` with all six effects
// on a 4096 x 4096 picture peaks at about 4 pictures and the program's
// own memory.)
int RenderPictureCount(const EffectSettings& settings);

// What the program needs besides its pictures: code, libraries, buffers.
constexpr std::uint64_t kProgramMemory = 64ULL << 20;

// Bytes a render of a width × height picture takes at its peak:
// RenderPictureCount pictures and kProgramMemory.
std::uint64_t RenderMemoryNeeded(int width, int height, const EffectSettings& settings);

// Bytes the window takes to hold a width × height picture: the nine images of
// its layer set (layer_set.h), a blur's scratch picture, the view's bitmap,
// and kProgramMemory.
constexpr int kWindowPictureCount = 11;
std::uint64_t WindowMemoryNeeded(int width, int height);

}  // namespace document
