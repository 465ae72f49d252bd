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

// The same quotients of sums below 2^16 through one 16-bit integer multiply
// and a shift, which vector registers do sixteen at a time.
//
// For 0 ≤ n ≤ 255·d, q = ((n·m) >> 16) >> s (the high half of a 16 × 16-bit
// product, shifted) is n / d when m = 2^(16+s) / d rounded up fits 16 bits
// and 255·d·e < 2^(16+s), with e = m·d − 2^(16+s) (0 ≤ e < d): for n = kd + r
// with 0 ≤ r < d, n·m / 2^(16+s) = k + (r + n·e / 2^(16+s)) / d, and
// n·e < 2^(16+s) keeps the fraction below (r + 1) / d ≤ 1. Such an s exists
// for most divisors up to 257 (every divisor of a blur of radius 7 or less
// away from the picture's left and right edges among them); a test checks
// every pair for them.
struct MultiplyShift16 {
  bool exact = false;  // whether some shift serves the divisor
  std::uint16_t m = 0;
  int shift = 0;
};

inline MultiplyShift16 FindMultiplyShift16(int d) {
  for (int s = 0; s < 16; ++s) {
    const long long power = 1LL << (16 + s);
    const long long m = (power + d - 1) / d;
    if (m > 0xFFFF) break;
    if (255LL * d * (m * d - power) < power) return {true, static_cast<std::uint16_t>(m), s};
  }
  return {};
}

inline int DivideByMultiplyShift16(int n, MultiplyShift16 divisor) {
  return static_cast<int>(((static_cast<std::uint32_t>(n) * divisor.m) >> 16) >> divisor.shift);
}

}  // namespace imageops
