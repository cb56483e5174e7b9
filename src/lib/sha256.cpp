// The hashing itself: partial blocks, padding and the digest. Which engine runs the blocks is
// chosen in sha256_dispatch.cpp.

#include "tamso_sha256.h"

#include <algorithm>
#include <cstring>

#include "sha256_impl.h"

namespace tamso_sha256 {

namespace {

void store_big_endian(std::uint64_t value, std::byte* out) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::byte>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

Sha256::Sha256() noexcept : Sha256(sha256_fastest_compress()) {}

Sha256::Sha256(Compress compress) noexcept : compress_(compress) {
  std::copy(std::begin(sha256_initial_state), std::end(sha256_initial_state), state_);
}

Sha256 sha256_with_engine(Sha256CompressFunction compress) noexcept {
  return Sha256(compress);
}

void Sha256::update(std::span<const std::byte> data) noexcept {
  message_size_ += data.size();
  if (buffered_ > 0) {
    const std::size_t taken = std::min(sizeof block_ - buffered_, data.size());
    std::memcpy(block_ + buffered_, data.data(), taken);
    buffered_ += taken;
    data = data.subspan(taken);
    if (buffered_ < sizeof block_) {
      return;
    }
    compress_(state_, block_, 1);
    buffered_ = 0;
  }
  const std::size_t whole_blocks = data.size() / sizeof block_;
  if (whole_blocks > 0) {
    compress_(state_, data.data(), whole_blocks);
    data = data.subspan(whole_blocks * sizeof block_);
  }
  if (!data.empty()) {
    std::memcpy(block_, data.data(), data.size());
    buffered_ = data.size();
  }
}

Sha256Digest Sha256::finish() const noexcept {
  // Padding: one 1 bit, zeros up to 56 bytes into the last block, then the message length in bits
  // as a big-endian 64-bit number. It takes a second block when fewer than 9 bytes are left. The
  // padded tail goes through a copy of the state, so the object goes on as it was.
  std::byte tail[128] = {};
  std::memcpy(tail, block_, buffered_);
  tail[buffered_] = std::byte{0x80};
  const std::size_t tail_size = buffered_ < 56 ? 64 : 128;
  store_big_endian(message_size_ * 8, tail + tail_size - 8);
  std::uint32_t state[8];
  std::copy(std::begin(state_), std::end(state_), state);
  compress_(state, tail, tail_size / 64);

  Sha256Digest digest;
  for (std::size_t i = 0; i < 8; ++i) {
    digest[4 * i + 0] = static_cast<std::byte>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<std::byte>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<std::byte>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<std::byte>(state[i]);
  }
  return digest;
}

}  // namespace tamso_sha256
