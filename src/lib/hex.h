#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "sha256.h"

namespace tamso_sha256 {

/// Writes each byte as two lowercase hexadecimal digits ("0123456789abcdef"), high nibble first,
/// in byte order. `out` has room for 2 * bytes.size() characters; nothing else is written.
void hex_encode(std::span<const std::byte> bytes, char* out) noexcept;

/// The digest text: the 64-character lowercase hexadecimal form of a SHA-256 digest.
struct DigestText {
  std::array<char, 64> characters;

  std::string_view view() const { return {characters.data(), characters.size()}; }
  bool operator==(const DigestText&) const = default;
};

/// Encodes a digest as its digest text.
DigestText digest_text(const Sha256Digest& digest) noexcept;

}  // namespace tamso_sha256
