/*
 * Detects the processor's best level once, then settles the level in force on the first ActiveSimd
 * call and caches it in g_level. The test setters overwrite that cache, and requests pass through
 * Capped, so an unsupported level is never stored.
 */
#include "imageops/simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace imageops {
namespace {

Simd Detect() {
  __builtin_cpu_init();
  // All three are needed because IMAGEOPS_TARGET_AVX512 compiles for them together; a processor
  // with only avx512f gets kAvx2 or lower.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
    return __builtin_cpu_supports("avx512vbmi") ? Simd::kAvx512Vbmi : Simd::kAvx512;
  return __builtin_cpu_supports("avx2") ? Simd::kAvx2 : Simd::kBaseline;
}

Simd Capped(Simd level) { return static_cast<int>(level) <= static_cast<int>(BestSimd()) ? level : BestSimd(); }

Simd StartupLevel() {
  const char* env = std::getenv("ANIMEFX_SIMD");
  if (!env) return BestSimd();
  const struct {
    const char* name;
    Simd level;
  } names[] = {{"baseline", Simd::kBaseline},
               {"avx2", Simd::kAvx2},
               {"avx512", Simd::kAvx512},
               {"avx512vbmi", Simd::kAvx512Vbmi}};
  // An unmatched name falls through to the best level.
  for (const auto& n : names)
    if (std::strcmp(env, n.name) == 0) return Capped(n.level);
  return BestSimd();
}

// -1 means not chosen yet, as Simd values start at 0.
std::atomic<int> g_level{-1};

}  // namespace

Simd BestSimd() {
  static const Simd best = Detect();
  return best;
}

Simd ActiveSimd() {
  // Relaxed order suffices: the integer guards no other data.
  int level = g_level.load(std::memory_order_relaxed);
  if (level < 0) {
    level = static_cast<int>(StartupLevel());
    g_level.store(level, std::memory_order_relaxed);
  }
  return static_cast<Simd>(level);
}

void SetSimdForTesting(Simd level) { g_level.store(static_cast<int>(Capped(level))); }

void ResetSimdForTesting() { g_level.store(static_cast<int>(StartupLevel())); }

}  // namespace imageops
