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
#include <cstdint>

namespace imageops {

inline float ExactReciprocal(int d) {
  float r = 1.0f / static_cast<float>(d);
  // r·d is exact in double; step up while r is not above 1/d.
  while (static_cast<double>(r) * d <= 1.0) r = std::nextafter(r, 2.0f);
  return r;
}

inline int DivideExactly(int n, float reciprocal) { return static_cast<int>(static_cast<float>(n) * reciprocal); }

// The same quotients of sums below 2^16 through 16-bit integer multiplies,
// which vector registers do sixteen at a time.
//
// For 1 ≤ d ≤ 257 and 0 ≤ n ≤ 255·d (so n < 2^16), with m = 2^16 / d
// (rounded down; 2^16 − 1 for d = 1), t = (n·m) >> 16 (the high half of a
// 16 × 16-bit product) is n / d or one less: n·m ≤ n·2^16 / d, and
// n·m ≥ n·2^16 / d − n > (n / d − 1)·2^16 as n < 2^16. So the remainder
// n − t·d lies in [0, 2d), and the quotient is t + 1 exactly where it is at
// least d; t·d ≤ n, so 16 bits hold every value. A test checks every pair.
struct Divisor16 {
  std::uint16_t m;  // 2^16 / d
  std::uint16_t d;
};

inline Divisor16 MakeDivisor16(int d) {
  return {static_cast<std::uint16_t>(d == 1 ? 0xFFFF : 0x10000 / d), static_cast<std::uint16_t>(d)};
}

inline int DivideExactly16(int n, Divisor16 divisor) {
  const int t = (n * divisor.m) >> 16;
  return n - t * divisor.d >= divisor.d ? t + 1 : t;
}

}  // namespace imageops
