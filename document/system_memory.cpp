#include "document/system_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace document {
namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// The first number in a file, or nothing ("max" for no limit).
bool ReadNumber(const std::string& path, std::uint64_t& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

// The value of "Key: N kB" in a proc file, in bytes.
std::uint64_t KibField(const std::string& path, const std::string& wanted) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kib;
    if (fields >> key >> kib && key == wanted) return kib * 1024;
  }
  return kNone;
}

// What the control group at `folder` under `root` and every group above it
// leave: the least of limit − usage, read from the files named.
std::uint64_t GroupsLeft(const std::string& root, std::string folder, const char* limit_file,
                         const char* usage_file) {
  std::uint64_t left = kNone;
  for (;;) {
    const std::string at = root + folder;
    std::uint64_t limit = 0, usage = 0;
    if (ReadNumber(at + "/" + limit_file, limit)) {
      if (!ReadNumber(at + "/" + usage_file, usage)) usage = 0;
      left = std::min(left, limit > usage ? limit - usage : 0);
    }
    if (folder.empty() || folder == "/") break;
    folder.erase(folder.rfind('/'));
  }
  return left;
}

// The control groups of this process (proc/self/cgroup): "0::/a/b" for the
// unified hierarchy (v2), "N:memory:/a/b" (or "N:cpu,memory:/a/b") for the
// v1 memory controller. A group's folder that is not there, as in a
// container whose own group is mounted as the root, is passed over for the
// groups above it.
std::uint64_t CgroupLeft(const MemorySources& sources) {
  std::ifstream in(sources.proc + "/self/cgroup");
  std::string line;
  std::uint64_t left = kNone;
  while (std::getline(in, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string folder = line.substr(second + 1);
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      left = std::min(left, GroupsLeft(sources.cgroup, folder, "memory.max", "memory.current"));
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      left = std::min(left, GroupsLeft(sources.cgroup + "/memory", folder, "memory.limit_in_bytes",
                                       "memory.usage_in_bytes"));
    }
  }
  return left;
}

std::uint64_t AddressSpaceLeft(const MemorySources& sources) {
  if (sources.address_space_limit == kNone) return kNone;
  const std::uint64_t used = KibField(sources.proc + "/self/status", "VmSize:");
  if (used == kNone) return kNone;
  return sources.address_space_limit > used ? sources.address_space_limit - used : 0;
}

}  // namespace

std::uint64_t AvailableMemory(const MemorySources& sources) {
  return std::min({KibField(sources.proc + "/meminfo", "MemAvailable:"), CgroupLeft(sources),
                   AddressSpaceLeft(sources)});
}

std::uint64_t AvailableMemory() {
  MemorySources sources;
  rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    sources.address_space_limit = static_cast<std::uint64_t>(limit.rlim_cur);
  return AvailableMemory(sources);
}

}  // namespace document
