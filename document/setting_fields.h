// Every value of the six effects under one name, for the places that carry
// settings as text: the command line's options (--diffuse-low=40) and the
// preset files ({"diffuse": {"low": 40}}).
//
// Names and ranges:
//
//   effect       key          kind      values
//   bleed        (switch)     switch    on / off
//   bleed        strength     strength  weak, normal, strong
//   diffuse      low, high    bound     0..255
//   diffuse      radius       radius    any 32-bit integer; above 10 acts as
//                                       10, below 0 as 0
//   soft-focus   radius       radius
//   soft-focus   opacity      percent   0..100
//   light        start, end   point     X,Y, each any 32-bit integer
//   light        start-color, colour    #RRGGBB
//                end-color
//   light        opacity      percent
//   color-para   as light
//   glow         low, high    bound
//   glow         radius       radius
//   glow         opacity      percent
//
// Every effect also has its switch (key "on" in a preset). ForEachSetting
// visits them in this order, which is the order of the window's tabs and
// of the effect table (document/effect_table.h), whose rows give the
// effects' names; an effect's values are listed here.
#pragma once

#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "document/effect_settings.h"
#include "document/effect_table.h"

namespace document {

// A setting's value that is refused; the message names the setting and says
// what it takes.
class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SettingKind { kSwitch, kStrength, kBound, kRadius, kPercent, kPoint, kColour };

struct SettingName {
  std::string_view effect;  // the effect row's name: "bleed", "diffuse", ...
  std::string_view key;     // empty for the effect's switch
  SettingKind kind;
};

struct SettingRange {
  long long min, max;
};

// The range of an integer kind (bound, radius, percent, and each coordinate
// of a point).
SettingRange RangeOf(SettingKind kind);

// Calls visit(name, field) for every value of the settings, or
// visit(name, x, y) for a point, in the order of the table above. `S` is
// EffectSettings or const EffectSettings.
template <class S, class Visit>
void ForEachSetting(S& s, Visit&& visit) {
  using K = SettingKind;
  auto name = [](EffectId effect) { return EffectOf(effect).name; };
  visit(SettingName{name(kBleed), "", K::kSwitch}, s.bleed.on);
  visit(SettingName{name(kBleed), "strength", K::kStrength}, s.bleed.strength);

  visit(SettingName{name(kDiffuse), "", K::kSwitch}, s.diffuse.on);
  visit(SettingName{name(kDiffuse), "low", K::kBound}, s.diffuse.low);
  visit(SettingName{name(kDiffuse), "high", K::kBound}, s.diffuse.high);
  visit(SettingName{name(kDiffuse), "radius", K::kRadius}, s.diffuse.radius);

  visit(SettingName{name(kSoftFocus), "", K::kSwitch}, s.soft_focus.on);
  visit(SettingName{name(kSoftFocus), "radius", K::kRadius}, s.soft_focus.radius);
  visit(SettingName{name(kSoftFocus), "opacity", K::kPercent}, s.soft_focus.opacity);

  auto gradient = [&visit](std::string_view effect, auto& g) {
    visit(SettingName{effect, "", K::kSwitch}, g.on);
    visit(SettingName{effect, "start", K::kPoint}, g.start_x, g.start_y);
    visit(SettingName{effect, "end", K::kPoint}, g.end_x, g.end_y);
    visit(SettingName{effect, "start-color", K::kColour}, g.start_colour);
    visit(SettingName{effect, "end-color", K::kColour}, g.end_colour);
    visit(SettingName{effect, "opacity", K::kPercent}, g.opacity);
  };
  gradient(name(kLight), s.light);
  gradient(name(kColorPara), s.color_para);

  visit(SettingName{name(kGlow), "", K::kSwitch}, s.glow.on);
  visit(SettingName{name(kGlow), "low", K::kBound}, s.glow.low);
  visit(SettingName{name(kGlow), "high", K::kBound}, s.glow.high);
  visit(SettingName{name(kGlow), "radius", K::kRadius}, s.glow.radius);
  visit(SettingName{name(kGlow), "opacity", K::kPercent}, s.glow.opacity);
}

// The command-line option of a setting: "--diffuse" for a switch,
// "--diffuse-low" for a value; the bleed strength is the value of "--bleed".
std::string OptionName(const SettingName& name);

// The values as text, as options and presets write them: "normal", "40",
// "-3,200", "#4F3717".
std::string StrengthText(BleedStrength strength);
std::string ColourText(Colour colour);  // from 0x00BBGGRR

// A value as options and presets write it: "on" or "off" for a switch,
// "normal", "40", "-3,200" for a point, "#4F3717" for a colour.
template <class... Fields>
std::string SettingText(const Fields&... fields) {
  if constexpr (sizeof...(fields) == 2) {
    const int xy[] = {fields...};
    return std::to_string(xy[0]) + "," + std::to_string(xy[1]);
  } else {
    const auto& field = (fields, ...);
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, bool>) {
      return field ? "on" : "off";
    } else if constexpr (std::is_same_v<T, BleedStrength>) {
      return StrengthText(field);
    } else if constexpr (std::is_same_v<T, Colour>) {
      return ColourText(field);
    } else {
      return std::to_string(field);
    }
  }
}

// Checks and reads values given as text. `what` names the setting in the
// message ("--diffuse-low", "diffuse.low"). Throw SettingError:
//   "<what>: '<text>' is not a whole number"
//   "<what> must be from <min> to <max>, not <text>"
//   "<what> takes X,Y, not '<text>'"
//   "<what> takes a colour #RRGGBB, not '<text>'"
//   "<what> takes weak, normal or strong, not '<text>'"
std::string OutOfRangeMessage(std::string_view what, SettingKind kind, std::string_view shown);
std::string OutOfRangeMessage(std::string_view what, SettingRange range, std::string_view shown);
int IntegerFromText(std::string_view what, std::string_view text, SettingKind kind);
int IntegerFromText(std::string_view what, std::string_view text, long long min, long long max);
void PointFromText(std::string_view what, std::string_view text, int& x, int& y);
Colour ColourFromText(std::string_view what, std::string_view text);
BleedStrength StrengthFromText(std::string_view what, std::string_view text);

// The options that give these settings, for `animefx render`: for every
// switched-on effect, its switch and each of its values that differs from
// the design value, in the order of ForEachSetting, as "--name=value"
// ("--bleed" alone is the weak bleed). Effects that are off give nothing:
// their values do not change the picture.
std::vector<std::string> OptionsFor(const EffectSettings& settings);

}  // namespace document
