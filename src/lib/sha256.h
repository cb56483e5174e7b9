#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tamso_sha256 {

/// The 32-byte result of SHA-256, in the byte type of the message.
using Sha256Digest = std::array<std::byte, 32>;

/// One engine: runs the SHA-256 compression over `block_count` whole 64-byte blocks, updating the
/// eight-word chaining state. Every implementation has this shape (sha256_impl.h has their table).
using Sha256CompressFunction = void (*)(std::uint32_t state[8], const std::byte* blocks,
                                        std::size_t block_count);

/// An incremental SHA-256 computation (FIPS 180-4). The digest depends only on the concatenation
/// of the bytes given to update(), not on how they are cut.
class Sha256 {
 public:
  /// Uses the fastest engine that this processor supports (probed once per process).
  Sha256() noexcept;
  /// Uses the given engine; for the tests and benchmarks that compare engines.
  explicit Sha256(Sha256CompressFunction compress) noexcept;

  /// Adds bytes to the message. Performance-critical: whole blocks go to the engine straight from
  /// `data`, without a copy.
  void update(std::span<const std::byte> data) noexcept;

  /// Pads the message and returns its digest. The object is spent afterwards.
  Sha256Digest finish() noexcept;

 private:
  Sha256CompressFunction compress_;
  std::uint32_t state_[8];
  std::uint64_t message_size_ = 0;  // in bytes
  std::size_t buffered_ = 0;        // bytes of a partial block held in block_
  std::byte block_[64];
};

}  // namespace tamso_sha256
