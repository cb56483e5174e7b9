// The engine for x86-64 processors with AVX2 and BMI2 but without the SHA extensions. This is the
// only file built with those instruction-set flags; the dispatcher calls it only after the
// processor probe has found them. On any other processor it compiles to nothing.
//
// Blocks go in pairs. The message schedule of both blocks is computed at once, one block in each
// 128-bit lane of the AVX2 registers, and stored with the round constants already added. The
// rounds themselves are scalar: the first block's rounds run while the schedule is being computed,
// the second block's afterwards, straight from the stored words.

#include "sha256_impl.h"

#if TAMSO_SHA256_USE_AVX2 && (defined(__x86_64__) || defined(_M_X64))

#include <immintrin.h>

#include <bit>

namespace tamso_sha256 {

namespace {

// The working variables a..h. The rounds rotate their roles instead of moving values, so after
// inlining every variable stays in its register.
struct WorkingState {
  std::uint32_t a, b, c, d, e, f, g, h;
};

// One round, with the word and its constant already added. `b_xor_c` carries a ^ b of the
// previous round into this round's majority, which then takes two operations instead of three.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t& d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t& b_xor_c,
                  std::uint32_t constant_plus_word) {
  const std::uint32_t sigma1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
  const std::uint32_t choose = (e & f) + (~e & g);  // the two terms share no bit
  const std::uint32_t t1 = h + constant_plus_word + sigma1 + choose;
  const std::uint32_t sigma0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
  const std::uint32_t a_xor_b = a ^ b;
  const std::uint32_t majority = b ^ (a_xor_b & b_xor_c);
  b_xor_c = a_xor_b;
  d += t1;
  h = t1 + sigma0 + majority;
}

// Four rounds from four consecutive stored words, starting with the roles as they are in `s`
// when `first` is a multiple of 8, and shifted by four otherwise.
template <int first>
inline void four_rounds(WorkingState& s, std::uint32_t& b_xor_c, const std::uint32_t* words) {
  if constexpr (first % 8 == 0) {
    round(s.a, s.b, s.d, s.e, s.f, s.g, s.h, b_xor_c, words[0]);
    round(s.h, s.a, s.c, s.d, s.e, s.f, s.g, b_xor_c, words[1]);
    round(s.g, s.h, s.b, s.c, s.d, s.e, s.f, b_xor_c, words[2]);
    round(s.f, s.g, s.a, s.b, s.c, s.d, s.e, b_xor_c, words[3]);
  } else {
    round(s.e, s.f, s.h, s.a, s.b, s.c, s.d, b_xor_c, words[0]);
    round(s.d, s.e, s.g, s.h, s.a, s.b, s.c, b_xor_c, words[1]);
    round(s.c, s.d, s.f, s.g, s.h, s.a, s.b, b_xor_c, words[2]);
    round(s.b, s.c, s.e, s.f, s.g, s.h, s.a, b_xor_c, words[3]);
  }
}

inline __m256i rotate_right(__m256i x, int count) {
  return _mm256_or_si256(_mm256_srli_epi32(x, count), _mm256_slli_epi32(x, 32 - count));
}

inline __m256i small_sigma0(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(rotate_right(x, 7), rotate_right(x, 18)),
                          _mm256_srli_epi32(x, 3));
}

inline __m256i small_sigma1(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(rotate_right(x, 17), rotate_right(x, 19)),
                          _mm256_srli_epi32(x, 10));
}

// The next four schedule words of each lane from its last sixteen (w0 oldest). Words t and t+1
// need the two words before them; words t+2 and t+3 need words t and t+1, computed first. The
// zeros that the lane shifts bring in have a sigma1 of zero.
inline __m256i next_words(__m256i w0, __m256i w1, __m256i w2, __m256i w3) {
  __m256i words = _mm256_add_epi32(w0, small_sigma0(_mm256_alignr_epi8(w1, w0, 4)));
  words = _mm256_add_epi32(words, _mm256_alignr_epi8(w3, w2, 4));
  words = _mm256_add_epi32(words, small_sigma1(_mm256_srli_si256(w3, 8)));
  return _mm256_add_epi32(words, small_sigma1(_mm256_slli_si256(words, 8)));
}

// Four words of each block from the same offset, byte-swapped to big-endian order.
inline __m256i load_words(const std::byte* first, const std::byte* second, int offset) {
  const __m256i byte_swap =
      _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                       3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + offset));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + offset));
  return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1),
                             byte_swap);
}

// Stores four words of each lane plus their round constants: the first block's at words[0..3],
// the second block's at words[4..7].
inline void store_with_constants(std::uint32_t* words, __m256i w, int first_round) {
  const __m256i constants = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_round_constants + first_round)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), _mm256_add_epi32(w, constants));
}

// Sixteen rounds of the first block, starting at `first`, while the schedule moves on by sixteen
// words.
template <int first>
inline void sixteen_rounds_scheduling(WorkingState& s, std::uint32_t& b_xor_c,
                                      std::uint32_t* schedule, __m256i& w0, __m256i& w1,
                                      __m256i& w2, __m256i& w3) {
  store_with_constants(schedule + 2 * first, w0, first);
  four_rounds<first>(s, b_xor_c, schedule + 2 * first);
  w0 = next_words(w0, w1, w2, w3);
  store_with_constants(schedule + 2 * first + 8, w1, first + 4);
  four_rounds<first + 4>(s, b_xor_c, schedule + 2 * first + 8);
  w1 = next_words(w1, w2, w3, w0);
  store_with_constants(schedule + 2 * first + 16, w2, first + 8);
  four_rounds<first + 8>(s, b_xor_c, schedule + 2 * first + 16);
  w2 = next_words(w2, w3, w0, w1);
  store_with_constants(schedule + 2 * first + 24, w3, first + 12);
  four_rounds<first + 12>(s, b_xor_c, schedule + 2 * first + 24);
  w3 = next_words(w3, w0, w1, w2);
}

// Sixteen rounds from a stored schedule: `schedule` points at the first block's words, or four
// words on at the second block's.
template <int first>
inline void sixteen_rounds_stored(WorkingState& s, std::uint32_t& b_xor_c,
                                  const std::uint32_t* schedule) {
  four_rounds<first>(s, b_xor_c, schedule + 2 * first);
  four_rounds<first + 4>(s, b_xor_c, schedule + 2 * first + 8);
  four_rounds<first + 8>(s, b_xor_c, schedule + 2 * first + 16);
  four_rounds<first + 12>(s, b_xor_c, schedule + 2 * first + 24);
}

inline WorkingState load_state(const std::uint32_t state[8]) {
  return {state[0], state[1], state[2], state[3], state[4], state[5], state[6], state[7]};
}

inline void add_to_state(std::uint32_t state[8], const WorkingState& s) {
  state[0] += s.a;
  state[1] += s.b;
  state[2] += s.c;
  state[3] += s.d;
  state[4] += s.e;
  state[5] += s.f;
  state[6] += s.g;
  state[7] += s.h;
}

// Compresses `first`, then `second` unless it is null. The second block's schedule is computed
// either way, in its own lane; for a lone block that lane repeats the first.
inline void compress_pair(std::uint32_t state[8], const std::byte* first, const std::byte* second) {
  // The schedule of both blocks, constants added: for every four rounds, four words of the first
  // block and then four of the second.
  alignas(32) std::uint32_t schedule[128];
  const std::byte* const second_or_first = second != nullptr ? second : first;
  __m256i w0 = load_words(first, second_or_first, 0);
  __m256i w1 = load_words(first, second_or_first, 16);
  __m256i w2 = load_words(first, second_or_first, 32);
  __m256i w3 = load_words(first, second_or_first, 48);

  WorkingState s = load_state(state);
  std::uint32_t b_xor_c = s.b ^ s.c;
  sixteen_rounds_scheduling<0>(s, b_xor_c, schedule, w0, w1, w2, w3);
  sixteen_rounds_scheduling<16>(s, b_xor_c, schedule, w0, w1, w2, w3);
  sixteen_rounds_scheduling<32>(s, b_xor_c, schedule, w0, w1, w2, w3);
  store_with_constants(schedule + 96, w0, 48);
  store_with_constants(schedule + 104, w1, 52);
  store_with_constants(schedule + 112, w2, 56);
  store_with_constants(schedule + 120, w3, 60);
  sixteen_rounds_stored<48>(s, b_xor_c, schedule);
  add_to_state(state, s);
  if (second == nullptr) {
    return;
  }

  s = load_state(state);
  b_xor_c = s.b ^ s.c;
  const std::uint32_t* const second_schedule = schedule + 4;
  sixteen_rounds_stored<0>(s, b_xor_c, second_schedule);
  sixteen_rounds_stored<16>(s, b_xor_c, second_schedule);
  sixteen_rounds_stored<32>(s, b_xor_c, second_schedule);
  sixteen_rounds_stored<48>(s, b_xor_c, second_schedule);
  add_to_state(state, s);
}

}  // namespace

// Performance-critical.
void sha256_compress_avx2(std::uint32_t state[8], const std::byte* blocks,
                          std::size_t block_count) noexcept {
  for (; block_count >= 2; block_count -= 2, blocks += 128) {
    compress_pair(state, blocks, blocks + 64);
  }
  if (block_count == 1) {
    compress_pair(state, blocks, nullptr);
  }
  // Leave no upper register halves dirty for the legacy SSE code that may follow.
  _mm256_zeroupper();
}

}  // namespace tamso_sha256

#endif
