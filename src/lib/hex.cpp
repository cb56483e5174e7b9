#include "hex.h"

namespace tamso_sha256 {

void hex_encode(std::span<const std::uint8_t> bytes, char* out) noexcept {
  static constexpr char digits[] = "0123456789abcdef";
  for (const std::uint8_t byte : bytes) {
    *out++ = digits[byte >> 4];
    *out++ = digits[byte & 0x0f];
  }
}

DigestText digest_text(const Sha256Digest& digest) noexcept {
  DigestText text;
  hex_encode(digest, text.characters.data());
  return text;
}

}  // namespace tamso_sha256
