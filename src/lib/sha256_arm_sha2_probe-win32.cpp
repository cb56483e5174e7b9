#include "windows_support.h"

#include "sha256_impl.h"

namespace tamso_sha256 {

// Windows reports the ARMv8 cryptography extension (AES, SHA-1 and SHA-2) as one feature.
bool processor_has_arm_sha2() noexcept {
  return IsProcessorFeaturePresent(PF_ARM_V8_CRYPTO_INSTRUCTIONS_AVAILABLE) != 0;
}

}  // namespace tamso_sha256
