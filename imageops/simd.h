// Which vector instructions the kernels may use, chosen at run time.
//
// Every kernel has a baseline path that runs on any x86-64 (SSE2) and may
// have AVX2 and AVX-512 (F, BW, VL) paths; all give the same bytes. A kernel
// without a path of the active level takes the best one below it.
// ANIMEFX_SIMD=baseline or ANIMEFX_SIMD=avx2 in the environment caps the level.
#pragma once

namespace imageops {

enum class Simd { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };

// The level the kernels use now.
Simd ActiveSimd();
// The best level this processor offers.
Simd BestSimd();
// True when the kernels may use `level`'s instructions now.
inline bool SimdAtLeast(Simd level);
// Makes the kernels use `level` (at most BestSimd()); for tests and benchmarks.
void SetSimdForTesting(Simd level);
// Back to the level chosen at start-up.
void ResetSimdForTesting();

inline bool SimdAtLeast(Simd level) { return static_cast<int>(ActiveSimd()) >= static_cast<int>(level); }

}  // namespace imageops

// Mark functions compiled for AVX2 or AVX-512; call them only when
// SimdAtLeast says so.
#define IMAGEOPS_TARGET_AVX2 __attribute__((target("avx2")))
#define IMAGEOPS_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
