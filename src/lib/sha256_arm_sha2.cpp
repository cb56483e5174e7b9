// The engine on the ARMv8 SHA-2 instructions. This is the only file built with the crypto target
// flag; the dispatcher calls it only after the processor probe has found the instructions. On any
// other processor it compiles to nothing.

#include "sha256_impl.h"

#if TAMSO_SHA256_USE_ARM_SHA2 && (defined(__aarch64__) || defined(_M_ARM64))

#include <arm_neon.h>

namespace tamso_sha256 {

namespace {

// Four rounds: sha256h advances ABCD and sha256h2 advances EFGH, both from the state before.
// sha256h overwrites its ABCD register, so sha256h2 needs a copy of the state before. Written in
// assembly so that sha256h2 is the one that reads the copy: on one SHA pipe sha256h2 issues after
// sha256h anyway, and the copy is ready by then. The compilers give sha256h the copy instead,
// which puts the copy's latency on the chain of every four rounds (bench/README.md has the model
// figures).
inline void four_rounds(uint32x4_t& abcd, uint32x4_t& efgh, uint32x4_t words, int first_round) {
  const uint32x4_t input = vaddq_u32(words, vld1q_u32(sha256_round_constants + first_round));
  uint32x4_t abcd_before;
  __asm__(
      "mov %[before].16b, %[abcd].16b\n\t"
      "sha256h %q[abcd], %q[efgh], %[input].4s\n\t"
      "sha256h2 %q[efgh], %q[before], %[input].4s"
      : [abcd] "+w"(abcd), [efgh] "+w"(efgh), [before] "=&w"(abcd_before)
      : [input] "w"(input));
}

// The next four schedule words from the last sixteen (w0 oldest).
inline uint32x4_t next_words(uint32x4_t w0, uint32x4_t w1, uint32x4_t w2, uint32x4_t w3) {
  return vsha256su1q_u32(vsha256su0q_u32(w0, w1), w2, w3);
}

// Four big-endian message words.
inline uint32x4_t load_words(const std::byte* bytes) {
  return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(bytes))));
}

}  // namespace

// Performance-critical.
void sha256_compress_arm_sha2(std::uint32_t state[8], const std::byte* blocks,
                              std::size_t block_count) noexcept {
  // The instructions take the state in its own order, as the halves ABCD and EFGH, which stay in
  // registers from the first block to the last.
  uint32x4_t abcd = vld1q_u32(state);
  uint32x4_t efgh = vld1q_u32(state + 4);

  for (; block_count > 0; --block_count, blocks += 64) {
    const uint32x4_t abcd_before = abcd;
    const uint32x4_t efgh_before = efgh;

    uint32x4_t w0 = load_words(blocks);
    uint32x4_t w1 = load_words(blocks + 16);
    uint32x4_t w2 = load_words(blocks + 32);
    uint32x4_t w3 = load_words(blocks + 48);
    four_rounds(abcd, efgh, w0, 0);
    four_rounds(abcd, efgh, w1, 4);
    four_rounds(abcd, efgh, w2, 8);
    four_rounds(abcd, efgh, w3, 12);

    for (int round = 16; round < 64; round += 16) {
      w0 = next_words(w0, w1, w2, w3);
      four_rounds(abcd, efgh, w0, round);
      w1 = next_words(w1, w2, w3, w0);
      four_rounds(abcd, efgh, w1, round + 4);
      w2 = next_words(w2, w3, w0, w1);
      four_rounds(abcd, efgh, w2, round + 8);
      w3 = next_words(w3, w0, w1, w2);
      four_rounds(abcd, efgh, w3, round + 12);
    }

    abcd = vaddq_u32(abcd, abcd_before);
    efgh = vaddq_u32(efgh, efgh_before);
  }

  vst1q_u32(state, abcd);
  vst1q_u32(state + 4, efgh);
}

}  // namespace tamso_sha256

#endif
