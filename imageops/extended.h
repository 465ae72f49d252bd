// Extended-precision real arithmetic.
//
// The formulas of the image operations are stated in extended precision: a
// 64-bit significand with round-to-nearest-even, which on x86-64 with gcc is
// the x87 `long double`. Values are rounded to double only where a formula
// stores a double. This header pins that assumption at build time.
#pragma once

#include <limits>

namespace imageops {

using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64,
              "extended precision must be the x87 80-bit format (64-bit significand)");
static_assert(std::numeric_limits<double>::digits == 53, "double must be IEEE binary64");
static_assert(std::numeric_limits<float>::digits == 24, "float must be IEEE binary32");
static_assert(std::numeric_limits<Extended>::round_style == std::round_to_nearest);

// Truncation toward zero of a real value into an int (the values the formulas
// truncate always fit an int).
//
// A direct conversion of an x87 value switches the x87 rounding mode twice,
// which is slow. Instead the value goes through double and SSE truncation:
// rounding to double is monotone and keeps integers, so it can only carry v
// across the integer on the far side of zero; one comparison in extended
// precision takes that back.
inline int Trunc(Extended v) {
  int k = static_cast<int>(static_cast<double>(v));
  if (v >= 0) {
    if (static_cast<Extended>(k) > v) --k;
  } else if (static_cast<Extended>(k) < v) {
    ++k;
  }
  return k;
}

}  // namespace imageops
