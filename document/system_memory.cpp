#include "document/system_memory.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace document {
namespace {

// The first number in a file, or nothing ("max" for no limit).
bool ReadNumber(const std::string& path, std::uint64_t& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

std::uint64_t MemAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib;
  std::string unit;
  while (in >> key >> kib) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t CgroupLeft() {
  // "0::/some/group" for the unified hierarchy.
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0::", 0) != 0) continue;
    const std::string folder = "/sys/fs/cgroup" + line.substr(3);
    std::uint64_t max = 0, current = 0;
    if (!ReadNumber(folder + "/memory.max", max)) return std::numeric_limits<std::uint64_t>::max();
    if (!ReadNumber(folder + "/memory.current", current)) current = 0;
    return max > current ? max - current : 0;
  }
  return std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

std::uint64_t AvailableMemory() { return std::min(MemAvailable(), CgroupLeft()); }

}  // namespace document
