// A look that moves over the frames of a clip, from one look to another.
#pragma once

#include <cstdint>

#include "document/effect_settings.h"

namespace document {

// The look of frame `index` of `count` (from 0) on the way from `start` (the
// first frame's) to `end` (the last frame's): every whole-number value is
// start + (end - start) * index / (count - 1) rounded to the nearest whole
// number (halves away from zero), each colour channel on its own; the
// switches and the bleed strength are the start's.
EffectSettings SweptLook(const EffectSettings& start, const EffectSettings& end, std::int64_t index,
                         std::int64_t count);

}  // namespace document
