#include "processor_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#ifdef __linux__
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>
#endif

#include "test_support.h"

namespace tamso_sha256 {
namespace {

struct SettingCase {
  std::string_view text;
  std::optional<std::size_t> expected;
};

TEST(ParseWorkerSetting, AcceptsOnlyPositiveDecimalDigits) {
  using namespace std::string_view_literals;
  const SettingCase cases[] = {
      {"1", 1},
      {"4", 4},
      {"007", 7},
      {"65535", 65535},
      {"65536", 65535},
      {"100000", 65535},
      {"99999999999999999999999", 65535},
      {"18446744073709551617", 65535},  // 2^64 + 1: wraps to 1 if the sum overflows
      {"0000000000000000000000000000003", 3},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"4\n", std::nullopt},
      {"+4", std::nullopt},
      {"-4", std::nullopt},
      {"4x", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"4.0", std::nullopt},
      {"4\0"sv, std::nullopt},
      {"99999999999999999999999x", std::nullopt},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "setting \"" << std::string(c.text) << "\"");
    EXPECT_EQ(parse_worker_setting(c.text), c.expected);
  }
}

#ifdef __linux__
// The CPU limit of this process's control group, found here without the code under test: the
// group in /proc/self/cgroup, the mount of its hierarchy in /proc/self/mountinfo, and the quota of
// the group and of each level above it. `found` is false where the layout is one this reading does
// not know (a mount point with escaped characters, a group outside its mount).
struct RealQuota {
  bool found = false;
  std::optional<std::size_t> limit;
};

RealQuota real_cgroup_quota() {
  // The cpu controller is on a version 1 hierarchy where one names it, else on version 2's.
  std::string v1_group, v2_group;
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      continue;
    }
    // Built up in place: g++ 12 for ARM64 takes "," + line.substr(...) for an overlapping copy
    // (a false -Wrestrict).
    std::string controllers = ",";
    controllers.append(line, first + 1, second - first - 1) += ',';
    if (controllers.find(",cpu,") != std::string::npos) {
      v1_group = line.substr(second + 1);
    } else if (line.compare(0, 3, "0::") == 0) {
      v2_group = line.substr(3);
    }
  }
  const bool v1 = !v1_group.empty();
  const std::string group = v1 ? v1_group : v2_group;
  if (group.empty()) {
    return {true, std::nullopt};  // no control groups at all
  }
  std::string mount_root, mount_point;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::vector<std::string> before, after;
    for (std::string field; fields >> field && field != "-";) {
      before.push_back(field);
    }
    for (std::string field; fields >> field;) {
      after.push_back(field);
    }
    if (before.size() < 5 || after.size() < 3) {
      continue;
    }
    const bool cpu_hierarchy =
        v1 ? after[0] == "cgroup" && ("," + after[2] + ",").find(",cpu,") != std::string::npos
           : after[0] == "cgroup2";
    if (cpu_hierarchy && group.compare(0, before[3].size(), before[3]) == 0) {
      mount_root = before[3] == "/" ? "" : before[3];
      mount_point = before[4];
      break;
    }
  }
  if (mount_point.empty() || mount_point.find('\\') != std::string::npos ||
      group.find("/..") != std::string::npos) {
    return {};
  }
  const auto read_number = [](const std::filesystem::path& path) -> std::optional<double> {
    std::ifstream file(path);
    std::string word;
    if (!(file >> word) || word == "max") {
      return std::nullopt;
    }
    return std::stod(word);
  };
  RealQuota quota{true, std::nullopt};
  std::string below = group.substr(mount_root.size());
  while (!below.empty() && below.back() == '/') {
    below.pop_back();
  }
  std::filesystem::path level = mount_point + below;
  if (!std::filesystem::is_directory(level)) {
    return {};
  }
  for (;;) {
    std::optional<double> share;
    if (v1) {
      const std::optional<double> us = read_number(level / "cpu.cfs_quota_us");
      const std::optional<double> period = read_number(level / "cpu.cfs_period_us");
      if (us && *us > 0 && period && *period > 0) {
        share = *us / *period;
      }
    } else {
      std::ifstream file(level / "cpu.max");
      std::string us;
      double period = 0;
      if (file >> us >> period && us != "max" && period > 0) {
        share = std::stod(us) / period;
      }
    }
    if (share) {
      const std::size_t whole = std::max<std::size_t>(static_cast<std::size_t>(*share), 1);
      quota.limit = std::min(quota.limit.value_or(whole), whole);
    }
    if (level == std::filesystem::path(mount_point) || !level.has_relative_path()) {
      return quota;
    }
    level = level.parent_path();
  }
}

// On the real system: the processors of this process's affinity mask, capped by its control
// group's quota, both asked of the system here without the code under test.
TEST(AvailableProcessors, RealSystemGivesTheAffinityMaskCappedByTheQuota) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::size_t expected = static_cast<std::size_t>(CPU_COUNT(&allowed));
  const RealQuota quota = real_cgroup_quota();
  if (!quota.found) {
    GTEST_SKIP() << "this system's control groups are laid out in a way the test cannot read";
  }
  if (quota.limit) {
    expected = std::min(expected, *quota.limit);
  }
  EXPECT_EQ(available_processors("/"), expected);
}
#endif

// Sets the worker-count variable for one scope and puts back whatever was there before.
class ScopedSetting {
 public:
  explicit ScopedSetting(const char* value) {
    if (const char* const previous = std::getenv(worker_count_setting)) {
      previous_ = previous;
    }
    assign(value);
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;
  ~ScopedSetting() { assign(previous_ ? previous_->c_str() : nullptr); }

 private:
  static void assign(const char* value) {
#ifdef _WIN32
    _putenv_s(worker_count_setting, value ? value : "");
#else
    if (value) {
      setenv(worker_count_setting, value, 1);
    } else {
      unsetenv(worker_count_setting);
    }
#endif
  }

  std::optional<std::string> previous_;
};

TEST(WorkerCount, UsesSettingWhenItParses) {
  const SettingCase cases[] = {
      {"1", 1}, {"3", 3}, {"007", 7}, {"65535", 65535}, {"65536", 65535}, {"999999999999", 65535},
  };
  for (const SettingCase& c : cases) {
    const std::string text(c.text);
    SCOPED_TRACE(::testing::Message() << worker_count_setting << "=" << text);
    const ScopedSetting setting(text.c_str());
    EXPECT_EQ(worker_count(), c.expected);
  }
}

TEST(WorkerCount, FallsBackToAvailableProcessors) {
  const std::size_t fallback = std::min(available_processors(), max_worker_count);
  const char* const settings[] = {nullptr, "", "0", "abc", "-2", " 4", "4x"};
  for (const char* const text : settings) {
    SCOPED_TRACE(::testing::Message() << worker_count_setting << "=" << (text ? text : "(unset)"));
    const ScopedSetting setting(text);
    EXPECT_EQ(worker_count(), fallback);
  }
}

#ifdef __linux__

using FixtureRoot = testing_support::FixtureTree;

// Narrows this thread's affinity to its first allowed processor and widens it back afterwards.
class SingleProcessorAffinity {
 public:
  SingleProcessorAffinity() {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) {
      return;
    }
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        active_ = sched_setaffinity(0, sizeof one, &one) == 0;
        return;
      }
    }
  }
  SingleProcessorAffinity(const SingleProcessorAffinity&) = delete;
  SingleProcessorAffinity& operator=(const SingleProcessorAffinity&) = delete;
  ~SingleProcessorAffinity() {
    if (active_) {
      sched_setaffinity(0, sizeof saved_, &saved_);
    }
  }

  bool active() const { return active_; }

 private:
  cpu_set_t saved_;
  bool active_ = false;
};

std::size_t affinity_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    return 0;
  }
  return static_cast<std::size_t>(CPU_COUNT(&allowed));
}

std::vector<std::pair<std::string, std::string>> v2_quota(const std::string& cpu_max) {
  return {{"proc/self/cgroup", "0::/g\n"},
          {"proc/self/mountinfo",
           "29 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/g/cpu.max", cpu_max}};
}

TEST(AvailableProcessors, FollowsAffinityMask) {
  const SingleProcessorAffinity narrowed;
  ASSERT_TRUE(narrowed.active()) << "could not narrow the affinity mask";
  const FixtureRoot no_cgroup;
  EXPECT_EQ(available_processors(no_cgroup.root()), 1u);
  const FixtureRoot generous_quota(v2_quota("400000 100000\n"));
  EXPECT_EQ(available_processors(generous_quota.root()), 1u);
}

TEST(AvailableProcessors, CappedByCgroupQuota) {
  const std::size_t allowed = affinity_count();
  ASSERT_GE(allowed, 1u);
  struct QuotaCase {
    const char* cpu_max;
    std::size_t expected;
  };
  const QuotaCase cases[] = {
      {"100000 100000\n", 1},
      {"20000 100000\n", 1},
      {"max 100000\n", allowed},
      {"garbage\n", allowed},
      {"100000000000 100000\n", allowed},
  };
  for (const QuotaCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cpu.max: \"" << c.cpu_max << "\"");
    const FixtureRoot root(v2_quota(c.cpu_max));
    EXPECT_EQ(available_processors(root.root()), c.expected);
  }
}

#endif  // __linux__

}  // namespace
}  // namespace tamso_sha256
