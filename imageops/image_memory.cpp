/*
 * Maps and releases large blocks that start on a huge-page boundary, asking the kernel for huge
 * pages. The caller must keep the length MapAlignedBlock reports and pass it to
 * ReleaseAlignedBlock.
 */
#include "imageops/image_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace imageops {

void* MapAlignedBlock(std::size_t bytes, std::size_t* mapped_bytes) {
  // Leaves room for the rounding up and the extra huge page, so neither sum wraps.
  if (bytes > SIZE_MAX - 2 * kHugePageBytes) throw std::bad_alloc();
  // Map a huge page more than needed and keep the 2 MiB-aligned span.
  const std::size_t length = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* raw = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  // With raw at 5 MiB and length 4 MiB, aligned is 6 MiB; 1 MiB is trimmed at each end.
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + length + kHugePageBytes;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  *mapped_bytes = length;
  return reinterpret_cast<void*>(aligned);
}

void ReleaseAlignedBlock(void* block, std::size_t mapped_bytes) noexcept {
  if (block && mapped_bytes) munmap(block, mapped_bytes);
}

void AdviseHugePages(void* data, std::size_t bytes) noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  // Rounding inward keeps neighbouring memory out; a range without one whole huge page is skipped.
  const std::uintptr_t last = (start + bytes) & ~(kHugePageBytes - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace imageops
