// Large blocks of pixel and file memory. Touching fresh memory costs a page
// fault every 4 KiB (several microseconds each on a virtual machine, more
// than filling the page): blocks from 2 MiB on are mapped on their own,
// 2 MiB-aligned, and marked for the kernel's huge pages where it offers
// them ("madvise" mode), one fault a 2 MiB.
#pragma once

#include <cstddef>

namespace imageops {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A block of at least `bytes` bytes starting on a 2 MiB boundary, zero
// filled (fresh pages are). Throws std::bad_alloc. Give it back with
// ReleaseAlignedBlock and the size `*mapped_bytes` it reports.
void* MapAlignedBlock(std::size_t bytes, std::size_t* mapped_bytes);
void ReleaseAlignedBlock(void* block, std::size_t mapped_bytes) noexcept;

// Marks the whole 2 MiB regions inside [data, data + bytes) of memory that
// is not yet touched for huge pages: for a large block from malloc, which
// maps it on its own but in 4 KiB pages. Does nothing for small blocks.
void AdviseHugePages(void* data, std::size_t bytes) noexcept;

}  // namespace imageops
