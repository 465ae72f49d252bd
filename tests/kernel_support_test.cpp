#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "imageops/exact_divide.h"
#include "imageops/extended.h"
#include "imageops/image.h"
#include "imageops/parallel.h"
#include "imageops/simd.h"
#include "tests/test_support.h"

namespace {

TEST(ExactDivide, EveryNumeratorUpTo255TimesTheDivisorForEveryDivisorUpTo1024) {
  for (int d = 1; d <= 1024; ++d) {
    const float r = imageops::ExactReciprocal(d);
    ASSERT_GT(static_cast<double>(r) * d, 1.0) << d;
    for (int n = 0; n <= 255 * d; ++n)
      if (imageops::DivideExactly(n, r) != n / d) FAIL() << n << " / " << d;
  }
}

TEST(ExactDivide, MultiplyShiftForEveryNumeratorUpTo255TimesTheDivisorWhereADivisorHasOne) {
  int found = 0;
  for (int d = 1; d <= 257; ++d) {
    const imageops::MultiplyShift16 divisor = imageops::FindMultiplyShift16(d);
    if (!divisor.exact) continue;
    ++found;
    for (int n = 0; n <= 255 * d; ++n)
      if (imageops::DivideByMultiplyShift16(n, divisor) != n / d) FAIL() << n << " / " << d;
  }
  EXPECT_GT(found, 200);
}

// The blur divides the sums of its columns away from the picture's left and
// right edges, (2R + 1) × valid rows, through the multiply and shift up to
// R = 7 (beyond, the sums pass 16 bits).
TEST(ExactDivide, MultiplyShiftServesEveryFullWidthDivisorOfTheBlurUpToRadius7) {
  for (int r = 1; r <= 7; ++r)
    for (int rows = r + 1; rows <= 2 * r + 1; ++rows)
      EXPECT_TRUE(imageops::FindMultiplyShift16((2 * r + 1) * rows).exact) << "radius " << r << ", " << rows << " rows";
}

TEST(Trunc, TruncatesTowardZeroExactlyInExtendedPrecision) {
  using imageops::Extended;
  // Values a hair either side of integers, which rounding to double would
  // carry across them, and ordinary values.
  for (int k = -300; k <= 300; ++k) {
    const Extended base = k;
    for (Extended v : {base, std::nextafter(base, base + 1), std::nextafter(base, base - 1), base + 0.5L, base - 0.5L,
                       base + 1e-17L, base - 1e-17L, base + 0.999999999999999999L}) {
      ASSERT_EQ(imageops::Trunc(v), static_cast<int>(v)) << static_cast<double>(v) << " near " << k;
    }
  }
  EXPECT_EQ(imageops::Trunc(34.99999999999999999L), 34);
  EXPECT_EQ(imageops::Trunc(-0.99999999999999999L), 0);
  EXPECT_EQ(imageops::Trunc(2147483647.0L), 2147483647);
  EXPECT_EQ(imageops::Trunc(-2147483648.0L), -2147483647 - 1);
}

TEST(RunParallel, CallsEveryPartOnceAndRunsNestedCallsInline) {
  for (int threads : {1, 2, 4}) {
    imageops::SetThreadCountForTesting(threads);
    std::vector<std::atomic<int>> calls(37);
    std::atomic<int> nested{0};
    imageops::RunParallel(37, [&](int part) {
      calls[part].fetch_add(1);
      imageops::RunParallel(3, [&](int) { nested.fetch_add(1); });
    });
    for (int i = 0; i < 37; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
    EXPECT_EQ(nested.load(), 37 * 3);
    imageops::SetThreadCountForTesting(0);
  }
}

// A process held to some processors (taskset, a cluster job's cgroup)
// counts those, not the machine's.
TEST(RunParallel, CountsTheProcessorsTheAffinityMaskAllows) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(imageops::CpusAvailable(), CPU_COUNT(&original));
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  for (std::size_t n = 1; n <= allowed.size(); ++n) {
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (std::size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &fewer);
    ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    EXPECT_EQ(imageops::CpusAvailable(), static_cast<int>(n));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

// A signal sent to the process (Ctrl+C, kill) is never taken by a helper
// thread: the program's handlers run on its own threads.
TEST(RunParallel, HelperThreadsHoldTheProcesssSignalsBack) {
  if (imageops::ThreadCount() < 2) GTEST_SKIP() << "one thread here: no helper to check";
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> started{0}, helper_parts{0}, unblocked{0};
  imageops::RunParallel(2, [&](int) {
    started.fetch_add(1);
    // Both parts at once: the caller cannot take the second one itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (started.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (std::this_thread::get_id() == caller) return;
    helper_parts.fetch_add(1);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      if (!sigismember(&mask, signal)) unblocked.fetch_add(1);
  });
  ASSERT_EQ(helper_parts.load(), 1) << "no helper took a part";
  EXPECT_EQ(unblocked.load(), 0);
}

TEST(ParallelRanges, CoverTheRangeWithoutOverlap) {
  for (int n : {0, 1, 5, 1000}) {
    std::vector<std::atomic<int>> hits(n > 0 ? n : 1);
    imageops::ParallelRanges(n, 3, [&](int b, int e) {
      for (int i = b; i < e; ++i) hits[i].fetch_add(1);
    });
    for (int i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << n << " " << i;
  }
}

TEST(Image, AssignCopiesAndReusesMemoryOnlyWhenTheSizeAgrees) {
  imageops::Image a(3, 2), b(3, 2), c(5, 5);
  a.SetPixel(2, 1, 0x11223344u);
  const std::uint8_t* b_bits = b.Bits();
  b.Assign(a);
  EXPECT_EQ(b.Bits(), b_bits);
  EXPECT_EQ(b, a);
  c.Assign(a);
  EXPECT_EQ(c, a);
  a.SetPixel(0, 0, 1);
  EXPECT_NE(c, a);  // an independent copy
}

}  // namespace

namespace {

using imageops::Simd;

int PathOfBaseline() { return 0; }
int PathOfAvx2() { return 1; }
int PathOfAvx512() { return 2; }
int PathOfVbmi() { return 3; }

TEST(SimdPaths, ALevelWithoutAPathOfItsOwnTakesTheBestOneBelowIt) {
  using Fn = int (*)();
  const imageops::SimdPaths<Fn> every{
      .baseline = PathOfBaseline, .avx2 = PathOfAvx2, .avx512 = PathOfAvx512, .avx512vbmi = PathOfVbmi};
  const imageops::SimdPaths<Fn> some{.baseline = PathOfBaseline, .avx512 = PathOfAvx512};
  const imageops::SimdPaths<Fn> only{.baseline = PathOfBaseline};
  const struct {
    Simd level;
    int every, some, only;
  } cases[] = {
      {Simd::kBaseline, 0, 0, 0},
      {Simd::kAvx2, 1, 0, 0},
      {Simd::kAvx512, 2, 2, 0},
      {Simd::kAvx512Vbmi, 3, 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(every.For(c.level)(), c.every) << static_cast<int>(c.level);
    EXPECT_EQ(some.For(c.level)(), c.some) << static_cast<int>(c.level);
    EXPECT_EQ(only.For(c.level)(), c.only) << static_cast<int>(c.level);
  }
  // A kernel made now takes the path of the level in force.
  for (auto level : testing_support::SimdLevels()) {
    testing_support::SimdScope scope(level);
    EXPECT_EQ(imageops::ChoosePath(every)(), static_cast<int>(level)) << testing_support::SimdName(level);
  }
}

// Each level can be chosen by name, AVX-512 with and without VBMI apart;
// no level above the processor's is taken, and another name or none
// leaves the best.
TEST(SimdLevel, TheEnvironmentCapsItByName) {
  const char* saved = std::getenv("ANIMEFX_SIMD");
  const std::string saved_value = saved ? saved : "";
  const Simd best = imageops::BestSimd();
  auto capped = [best](Simd level) { return static_cast<int>(level) < static_cast<int>(best) ? level : best; };
  const struct {
    const char* value;
    Simd level;
  } cases[] = {
      {"baseline", Simd::kBaseline},
      {"avx2", capped(Simd::kAvx2)},
      {"avx512", capped(Simd::kAvx512)},
      {"avx512vbmi", capped(Simd::kAvx512Vbmi)},
      {"AVX2", best},
      {"", best},
      {nullptr, best},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv("ANIMEFX_SIMD", c.value, 1);
    else
      unsetenv("ANIMEFX_SIMD");
    imageops::ResetSimdForTesting();
    EXPECT_EQ(imageops::ActiveSimd(), c.level) << (c.value ? c.value : "(unset)");
  }
  if (saved)
    setenv("ANIMEFX_SIMD", saved_value.c_str(), 1);
  else
    unsetenv("ANIMEFX_SIMD");
  imageops::ResetSimdForTesting();
}

}  // namespace
