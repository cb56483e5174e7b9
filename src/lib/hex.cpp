#include "hex.h"

#include "tamso_sha256.h"

namespace tamso_sha256 {

void hex_encode(std::span<const std::byte> bytes, char* out) noexcept {
  static constexpr char digits[] = "0123456789abcdef";
  for (const std::byte byte : bytes) {
    *out++ = digits[std::to_integer<unsigned>(byte >> 4)];
    *out++ = digits[std::to_integer<unsigned>(byte & std::byte{0x0f})];
  }
}

DigestText digest_text(const Sha256Digest& digest) noexcept {
  DigestText text;
  hex_encode(digest, text.characters.data());
  return text;
}

}  // namespace tamso_sha256
