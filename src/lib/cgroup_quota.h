#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tamso_sha256 {

/// The CPU limit that the process's control group sets, as a whole number of processors (quota
/// divided by period, rounded down, at least 1): the smallest along the group and its ancestors,
/// control groups version 2 (`cpu.max`) or version 1 (`cpu.cfs_quota_us` / `cpu.cfs_period_us`).
/// The group is found through `proc/self/cgroup` and `proc/self/mountinfo` below `root`, which is
/// "/" on a real system and a fixture tree in tests. nullopt when no quota applies or nothing can
/// be read; a malformed file counts as no quota at its level.
std::optional<std::size_t> cgroup_cpu_limit(const std::string& root);

}  // namespace tamso_sha256
