#include "imageops/byte_line.h"

#include <algorithm>

namespace imageops {

namespace {

// Whether the line gives table[k] for every k in [0, n).
bool Matches(const ByteLine& line, const std::uint8_t* table, int n) {
  for (int k = 0; k < n; ++k)
    if (line.Value(k) != table[k]) return false;
  return true;
}

}  // namespace

std::optional<ByteLine> FitByteLine(const std::uint8_t* table, int n, int shift) {
  if (n < 1 || n > 256 || shift < 0 || shift > 8) return std::nullopt;
  // Value(k) = table[k] says X_k = (256·k + c)·g + 2^16·d lies in
  // [table[k]·unit, (table[k] + 1)·unit − 1].
  const long long unit = 1LL << (16 + shift);
  long long g_low = 0, g_high = 0;
  if (n > 1) {
    // X_{n−1} − X_0 = 256·(n − 1)·g, within unit − 1 either side of
    // (table[n − 1] − table[0])·unit.
    const long long rise = table[n - 1] - table[0];
    const long long run = 256LL * (n - 1);
    const long long least = (rise - 1) * unit + 1;
    g_low = least <= 0 ? 0 : (least + run - 1) / run;
    g_high = std::min(65535LL, ((rise + 1) * unit - 1) / run);
  }
  const long long middle = (g_low + g_high) / 2;
  for (long long step = 0; step <= 2 * (g_high - g_low); ++step) {
    const long long g = step % 2 ? middle + (step + 1) / 2 : middle - step / 2;
    if (g < g_low || g > g_high) continue;
    // The range c·g + 2^16·d must fall in for this g.
    long long low = 0, high = 65535LL * 65536 + 255 * g;
    for (int k = 0; k < n && low <= high; ++k) {
      const long long ramp = 256LL * k * g;
      low = std::max(low, table[k] * unit - ramp);
      high = std::min(high, (table[k] + 1) * unit - 1 - ramp);
    }
    if (low > high) continue;
    for (long long c = 0; c < 256; ++c) {
      const long long rest = low - c * g;
      const long long d = rest <= 0 ? 0 : (rest + 65535) / 65536;
      if (c * g + 65536 * d > high) continue;
      if (((65280 + c) * g >> 16) + d > 65535) continue;  // the lane must not overflow
      ByteLine line;
      line.g = static_cast<std::uint16_t>(g);
      line.d = static_cast<std::uint16_t>(d);
      line.c = static_cast<std::uint8_t>(c);
      line.shift = static_cast<std::uint8_t>(shift);
      if (Matches(line, table, n)) return line;
    }
  }
  return std::nullopt;
}

std::optional<ByteLine> FitByteLine(const std::uint8_t* table, int n) {
  if (n < 1 || n > 256) return std::nullopt;
  // g = slope · 2^(8 + shift) must stay below 2^16.
  int shift = 8;
  if (n > 1) {
    const long long rise = std::max(0, table[n - 1] - table[0]);
    while (shift > 0 && rise * (256LL << shift) > 65535LL * (n - 1)) --shift;
  }
  for (; shift >= 0; --shift)
    if (auto line = FitByteLine(table, n, shift)) return line;
  return std::nullopt;
}

}  // namespace imageops
