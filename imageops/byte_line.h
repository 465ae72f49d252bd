// A 256-entry byte table written as a straight line in fixed point, so that
// vector code can look it up with arithmetic instead of byte permutes.
//
//   Value(k) = ⌊(⌊(256·k + c)·g / 2^16⌋ + d) / 2^shift⌋
//            = ⌊((256·k + c)·g + 2^16·d) / 2^(16 + shift)⌋
//
// with 0 ≤ g < 2^16, 0 ≤ c < 256, 0 ≤ shift ≤ 8 and d small enough that
// ⌊(256·255 + c)·g / 2^16⌋ + d < 2^16 (then d < 2^16 too). In a 16-bit lane
// whose high byte is k and low byte c, that is an unsigned multiply-high by
// g, an add of d and a shift right, none of which can overflow.
//
// A line is only ever used for a table it has been checked against entry by
// entry (FitByteLine checks every entry it is asked to match).
#pragma once

#include <cstdint>
#include <optional>

namespace imageops {

struct ByteLine {
  std::uint16_t g = 0;
  std::uint16_t d = 0;
  std::uint8_t c = 0;
  std::uint8_t shift = 0;

  int Value(int k) const {
    const std::uint32_t product = static_cast<std::uint32_t>(k << 8 | c) * g;
    return static_cast<int>(((product >> 16) + d) >> shift);
  }
};

// A line whose Value(k) is table[k] for every k in [0, n) (1 ≤ n ≤ 256),
// with the given shift; none when there is no such line. Every g that the
// first and last entries allow is tried, nearest the middle of that range
// first, each with the least c and then the least d that fit all n entries.
std::optional<ByteLine> FitByteLine(const std::uint8_t* table, int n, int shift);

// The same with the largest shift the table's slope from its first entry to
// its last leaves room for in g (the finest steps), then smaller ones.
std::optional<ByteLine> FitByteLine(const std::uint8_t* table, int n);

}  // namespace imageops
