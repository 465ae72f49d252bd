// The whole render of fixed settings, from the plain operations of oracle.h
// and the composition order, written independently of the document code.
#pragma once

#include "document/effect_settings.h"
#include "tests/oracle/oracle.h"

namespace oracle {

Image Render(const Image& source, const document::EffectSettings& settings);

}  // namespace oracle
