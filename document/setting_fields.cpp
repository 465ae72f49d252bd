/*
 * Turns effect settings into text and text back into values. The readers check the text before
 * they convert it and throw SettingError through Refuse, so no bad value is returned. Point
 * coordinates go through the same integer reader as single numbers. OptionsFor goes the other way,
 * walking the settings beside the defaults to write out what differs.
 */
#include "document/setting_fields.h"

#include <charconv>
#include <cstdio>

namespace document {
namespace {

// Being noreturn lets StrengthFromText end in a call to it without a return value.
[[noreturn]] void Refuse(std::string message) { throw SettingError(message); }

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += text;
  quoted += '\'';
  return quoted;
}

// Lets a point be written "10, 20". Text of blanks alone comes out empty, which IntegerFromText
// then refuses.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

SettingRange RangeOf(SettingKind kind) {
  switch (kind) {
    case SettingKind::kBound:
      return {0, 255};
    case SettingKind::kPercent:
      return {0, 100};
    default:
      return {INT_MIN, INT_MAX};
  }
}

std::string OptionName(const SettingName& name) {
  std::string option = "--";
  option += name.effect;
  // The strength has a key but shares its switch's option: bleed's strength gives "--bleed", while
  // diffuse's low gives "--diffuse-low".
  if (!name.key.empty() && name.kind != SettingKind::kStrength) {
    option += '-';
    option += name.key;
  }
  return option;
}

std::string StrengthText(BleedStrength strength) {
  switch (strength) {
    case BleedStrength::kNormal:
      return "normal";
    case BleedStrength::kStrong:
      return "strong";
    default:
      return "weak";
  }
}

std::string ColourText(Colour colour) {
  // Room for "#", six digits and the closing null. Red is the lowest byte, so 0x0017374F gives
  // "#4F3717".
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu);
  return text;
}

std::string OutOfRangeMessage(std::string_view what, SettingKind kind, std::string_view shown) {
  return OutOfRangeMessage(what, RangeOf(kind), shown);
}

std::string OutOfRangeMessage(std::string_view what, SettingRange range, std::string_view shown) {
  return std::string(what) + " must be from " + std::to_string(range.min) + " to " + std::to_string(range.max) +
         ", not " + std::string(shown);
}

int IntegerFromText(std::string_view what, std::string_view text, SettingKind kind) {
  const SettingRange range = RangeOf(kind);
  return IntegerFromText(what, text, range.min, range.max);
}

int IntegerFromText(std::string_view what, std::string_view text, long long min, long long max) {
  // An optional sign and any number of digits. Beyond twelve significant
  // digits every value is out of range: they are not read, so nothing
  // overflows.
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Only digits may be left after one sign, so "", "-" and "+-5" are all refused.
  const bool whole = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!whole) Refuse(std::string(what) + ": " + Quoted(text) + " is not a whole number");
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 12) Refuse(OutOfRangeMessage(what, SettingRange{min, max}, text));
  long long value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The sign was cut off before the digits were read, so it is put back here, ahead of the range
  // check.
  if (text.front() == '-') value = -value;
  if (value < min || value > max) Refuse(OutOfRangeMessage(what, SettingRange{min, max}, text));
  // The limits given must lie within int's range, or this cast could change the value.
  return static_cast<int>(value);
}

void PointFromText(std::string_view what, std::string_view text, int& x, int& y) {
  const std::size_t comma = text.find(',');
  // Exactly one comma is allowed: both "12" and "1,2,3" are refused.
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
    Refuse(std::string(what) + " takes X,Y, not " + Quoted(text));
  x = IntegerFromText(what, Trimmed(text.substr(0, comma)), SettingKind::kPoint);
  y = IntegerFromText(what, Trimmed(text.substr(comma + 1)), SettingKind::kPoint);
}

Colour ColourFromText(std::string_view what, std::string_view text) {
  bool ok = text.size() == 7 && text[0] == '#';
  // The length test comes first, so shorter text is never indexed, and the loop ends at the first
  // character that is no hex digit.
  for (std::size_t i = 1; ok && i < 7; ++i) ok = HexDigit(text[i]) >= 0;
  if (!ok) Refuse(std::string(what) + " takes a colour #RRGGBB, not " + Quoted(text));
  // For "#4F3717", byte(1) is 4 * 16 + 15 = 79, the red that goes into the lowest byte.
  auto byte = [&](std::size_t at) { return static_cast<Colour>(HexDigit(text[at]) * 16 + HexDigit(text[at + 1])); };
  return byte(1) | byte(3) << 8 | byte(5) << 16;  // 0x00BBGGRR, as the swatches keep colours
}

BleedStrength StrengthFromText(std::string_view what, std::string_view text) {
  if (text == "weak") return BleedStrength::kWeak;
  if (text == "normal") return BleedStrength::kNormal;
  if (text == "strong") return BleedStrength::kStrong;
  Refuse(std::string(what) + " takes weak, normal or strong, not " + Quoted(text));
}

std::vector<std::string> OptionsFor(const EffectSettings& settings) {
  const EffectSettings design;
  std::vector<std::string> options;
  bool effect_on = false;
  // Walks the settings and the design values side by side.
  std::vector<std::pair<SettingName, std::string>> values, defaults;
  // The visitor takes any number of fields because a point brings two; SettingText makes one text
  // of them either way.
  auto collect = [](std::vector<std::pair<SettingName, std::string>>& out) {
    return [&out](const SettingName& name, const auto&... fields) { out.emplace_back(name, SettingText(fields...)); };
  };
  // Both walks visit the same settings in the same order, so index i means the same setting in
  // both lists.
  ForEachSetting(settings, collect(values));
  ForEachSetting(design, collect(defaults));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& [name, text] = values[i];
    if (name.kind == SettingKind::kSwitch) {
      // Holds for the values that follow until the next switch, so ForEachSetting must visit each
      // effect's switch before its values.
      effect_on = text == "on";
      if (effect_on) options.push_back(OptionName(name));
      continue;
    }
    if (!effect_on || text == defaults[i].second) continue;
    if (name.kind == SettingKind::kStrength) {
      // The last option is the bleed switch only because the strength is visited straight after
      // it; a value visited between them could take its place.
      options.back() += "=" + text;  // "--bleed" becomes "--bleed=normal"
    } else {
      options.push_back(OptionName(name) + "=" + text);
    }
  }
  return options;
}

}  // namespace document
