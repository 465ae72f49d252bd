// How much memory the system can give this process now.
#pragma once

#include <cstdint>

namespace document {

// The memory available without swapping: the kernel's MemAvailable
// (/proc/meminfo), or less when this process's control group has a lower
// limit left (cgroup v2 memory.max minus memory.current). UINT64_MAX when
// neither can be read.
std::uint64_t AvailableMemory();

}  // namespace document
