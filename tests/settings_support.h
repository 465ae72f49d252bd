// Random looks for the tests of presets and options.
#pragma once

#include <random>
#include <type_traits>

#include "document/effect_settings.h"
#include "document/setting_fields.h"

namespace testing_support {

// Settings with every value drawn over its whole range, the ends of the
// range often. With `keep_design`, about half of the values stay at their
// design value.
inline document::EffectSettings RandomSettings(std::mt19937& rng, bool keep_design = false) {
  auto pick = [&](long long min, long long max) {
    switch (rng() % 4) {
      case 0:
        return static_cast<int>(min);
      case 1:
        return static_cast<int>(max);
      default:
        return static_cast<int>(std::uniform_int_distribution<long long>(min, max)(rng));
    }
  };
  document::EffectSettings s;
  document::ForEachSetting(s, [&](const document::SettingName& name, auto&... fields) {
    auto set = [&](auto& field) {
      using T = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<T, bool>) {
        field = rng() % 2 != 0;
        return;
      }
      if (keep_design && rng() % 2 != 0) return;
      if constexpr (std::is_same_v<T, document::BleedStrength>) {
        field = static_cast<document::BleedStrength>(rng() % 3);
      } else if constexpr (std::is_same_v<T, document::Colour>) {
        field = rng() & 0x00FFFFFFu;
      } else if constexpr (std::is_same_v<T, int>) {
        const auto range = document::RangeOf(name.kind);
        field = pick(range.min, range.max);
      }
    };
    (set(fields), ...);
  });
  return s;
}

}  // namespace testing_support
