#pragma once

// The engines behind Sha256, all of one signature, and the table of those built. Only
// sha256_dispatch.cpp chooses between them; the tests, fuzzer and benchmark walk the same table to
// compare them.

#include <cstddef>
#include <cstdint>

#include "tamso_sha256.h"

namespace tamso_sha256 {

/// One engine: runs the SHA-256 compression over `block_count` whole 64-byte blocks, updating the
/// eight-word chaining state. Every engine of the library has this shape.
using Sha256CompressFunction = void (*)(std::uint32_t state[8], const std::byte* blocks,
                                        std::size_t block_count);

/// A SHA-256 computation on the given engine, whatever the processor: for the tests, the fuzzer
/// and the benchmark that compare engines. Only call it with an engine that this processor runs.
Sha256 sha256_with_engine(Sha256CompressFunction compress) noexcept;

/// The initial chaining state H(0) of FIPS 180-4.
inline constexpr std::uint32_t sha256_initial_state[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

/// The round constants K of FIPS 180-4.
alignas(64) inline constexpr std::uint32_t sha256_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/// How far ahead of the block being hashed the accelerated engines ask for the input: a file's
/// 8 MiB read buffer is out of the nearer caches by the time it is hashed, and the engines outrun
/// the processor's own prefetching.
inline constexpr std::size_t sha256_prefetch_distance = 1024;

/// Plain C++, for every processor.
void sha256_compress_portable(std::uint32_t state[8], const std::byte* blocks,
                              std::size_t block_count) noexcept;

#if TAMSO_SHA256_USE_SHANI
/// The x86-64 SHA extensions (with SSSE3 and SSE4.1). Only call it when
/// processor_has_sha_extensions() says so.
void sha256_compress_shani(std::uint32_t state[8], const std::byte* blocks,
                           std::size_t block_count) noexcept;

/// Whether this processor has what sha256_compress_shani needs. Asks the processor every time;
/// the dispatcher remembers the answer.
bool processor_has_sha_extensions() noexcept;
#endif

#if TAMSO_SHA256_USE_AVX2
/// x86-64 AVX2 with BMI1 and BMI2, for processors without the SHA extensions. Only call it when
/// processor_has_avx2() says so.
void sha256_compress_avx2(std::uint32_t state[8], const std::byte* blocks,
                          std::size_t block_count) noexcept;

/// Whether this processor, and the operating system's saving of the YMM registers, allow
/// sha256_compress_avx2. Asks the processor every time; the dispatcher remembers the answer.
bool processor_has_avx2() noexcept;
#endif

#if TAMSO_SHA256_USE_ARM_SHA2
/// The ARMv8 SHA-2 instructions. Only call it when processor_has_arm_sha2() says so.
void sha256_compress_arm_sha2(std::uint32_t state[8], const std::byte* blocks,
                              std::size_t block_count) noexcept;

/// Whether this processor has what sha256_compress_arm_sha2 needs, as the system reports it.
/// Asks every time; the dispatcher remembers the answer.
bool processor_has_arm_sha2() noexcept;
#endif

/// The probe of the portable engine, which every processor runs.
inline bool supported_everywhere() noexcept {
  return true;
}

/// One engine of the build, as the dispatcher chooses it.
struct Sha256Engine {
  /// A short name for test and benchmark names: "shani", "avx2", "arm_sha2" or "portable".
  const char* name;
  Sha256CompressFunction compress;
  /// Whether this processor can run `compress`. Asks every time; the dispatcher remembers its
  /// choice.
  bool (*processor_supports)() noexcept;
};

/// The engines this build holds, most preferred first: the SHA extensions, then AVX2 on x86-64;
/// the SHA-2 instructions on ARM64; last the portable one, which every processor supports.
inline constexpr Sha256Engine sha256_engines[] = {
#if TAMSO_SHA256_USE_SHANI
    {"shani", sha256_compress_shani, processor_has_sha_extensions},
#endif
#if TAMSO_SHA256_USE_AVX2
    {"avx2", sha256_compress_avx2, processor_has_avx2},
#endif
#if TAMSO_SHA256_USE_ARM_SHA2
    {"arm_sha2", sha256_compress_arm_sha2, processor_has_arm_sha2},
#endif
    {"portable", sha256_compress_portable, supported_everywhere},
};

/// The engine that Sha256() uses: the first row of sha256_engines that this processor supports,
/// probed on first use, then remembered. Safe to call from any number of threads at once.
Sha256CompressFunction sha256_fastest_compress() noexcept;

}  // namespace tamso_sha256
