/*
 * Reads a signed 32-bit integer from text, giving the fallback for anything else, and writes one
 * back.
 */
#include "document/text_values.h"

#include <cstdint>

namespace document {

int StrToIntDef(std::string_view text, int fallback) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return fallback;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
    // Lets 2147483648 through for the sake of its negative; the later check refuses it unsigned.
    // Stopping here keeps long input from overflowing.
    if (value > std::int64_t{1} << 31) return fallback;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int>(value);
}

std::string IntToStr(int value) { return std::to_string(value); }

}  // namespace document
