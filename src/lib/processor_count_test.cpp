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
#include <system_error>
#include <utility>
#include <vector>
#endif

#include "cgroup_quota.h"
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
// On the real system: the processors of this process's affinity mask, capped by its control
// group's quota, both asked of the system here independently of the code under test.
TEST(AvailableProcessors, RealSystemGivesTheAffinityMaskCappedByTheQuota) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::size_t expected = static_cast<std::size_t>(CPU_COUNT(&allowed));
  if (const std::optional<std::size_t> limit = cgroup_cpu_limit("/")) {
    expected = std::min(expected, *limit);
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
