#include <sys/auxv.h>

#include "sha256_impl.h"

namespace tamso_sha256 {

// The kernel lists the instructions it lets user code run in the auxiliary vector.
bool processor_has_arm_sha2() noexcept {
  return (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0;
}

}  // namespace tamso_sha256
