#include "sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "sha256_impl.h"

#if TAMSO_SHA256_USE_SHANI || TAMSO_SHA256_USE_AVX2
#include <cpuid.h>
#endif

namespace tamso_sha256 {

#if TAMSO_SHA256_USE_SHANI || TAMSO_SHA256_USE_AVX2
namespace {

struct CpuidRegisters {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Leaf 1 or leaf 7 (sub-leaf 0); all zero where the processor has no such leaf.
CpuidRegisters cpuid(unsigned leaf) noexcept {
  CpuidRegisters r;
  if (!__get_cpuid_count(leaf, 0, &r.eax, &r.ebx, &r.ecx, &r.edx)) {
    return {};
  }
  return r;
}

bool bit(unsigned value, int position) noexcept {
  return ((value >> position) & 1u) != 0;
}

}  // namespace
#endif

#if TAMSO_SHA256_USE_SHANI
bool processor_has_sha_extensions() noexcept {
  const CpuidRegisters leaf1 = cpuid(1);
  const CpuidRegisters leaf7 = cpuid(7);
  const bool has_ssse3 = bit(leaf1.ecx, 9);
  const bool has_sse41 = bit(leaf1.ecx, 19);
  const bool has_sha = bit(leaf7.ebx, 29);
  return has_ssse3 && has_sse41 && has_sha;
}
#endif

#if TAMSO_SHA256_USE_AVX2
bool processor_has_avx2() noexcept {
  const CpuidRegisters leaf1 = cpuid(1);
  const bool has_osxsave = bit(leaf1.ecx, 27);
  const bool has_avx = bit(leaf1.ecx, 28);
  if (!has_osxsave || !has_avx) {
    return false;
  }
  // The processor may have AVX2 while the operating system does not save the YMM registers on a
  // context switch: XCR0 must enable both the SSE (bit 1) and the AVX (bit 2) state.
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6u) != 0x6u) {
    return false;
  }
  const CpuidRegisters leaf7 = cpuid(7);
  const bool has_bmi1 = bit(leaf7.ebx, 3);
  const bool has_avx2 = bit(leaf7.ebx, 5);
  const bool has_bmi2 = bit(leaf7.ebx, 8);
  return has_avx2 && has_bmi1 && has_bmi2;
}
#endif

namespace {

// The order of preference: the SHA extensions, then AVX2, then plain C++; on ARM64 the SHA-2
// instructions, then plain C++.
Sha256CompressFunction probe_fastest_compress() noexcept {
#if TAMSO_SHA256_USE_SHANI
  if (processor_has_sha_extensions()) {
    return sha256_compress_shani;
  }
#endif
#if TAMSO_SHA256_USE_AVX2
  if (processor_has_avx2()) {
    return sha256_compress_avx2;
  }
#endif
#if TAMSO_SHA256_USE_ARM_SHA2
  if (processor_has_arm_sha2()) {
    return sha256_compress_arm_sha2;
  }
#endif
  return sha256_compress_portable;
}

// Every thread that races here computes and stores the same pointer, so relaxed order is enough.
std::atomic<Sha256CompressFunction> fastest_compress{nullptr};

void store_big_endian(std::uint64_t value, std::byte* out) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::byte>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

Sha256CompressFunction sha256_fastest_compress() noexcept {
  Sha256CompressFunction compress = fastest_compress.load(std::memory_order_relaxed);
  if (compress == nullptr) {
    compress = probe_fastest_compress();
    fastest_compress.store(compress, std::memory_order_relaxed);
  }
  return compress;
}

Sha256::Sha256() noexcept : Sha256(sha256_fastest_compress()) {}

Sha256::Sha256(Sha256CompressFunction compress) noexcept : compress_(compress) {
  std::copy(std::begin(sha256_initial_state), std::end(sha256_initial_state), state_);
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

Sha256Digest Sha256::finish() noexcept {
  // Padding: one 1 bit, zeros up to 56 bytes into the last block, then the message length in bits
  // as a big-endian 64-bit number. It takes a second block when fewer than 9 bytes are left.
  std::byte tail[128] = {};
  std::memcpy(tail, block_, buffered_);
  tail[buffered_] = std::byte{0x80};
  const std::size_t tail_size = buffered_ < 56 ? 64 : 128;
  store_big_endian(message_size_ * 8, tail + tail_size - 8);
  compress_(state_, tail, tail_size / 64);

  Sha256Digest digest;
  for (std::size_t i = 0; i < 8; ++i) {
    digest[4 * i + 0] = static_cast<std::uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  return digest;
}

}  // namespace tamso_sha256
