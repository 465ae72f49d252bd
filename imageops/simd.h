// Which vector instructions the kernels may use, chosen at run time.
//
// Every kernel has a baseline path that runs on any x86-64 (SSE2) and may
// have an AVX2 path; both give the same bytes. ANIMEFX_SIMD=baseline in the
// environment keeps to the baseline path.
#pragma once

namespace imageops {

enum class Simd { kBaseline, kAvx2 };

// The level the kernels use now.
Simd ActiveSimd();
// The best level this processor offers.
Simd BestSimd();
// Makes the kernels use `level` (at most BestSimd()); for tests and benchmarks.
void SetSimdForTesting(Simd level);
// Back to the level chosen at start-up.
void ResetSimdForTesting();

}  // namespace imageops

// Marks a function compiled for AVX2; call it only when ActiveSimd() says so.
#define IMAGEOPS_TARGET_AVX2 __attribute__((target("avx2")))
