/*
 * Blends two looks by flattening each into a list of whole numbers, then writing the blended
 * numbers back through the same walk over the fields. Values and SweptLook must take the same
 * entries from each field, three for a Colour and one for an int, or the numbers land in the wrong
 * fields.
 */
#include "document/look_sweep.h"

#include <type_traits>
#include <vector>

#include "document/setting_fields.h"

namespace document {
namespace {

// a + (b - a) * index / span, to the nearest, halves away from zero.
std::int64_t Between(std::int64_t a, std::int64_t b, std::int64_t index, std::int64_t span) {
  // A clip of one frame gives a span of 0: the start value stands and nothing is divided by zero.
  if (span <= 0) return a;
  const __int128 num = static_cast<__int128>(b - a) * index;
  const __int128 den = span;
  // Division truncates towards zero, so a negative offset is rounded as a positive one and
  // negated. From 0 to 5 at index 1 of span 2, (10 + 2) / 4 gives 3; from 5 to 0 it gives -3, so
  // 2.
  const __int128 q = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
  return a + static_cast<std::int64_t>(q);
}

// Every whole number of a look in ForEachSetting's order, colours channel
// by channel.
std::vector<std::int64_t> Values(const EffectSettings& look) {
  std::vector<std::int64_t> values;
  ForEachSetting(look, [&](const SettingName&, const auto&... fields) {
    auto add = [&](const auto& field) {
      using T = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<T, Colour>) {
        for (int shift : {0, 8, 16}) values.push_back((field >> shift) & 0xFF);
      } else if constexpr (std::is_same_v<T, int>) {
        values.push_back(field);
      }
    };
    (add(fields), ...);
  });
  return values;
}

}  // namespace

EffectSettings SweptLook(const EffectSettings& start, const EffectSettings& end, std::int64_t index,
                         std::int64_t count) {
  const std::vector<std::int64_t> a = Values(start), b = Values(end);
  EffectSettings look = start;
  std::size_t next = 0;
  ForEachSetting(look, [&](const SettingName&, auto&... fields) {
    auto set = [&](auto& field) {
      using T = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<T, Colour>) {
        Colour colour = 0;
        for (int shift : {0, 8, 16}) {
          colour |= static_cast<Colour>(Between(a[next], b[next], index, count - 1)) << shift;
          ++next;
        }
        field = colour;
      } else if constexpr (std::is_same_v<T, int>) {
        field = static_cast<int>(Between(a[next], b[next], index, count - 1));
        ++next;
      }
    };
    (set(fields), ...);
  });
  return look;
}

}  // namespace document
