#include "cgroup_quota.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "test_support.h"

namespace tamso_sha256 {
namespace {

using testing_support::FixtureFile;
using testing_support::FixtureTree;

// mountinfo lines as a systemd host writes them, with and without optional fields.
std::string v2_mount(const std::string& point, const std::string& mount_root = "/") {
  return "29 23 0:26 " + mount_root + " " + point +
         " rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
}

std::string v1_mount(const std::string& point, const std::string& controllers,
                     const std::string& mount_root = "/") {
  return "33 29 0:30 " + mount_root + " " + point +
         " rw,nosuid,nodev,noexec,relatime - cgroup cgroup rw," + controllers + "\n";
}

const std::string unrelated_mounts =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "25 22 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n";

struct QuotaCase {
  std::string name;
  std::vector<FixtureFile> files;
  std::optional<std::size_t> expected;
};

// A case in GoogleTest's output and in the test names that ctest lists: by its name, the same in
// every build (without this, a dump of its bytes, pointers included).
[[maybe_unused]] void PrintTo(const QuotaCase& quota_case, std::ostream* out) {
  *out << quota_case.name;
}

class CgroupQuotaTest : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CgroupQuotaTest, ReadsLimit) {
  const QuotaCase& c = GetParam();
  const FixtureTree tree(c.files);
  EXPECT_EQ(cgroup_cpu_limit(tree.root()), c.expected);
  EXPECT_EQ(cgroup_cpu_limit(tree.root() + "/"), c.expected) << "root with a trailing slash";
}

const std::vector<QuotaCase> quota_cases = {
    {"V2Quota",
     {{"proc/self/cgroup", "0::/app.slice/tamso.service\n"},
      {"proc/self/mountinfo", unrelated_mounts + v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/app.slice/tamso.service/cpu.max", "400000 100000\n"}},
     4},
    {"V2QuotaRoundsDown",
     {{"proc/self/cgroup", "0::/g\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/g/cpu.max", "290000 100000\n"}},
     2},
    {"V2Max",
     {{"proc/self/cgroup", "0::/g\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/g/cpu.max", "max 100000\n"}},
     std::nullopt},
    {"V2AncestorTighterThanLeaf",
     {{"proc/self/cgroup", "0::/a/b\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/a/cpu.max", "200000 100000\n"},
      {"sys/fs/cgroup/a/b/cpu.max", "600000 100000\n"}},
     2},
    {"V2LeafTighterThanAncestor",
     {{"proc/self/cgroup", "0::/a/b\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/a/cpu.max", "800000 100000\n"},
      {"sys/fs/cgroup/a/b/cpu.max", "300000 100000\n"}},
     3},
    {"V2QuotaAtMountPointCounts",
     {{"proc/self/cgroup", "0::/a/b\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/cpu.max", "200000 100000\n"},
      {"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}},
     2},
    {"V2QuotaBelowOneProcessor",
     {{"proc/self/cgroup", "0::/g\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/g/cpu.max", "50000 100000\n"}},
     1},
    {"V2DefaultMountPointWithoutMountinfo",
     {{"proc/self/cgroup", "0::/g\n"}, {"sys/fs/cgroup/g/cpu.max", "300000 100000\n"}},
     3},
    {"V2MountPointFromMountinfo",
     {{"proc/self/cgroup", "0::/g\n"},
      {"proc/self/mountinfo", unrelated_mounts + v2_mount("/run/unified")},
      {"run/unified/g/cpu.max", "200000 100000\n"},
      {"sys/fs/cgroup/g/cpu.max", "700000 100000\n"}},
     2},
    {"V2EscapedMountPoint",
     {{"proc/self/cgroup", "0::/g\n"},
      {"proc/self/mountinfo", v2_mount("/run/my\\040cgroups")},
      {"run/my cgroups/g/cpu.max", "500000 100000\n"}},
     5},
    {"V2PrefersMountHoldingTheGroup",
     {{"proc/self/cgroup", "0::/g\n"},
      {"proc/self/mountinfo", v2_mount("/run/other", "/elsewhere") + v2_mount("/sys/fs/cgroup")},
      {"run/other/g/cpu.max", "700000 100000\n"},
      {"sys/fs/cgroup/g/cpu.max", "200000 100000\n"}},
     2},
    {"V1CpuCpuacctMountFromMountinfo",
     {{"proc/self/cgroup", "5:memory:/grp\n4:cpu,cpuacct:/grp\n"},
      {"proc/self/mountinfo", unrelated_mounts + v1_mount("/run/cg/cpu,cpuacct", "cpu,cpuacct")},
      {"run/cg/cpu,cpuacct/grp/cpu.cfs_quota_us", "300000\n"},
      {"run/cg/cpu,cpuacct/grp/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu/grp/cpu.cfs_quota_us", "700000\n"},
      {"sys/fs/cgroup/cpu/grp/cpu.cfs_period_us", "100000\n"}},
     3},
    {"V1FallbackCpuWithoutMountinfoEntry",
     {{"proc/self/cgroup", "3:cpu:/g\n"},
      {"proc/self/mountinfo", unrelated_mounts + v1_mount("/sys/fs/cgroup/memory", "memory")},
      {"sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "200000\n"},
      {"sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
     2},
    {"V1FallbackCpuCpuacctWithoutMountinfo",
     {{"proc/self/cgroup", "3:cpuacct,cpu:/g\n"},
      {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "500000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"}},
     5},
    {"V1NoQuota",
     {{"proc/self/cgroup", "3:cpu:/g\n"},
      {"proc/self/mountinfo", v1_mount("/sys/fs/cgroup/cpu", "cpu")},
      {"sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
     std::nullopt},
    {"V1AncestorQuotaUnderUnlimitedLeaf",
     {{"proc/self/cgroup", "3:cpu:/a/b\n"},
      {"proc/self/mountinfo", v1_mount("/sys/fs/cgroup/cpu", "cpu")},
      {"sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "200000\n"},
      {"sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu/a/b/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu/a/b/cpu.cfs_period_us", "100000\n"}},
     2},
    {"V1CpusetLineIsNotTheCpuController",
     {{"proc/self/cgroup", "5:cpuset:/s\n0::/g\n"},
      {"proc/self/mountinfo",
       v1_mount("/sys/fs/cgroup/cpuset", "cpuset") + v2_mount("/sys/fs/cgroup/unified")},
      {"sys/fs/cgroup/cpuset/s/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/cpuset/s/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/unified/g/cpu.max", "600000 100000\n"}},
     6},
    {"V1CpusetMountIsNotTheCpuMount",
     {{"proc/self/cgroup", "2:cpu:/g\n"},
      {"proc/self/mountinfo", v1_mount("/run/cpuset", "cpuset") + v1_mount("/run/cpu", "cpu")},
      {"run/cpuset/g/cpu.cfs_quota_us", "100000\n"},
      {"run/cpuset/g/cpu.cfs_period_us", "100000\n"},
      {"run/cpu/g/cpu.cfs_quota_us", "400000\n"},
      {"run/cpu/g/cpu.cfs_period_us", "100000\n"}},
     4},
    {"HybridPrefersV1",
     {{"proc/self/cgroup", "0::/g\n2:cpu,cpuacct:/g\n1:name=systemd:/g\n"},
      {"proc/self/mountinfo",
       v2_mount("/sys/fs/cgroup/unified") + v1_mount("/sys/fs/cgroup/cpu,cpuacct", "cpu,cpuacct")},
      {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "200000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/unified/g/cpu.max", "100000 100000\n"}},
     2},
    {"V2BindMountedSubtree",
     {{"proc/self/cgroup", "0::/docker/abc\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup", "/docker/abc")},
      {"sys/fs/cgroup/cpu.max", "300000 100000\n"},
      {"sys/fs/cgroup/docker/abc/cpu.max", "100000 100000\n"}},
     3},
    {"V1BindMountedSubtree",
     {{"proc/self/cgroup", "4:cpu,cpuacct:/kubepods/pod1/c1\n"},
      {"proc/self/mountinfo",
       v1_mount("/sys/fs/cgroup/cpu,cpuacct", "cpu,cpuacct", "/kubepods/pod1")},
      {"sys/fs/cgroup/cpu,cpuacct/c1/cpu.cfs_quota_us", "200000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/c1/cpu.cfs_period_us", "100000\n"}},
     2},
    {"MountRootMatchesWholeComponentsOnly",
     {{"proc/self/cgroup", "0::/docker/x\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup", "/doc")},
      {"sys/fs/cgroup/docker/x/cpu.max", "300000 100000\n"},
      {"sys/fs/cgroup/ker/x/cpu.max", "100000 100000\n"}},
     3},
    {"NoCgroupFile",
     {{"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
     std::nullopt},
    {"NoCpuOrUnifiedLine",
     {{"proc/self/cgroup", "4:memory:/g\n1:name=systemd:/g\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/g/cpu.max", "100000 100000\n"}},
     std::nullopt},
    {"NoControlFiles",
     {{"proc/self/cgroup", "0::/g\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/g/", ""}},
     std::nullopt},
    {"CpuMaxIsADirectory",
     {{"proc/self/cgroup", "0::/g\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/g/cpu.max/", ""}},
     std::nullopt},
    {"DotDotEscapingTheMount",
     {{"proc/self/cgroup", "0::/../outside\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/cpu.max", "200000 100000\n"},
      {"sys/fs/outside/cpu.max", "100000 100000\n"}},
     std::nullopt},
    {"DotDotEscapingFromDeeper",
     {{"proc/self/cgroup", "0::/a/../../outside\n"},
      {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
      {"sys/fs/cgroup/a/cpu.max", "200000 100000\n"},
      {"sys/fs/outside/cpu.max", "100000 100000\n"}},
     std::nullopt},
    {"V1DotDotEscapingTheMount",
     {{"proc/self/cgroup", "3:cpu:/../../x\n"},
      {"proc/self/mountinfo", v1_mount("/sys/fs/cgroup/cpu", "cpu")},
      {"sys/fs/x/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/x/cpu.cfs_period_us", "100000\n"}},
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, CgroupQuotaTest, ::testing::ValuesIn(quota_cases),
                         [](const ::testing::TestParamInfo<QuotaCase>& param_info) {
                           return param_info.param.name;
                         });

// Each bad file sits below a well-formed ancestor: a bad level must add no limit of its own, but
// must not hide the ancestor's either.
TEST(CgroupQuotaMalformed, CpuMaxCountsAsNoQuotaAtItsLevel) {
  const char* const bad_contents[] = {
      "",
      "\n",
      "garbage\n",
      "150000\n",
      "150000 0\n",
      "150000 -100000\n",
      "-150000 100000\n",
      "0 100000\n",
      "1.5 100000\n",
      "+150000 100000\n",
      "150000 100000 100000\n",
      "150000 100000x\n",
      "max\n",
      "99999999999999999999999 100000\n",
      "150000 99999999999999999999999\n",
  };
  for (const char* const contents : bad_contents) {
    SCOPED_TRACE(::testing::Message() << "cpu.max: \"" << contents << "\"");
    const FixtureTree tree({{"proc/self/cgroup", "0::/a/b\n"},
                            {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
                            {"sys/fs/cgroup/a/cpu.max", "400000 100000\n"},
                            {"sys/fs/cgroup/a/b/cpu.max", contents}});
    EXPECT_EQ(cgroup_cpu_limit(tree.root()), std::optional<std::size_t>(4));
  }
}

TEST(CgroupQuotaMalformed, CfsFilesCountAsNoQuotaAtTheirLevel) {
  struct BadLevel {
    const char* quota;
    const char* period;  // nullptr: no period file at all
  };
  const BadLevel bad_levels[] = {
      {"100000\n", "0\n"},
      {"100000\n", "-100000\n"},
      {"100000\n", "\n"},
      {"100000\n", "junk\n"},
      {"100000\n", nullptr},
      {"abc\n", "100000\n"},
      {"\n", "100000\n"},
      {"0\n", "100000\n"},
      {"-5\n", "100000\n"},
      {"10 0000\n", "100000\n"},
      {"99999999999999999999\n", "100000\n"},
      {"100000\n", "99999999999999999999\n"},
  };
  for (const BadLevel& level : bad_levels) {
    SCOPED_TRACE(::testing::Message()
                 << "cpu.cfs_quota_us: \"" << level.quota << "\", cpu.cfs_period_us: \""
                 << (level.period ? level.period : "(missing)") << "\"");
    std::vector<FixtureFile> files = {
        {"proc/self/cgroup", "3:cpu:/a/b\n"},
        {"proc/self/mountinfo", v1_mount("/sys/fs/cgroup/cpu", "cpu")},
        {"sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "400000\n"},
        {"sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/cpu/a/b/cpu.cfs_quota_us", level.quota},
    };
    if (level.period) {
      files.emplace_back("sys/fs/cgroup/cpu/a/b/cpu.cfs_period_us", level.period);
    }
    const FixtureTree tree(files);
    EXPECT_EQ(cgroup_cpu_limit(tree.root()), std::optional<std::size_t>(4));
  }
}

TEST(CgroupQuotaMalformed, CgroupLinesWithoutAGroupAreIgnored) {
  const char* const bad_cgroup_files[] = {
      "", "\n\n", "garbage\n", "0:/g\n", "::\n", "1::/g\n", "0:cpu:/g\n",
  };
  for (const char* const contents : bad_cgroup_files) {
    SCOPED_TRACE(::testing::Message() << "cgroup: \"" << contents << "\"");
    const FixtureTree tree({{"proc/self/cgroup", contents},
                            {"proc/self/mountinfo", v2_mount("/sys/fs/cgroup")},
                            {"sys/fs/cgroup/cpu.max", "100000 100000\n"},
                            {"sys/fs/cgroup/g/cpu.max", "100000 100000\n"}});
    EXPECT_EQ(cgroup_cpu_limit(tree.root()), std::nullopt);
  }
}

// Broken mountinfo lines name no mount, so the usual mount point applies.
TEST(CgroupQuotaMalformed, MountinfoLinesThatNameNoMountAreSkipped) {
  const char* const bad_mountinfo_files[] = {
      "garbage\n",
      "- cgroup2 cgroup2 rw\n",
      "29 23 0:26 / /run/x rw - cgroup2\n",
      "29 23 0:26 - /run/x rw cgroup2 cgroup2 rw\n",
      "29 23 0:26 / /run/x rw shared:4 cgroup2 cgroup2 rw\n",
  };
  for (const char* const contents : bad_mountinfo_files) {
    SCOPED_TRACE(::testing::Message() << "mountinfo: \"" << contents << "\"");
    const FixtureTree tree({{"proc/self/cgroup", "0::/g\n"},
                            {"proc/self/mountinfo", contents},
                            {"run/x/g/cpu.max", "700000 100000\n"},
                            {"sys/fs/cgroup/g/cpu.max", "300000 100000\n"}});
    EXPECT_EQ(cgroup_cpu_limit(tree.root()), std::optional<std::size_t>(3));
  }
}

}  // namespace
}  // namespace tamso_sha256
