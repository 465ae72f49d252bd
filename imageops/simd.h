// Which vector instructions the kernels may use, chosen at run time.
//
// Every kernel has a baseline path that runs on any x86-64 (SSE2) and may
// have AVX2, AVX-512 (F, BW, VL) and AVX-512 VBMI (byte permutes across a
// whole register) paths; all give the same bytes. A kernel chooses its path
// once, when it is made (ChoosePath), or keeps a table of its paths by level
// (SimdPaths::For); a level without a path of its own takes the best one
// below it. ANIMEFX_SIMD in the environment caps the level: baseline, avx2,
// avx512 (without VBMI) or avx512vbmi.
#pragma once

namespace imageops {

enum class Simd { kBaseline = 0, kAvx2 = 1, kAvx512 = 2, kAvx512Vbmi = 3 };

// The level the kernels use now.
Simd ActiveSimd();
// The best level this processor offers.
Simd BestSimd();
// Makes the kernels made from now on use `level` (at most BestSimd()); for
// tests and benchmarks.
void SetSimdForTesting(Simd level);
// Back to the level chosen at start-up (ANIMEFX_SIMD read again).
void ResetSimdForTesting();

// A kernel's paths of one signature, one a level; null where the kernel has
// none of that level. The baseline path is always given.
template <typename Fn>
struct SimdPaths {
  Fn baseline;
  Fn avx2 = nullptr;
  Fn avx512 = nullptr;
  Fn avx512vbmi = nullptr;

  // The path for `level`: its own, or the best one below it.
  Fn For(Simd level) const {
    switch (level) {
      case Simd::kAvx512Vbmi:
        if (avx512vbmi) return avx512vbmi;
        [[fallthrough]];
      case Simd::kAvx512:
        if (avx512) return avx512;
        [[fallthrough]];
      case Simd::kAvx2:
        if (avx2) return avx2;
        [[fallthrough]];
      default:
        return baseline;
    }
  }
};

// The path for the level in force now; a kernel calls this once, when it is
// made, and keeps what it returns.
template <typename Fn>
Fn ChoosePath(const SimdPaths<Fn>& paths) {
  return paths.For(ActiveSimd());
}

}  // namespace imageops

// Mark functions compiled for AVX2, AVX-512 or AVX-512 VBMI; only a path
// chosen for that level calls them.
#define IMAGEOPS_TARGET_AVX2 __attribute__((target("avx2")))
#define IMAGEOPS_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
#define IMAGEOPS_TARGET_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
