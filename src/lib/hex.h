#pragma once

#include <cstddef>
#include <span>

namespace tamso_sha256 {

/// Writes each byte as two lowercase hexadecimal digits ("0123456789abcdef"), high nibble first,
/// in byte order. `out` has room for 2 * bytes.size() characters; nothing else is written.
void hex_encode(std::span<const std::byte> bytes, char* out) noexcept;

}  // namespace tamso_sha256
