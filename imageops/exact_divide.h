// Exact integer division of small non-negative sums by small divisors through
// a float reciprocal.
//
// For 0 ≤ n ≤ 255·d and 1 ≤ d ≤ 1024, trunc(float(n) × r_d) = n / d (rounded
// down) when r_d is the least float above 1/d or any float within 2^-22 of
// 1/d from above: n·r_d ≥ k when n = k·d, and for n = k·d + r with 0 < r < d
// the product stays below k + 1 − 1/d + 2^-14, which rounds below k + 1. The
// divisors of the blur (at most 441) and the bleed (at most 34) are covered;
// a test checks every pair.
#pragma once

#include <cmath>

namespace imageops {

inline float ExactReciprocal(int d) {
  float r = 1.0f / static_cast<float>(d);
  // r·d is exact in double; step up while r is not above 1/d.
  while (static_cast<double>(r) * d <= 1.0) r = std::nextafter(r, 2.0f);
  return r;
}

inline int DivideExactly(int n, float reciprocal) { return static_cast<int>(static_cast<float>(n) * reciprocal); }

}  // namespace imageops
