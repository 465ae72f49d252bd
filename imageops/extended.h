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
inline int Trunc(Extended v) { return static_cast<int>(v); }

}  // namespace imageops
