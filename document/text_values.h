// Integers in text fields: reading with a default, writing as plain decimal.
#pragma once

#include <string>
#include <string_view>

namespace document {

// The decimal integer that `text` holds, or `fallback` when it holds none:
// optional spaces, an optional sign and decimal digits that fit a signed
// 32-bit integer, and nothing else.
int StrToIntDef(std::string_view text, int fallback);

// Decimal digits with a leading minus sign when negative.
std::string IntToStr(int value);

}  // namespace document
