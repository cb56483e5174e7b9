#include <sys/sysctl.h>

#include <cstddef>

#include "sha256_impl.h"

namespace tamso_sha256 {

namespace {

// What the system answers for one of its hw.optional flags: 1 or 0, or -1 where this version of
// the system does not know the name.
int system_flag(const char* name) noexcept {
  int value = 0;
  std::size_t size = sizeof value;
  if (sysctlbyname(name, &value, &size, nullptr, 0) != 0 || size != sizeof value) {
    return -1;
  }
  return value != 0 ? 1 : 0;
}

}  // namespace

// macOS 12 and later name each instruction-set feature by its architectural name. macOS 11 has no
// name for the SHA-256 instructions, but it does name SHA-512, and the architecture has no
// processor with SHA-512 that lacks SHA-256 (ID_AA64ISAR0_EL1.SHA2 counts up: SHA-256, then both).
bool processor_has_arm_sha2() noexcept {
  const int sha256 = system_flag("hw.optional.arm.FEAT_SHA256");
  if (sha256 >= 0) {
    return sha256 == 1;
  }
  return system_flag("hw.optional.armv8_2_sha512") == 1;
}

}  // namespace tamso_sha256
