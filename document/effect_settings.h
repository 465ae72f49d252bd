// The parameters of the six effects as plain values.
//
// The defaults are the window's design values. The window fills these from
// its controls (reading text fields with the defaults in `reading`); the
// command line fills them from its options.
#pragma once

#include "imageops/gradient.h"

namespace document {

using imageops::Colour;  // 0x00BBGGRR

// Defaults for text that holds no integer, by kind of field. They differ from
// the design values where the design text differs (the light opacity field
// reads "75", the glow opacity field "100", yet both fall back to 25).
namespace reading {
constexpr int kOpacity = 25;
constexpr int kRadius = 4;
constexpr int kLowBound = 0;
constexpr int kHighBound = 255;
constexpr int kCoordinate = 0;
}  // namespace reading

enum class BleedStrength { kWeak = 0, kNormal = 1, kStrong = 2 };

struct BleedSettings {
  bool on = false;
  BleedStrength strength = BleedStrength::kWeak;
  friend bool operator==(const BleedSettings&, const BleedSettings&) = default;
};

struct DiffuseSettings {
  bool on = false;
  int low = 40;    // lower luminance bound, 0..255
  int high = 200;  // upper luminance bound, 0..255
  int radius = 4;  // blur radius; above 10 acts as 10, negative as 0
  friend bool operator==(const DiffuseSettings&, const DiffuseSettings&) = default;
};

struct SoftFocusSettings {
  bool on = false;
  int radius = 4;
  int opacity = 25;  // percent
  friend bool operator==(const SoftFocusSettings&, const SoftFocusSettings&) = default;
};

struct GradientSettings {
  bool on = false;
  int start_x = 0, start_y = 0;
  int end_x = 200, end_y = 200;
  Colour start_colour = 0;
  Colour end_colour = 0;
  int opacity = 0;  // percent
  friend bool operator==(const GradientSettings&, const GradientSettings&) = default;
};

struct GlowSettings {
  bool on = false;
  int low = 200;
  int high = 255;
  int radius = 4;
  int opacity = 100;
  friend bool operator==(const GlowSettings&, const GlowSettings&) = default;
};

struct EffectSettings {
  BleedSettings bleed;
  DiffuseSettings diffuse;
  SoftFocusSettings soft_focus;
  GradientSettings light{false, 0, 0, 200, 200, 0x0017374F, 0x00000000, 75};
  GradientSettings color_para{false, 0, 0, 200, 200, 0x00000000, 0x00FFFFFF, 25};
  GlowSettings glow;

  friend bool operator==(const EffectSettings&, const EffectSettings&) = default;
  bool AnyOn() const;  // by the effect table (effect_table.cpp)
};

}  // namespace document
