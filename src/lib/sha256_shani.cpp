// The engine on the x86-64 SHA extensions. This is the only file built with the instruction-set
// flags; the dispatcher calls it only after the processor probe has found them. On any other
// processor it compiles to nothing.

#include "sha256_impl.h"

#if TAMSO_SHA256_USE_SHANI && (defined(__x86_64__) || defined(_M_X64))

#include <immintrin.h>

namespace tamso_sha256 {

namespace {

// Four rounds: the message words plus their constants, in the two halves that sha256rnds2 takes.
inline void four_rounds(__m128i& abef, __m128i& cdgh, __m128i words, int first_round) {
  const __m128i constants =
      _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_round_constants + first_round));
  const __m128i input = _mm_add_epi32(words, constants);
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(input, 0x0e));
}

// The next four schedule words from the last sixteen (w0 oldest).
inline __m128i next_words(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
  return _mm_sha256msg2_epu32(partial, w3);
}

}  // namespace

// Performance-critical.
void sha256_compress_shani(std::uint32_t state[8], const std::byte* blocks,
                           std::size_t block_count) noexcept {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

  // The instructions keep the state as the pairs ABEF and CDGH.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

  for (; block_count > 0; --block_count, blocks += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(blocks + sha256_prefetch_distance), _MM_HINT_T0);
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    const __m128i* input = reinterpret_cast<const __m128i*>(blocks);

    __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(input + 0), byte_swap);
    __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(input + 1), byte_swap);
    __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(input + 2), byte_swap);
    __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(input + 3), byte_swap);
    four_rounds(abef, cdgh, w0, 0);
    four_rounds(abef, cdgh, w1, 4);
    four_rounds(abef, cdgh, w2, 8);
    four_rounds(abef, cdgh, w3, 12);

    for (int round = 16; round < 64; round += 16) {
      w0 = next_words(w0, w1, w2, w3);
      four_rounds(abef, cdgh, w0, round);
      w1 = next_words(w1, w2, w3, w0);
      four_rounds(abef, cdgh, w1, round + 4);
      w2 = next_words(w2, w3, w0, w1);
      four_rounds(abef, cdgh, w2, round + 8);
      w3 = next_words(w3, w0, w1, w2);
      four_rounds(abef, cdgh, w3, round + 12);
    }

    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  dcba = _mm_blend_epi16(feba, dchg, 0xf0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

}  // namespace tamso_sha256

#endif
