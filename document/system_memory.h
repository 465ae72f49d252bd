// How much memory the system can give this process now.
#pragma once

#include <cstdint>
#include <string>

namespace document {

// Where the figures are read: the proc and cgroup file systems, and the
// process's address space limit (RLIMIT_AS, `ulimit -v`). A test gives a
// fake tree of its own.
struct MemorySources {
  std::string proc = "/proc";
  std::string cgroup = "/sys/fs/cgroup";
  std::uint64_t address_space_limit = UINT64_MAX;  // UINT64_MAX for none
};

// The memory available without swapping: the kernel's MemAvailable
// (proc/meminfo), or less when a control group of this process has a lower
// limit left (its limit minus its usage; cgroup v2 memory.max and
// memory.current, cgroup v1 memory.limit_in_bytes and memory.usage_in_bytes,
// the group's own and those of the groups above it), or when the address
// space limit leaves less (the limit minus proc/self/status VmSize).
// UINT64_MAX when none can be read.
std::uint64_t AvailableMemory(const MemorySources& sources);
// The same from this system's files and this process's limit.
std::uint64_t AvailableMemory();

}  // namespace document
