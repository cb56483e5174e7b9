#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "cgroup_quota.h"
#include "processor_count.h"

namespace tamso_sha256 {

namespace {

// A fixed cpu_set_t covers 1024 processors; on a larger machine sched_getaffinity refuses it, and
// the online count is the next best answer.
std::size_t schedulable_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) {
      return static_cast<std::size_t>(count);
    }
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) {
    return static_cast<std::size_t>(online);
  }
  return 1;
}

}  // namespace

std::size_t available_processors(const std::string& root) {
  std::size_t count = schedulable_processors();
  // A quota does not stop threads from running on every allowed processor, but beyond it they only
  // take turns, so more workers than the quota buys nothing.
  if (const std::optional<std::size_t> limit = cgroup_cpu_limit(root)) {
    count = std::min(count, *limit);
  }
  return std::max<std::size_t>(count, 1);
}

}  // namespace tamso_sha256
