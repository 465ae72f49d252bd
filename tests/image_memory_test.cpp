#include "imageops/image_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imageops/image.h"

namespace {

using imageops::Image;

bool AllZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Blocks start on a 2 MiB boundary, hold at least what was asked in whole
// huge pages, and are zero; a block mapped where a released one was is zero
// again.
TEST(ImageMemory, BlocksAreAlignedWholeAndZero) {
  for (const std::size_t bytes : {std::size_t{1}, imageops::kHugePageBytes - 1, imageops::kHugePageBytes,
                                  imageops::kHugePageBytes * 3 + 4096}) {
    for (int round = 0; round < 2; ++round) {
      std::size_t mapped = 0;
      auto* p = static_cast<std::uint8_t*>(imageops::MapAlignedBlock(bytes, &mapped));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(Address(p) % imageops::kHugePageBytes, 0u) << bytes;
      EXPECT_GE(mapped, bytes);
      EXPECT_EQ(mapped % imageops::kHugePageBytes, 0u);
      EXPECT_TRUE(AllZero(p, mapped)) << bytes << " round " << round;
      std::memset(p, 0xA5, mapped);  // every byte can be written
      imageops::ReleaseAlignedBlock(p, mapped);
    }
  }
}

// Large pictures live in such blocks; a new picture (which starts zero)
// never shows the pixels of one freed or given back before it, of the same
// size or another, and a picture copied into another's memory takes the
// copy's bytes only.
TEST(ImageMemory, LargePicturesAreAlignedAndStartZeroAfterReuse) {
  const int w = 1024, h = 600;  // 2.4 MB
  for (int round = 0; round < 3; ++round) {
    {
      Image scratch = imageops::TakeScratchImage(w, h);
      std::fill_n(scratch.Bits(), scratch.ByteCount(), std::uint8_t{0xEE});
      imageops::GiveBackScratchImage(std::move(scratch));
    }
    {
      Image used(w, h);
      std::fill_n(used.Bits(), used.ByteCount(), std::uint8_t{0x77});
    }
    Image fresh(w, h);
    EXPECT_EQ(Address(fresh.Bits()) % imageops::kHugePageBytes, 0u);
    EXPECT_TRUE(AllZero(fresh.Bits(), fresh.ByteCount())) << "round " << round;
    Image other(w + 1, h);
    EXPECT_TRUE(AllZero(other.Bits(), other.ByteCount())) << "round " << round;

    Image copy = imageops::TakeScratchImage(w, h);
    copy.Assign(fresh);
    EXPECT_TRUE(copy == fresh);
  }
}

// Advice over a malloc'd block, its edges not on page boundaries, leaves
// its bytes as they are.
TEST(ImageMemory, AdviceKeepsTheBlocksBytes) {
  const std::size_t bytes = 5 * imageops::kHugePageBytes + 123;
  auto* p = static_cast<std::uint8_t*>(std::malloc(bytes));
  ASSERT_NE(p, nullptr);
  for (std::size_t i = 0; i < 4096; ++i) p[i] = static_cast<std::uint8_t>(i * 7);
  imageops::AdviseHugePages(p + 3, bytes - 3);
  imageops::AdviseHugePages(p, 100);
  for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(p[i], static_cast<std::uint8_t>(i * 7)) << i;
  std::memset(p + 4096, 0x3C, bytes - 4096);
  EXPECT_EQ(p[bytes - 1], 0x3C);
  std::free(p);
}

}  // namespace
