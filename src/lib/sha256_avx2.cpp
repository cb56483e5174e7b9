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

namespace tamso_sha256 {

namespace {

// Everything below must be inlined into one function, for the working variables to live in
// registers rather than in a structure in memory.
#define ALWAYS_INLINE inline __attribute__((always_inline))

// The working variables a..h. The rounds rotate their roles instead of moving values, so after
// inlining every variable stays in its register.
struct WorkingState {
  std::uint32_t a, b, c, d, e, f, g, h;
};

// What one round carries to the next besides the working variables: b ^ c and b & c of the
// coming round, that is a ^ b and a & b of this one.
struct MajorityTerms {
  std::uint32_t b_xor_c, b_and_c;
};

// One round, with the word and its constant already added, read from memory. Written in assembly
// so that every compiler gives the same sequence on rorx and andn, and arranged so that each of
// the two chains from round to round is four operations deep:
// - d + h + K + W is summed before e is known, so the new e is that plus the two terms of
//   choose(e, f, g), then plus sigma1(e);
// - the new a is the new e - d + majority(a, b, c) + sigma0(a), with majority written as
//   (a & (b ^ c)) + (b & c) (the two terms of each sum share no bit), so a reaches the new a
//   through one and, one addition and sigma0(a).
// Each result is left in the register of the role it takes next: the new e in d's, the new a in
// h's (free once h is summed into d), the next b ^ c and b & c in their own. Against the same
// sums with the new e left in h's register, this order models 2 % faster on Skylake and Ice Lake
// and measures as fast on AMD EPYC, up to 1 % faster (bench/README.md).
ALWAYS_INLINE void round(std::uint32_t a, std::uint32_t b, std::uint32_t& d, std::uint32_t e,
                         std::uint32_t f, std::uint32_t g, std::uint32_t& h, MajorityTerms& m,
                         const std::uint32_t& constant_plus_word) {
  std::uint32_t t0, t1;
  __asm__ volatile(
      "subl %[d], %[bac]\n\t"  // b & c - d, while d is still there
      "addl %[h], %[d]\n\t"
      "addl %[kw], %[d]\n\t"  // d + h + K + W
      "movl %[f], %[t1]\n\t"
      "andl %[e], %[t1]\n\t"
      "andnl %[g], %[e], %[t0]\n\t"
      "addl %[t1], %[d]\n\t"
      "rorxl $6, %[e], %[t1]\n\t"
      "addl %[t0], %[d]\n\t"  // plus choose(e, f, g)
      "rorxl $11, %[e], %[t0]\n\t"
      "xorl %[t0], %[t1]\n\t"
      "rorxl $25, %[e], %[t0]\n\t"
      "xorl %[t0], %[t1]\n\t"  // sigma1(e)
      "addl %[t1], %[d]\n\t"   // the new e
      "andl %[a], %[bxc]\n\t"
      "leal (%q[bac],%q[bxc]), %[h]\n\t"  // majority(a, b, c) - d, into h's register
      "addl %[d], %[h]\n\t"
      "rorxl $2, %[a], %[t0]\n\t"
      "rorxl $13, %[a], %[t1]\n\t"
      "xorl %[t1], %[t0]\n\t"
      "rorxl $22, %[a], %[t1]\n\t"
      "xorl %[t1], %[t0]\n\t"  // sigma0(a)
      "addl %[t0], %[h]\n\t"   // the new a
      "movl %[a], %[bxc]\n\t"
      "xorl %[b], %[bxc]\n\t"
      "andnl %[a], %[bxc], %[bac]"  // a & b is a & ~(a ^ b)
      : [h] "+&r"(h), [d] "+&r"(d), [bxc] "+&r"(m.b_xor_c), [bac] "+&r"(m.b_and_c), [t0] "=&r"(t0),
        [t1] "=&r"(t1)
      : [a] "r"(a), [b] "r"(b), [e] "r"(e), [f] "r"(f), [g] "r"(g), [kw] "m"(constant_plus_word)
      : "cc");
}

// Four rounds from four consecutive stored words, starting with the roles as they are in `s`
// when `first` is a multiple of 8, and shifted by four otherwise.
template <int first>
ALWAYS_INLINE void four_rounds(WorkingState& s, MajorityTerms& m, const std::uint32_t* words) {
  if constexpr (first % 8 == 0) {
    round(s.a, s.b, s.d, s.e, s.f, s.g, s.h, m, words[0]);
    round(s.h, s.a, s.c, s.d, s.e, s.f, s.g, m, words[1]);
    round(s.g, s.h, s.b, s.c, s.d, s.e, s.f, m, words[2]);
    round(s.f, s.g, s.a, s.b, s.c, s.d, s.e, m, words[3]);
  } else {
    round(s.e, s.f, s.h, s.a, s.b, s.c, s.d, m, words[0]);
    round(s.d, s.e, s.g, s.h, s.a, s.b, s.c, m, words[1]);
    round(s.c, s.d, s.f, s.g, s.h, s.a, s.b, m, words[2]);
    round(s.b, s.c, s.e, s.f, s.g, s.h, s.a, m, words[3]);
  }
}

ALWAYS_INLINE __m256i rotate_right(__m256i x, int count) {
  return _mm256_or_si256(_mm256_srli_epi32(x, count), _mm256_slli_epi32(x, 32 - count));
}

ALWAYS_INLINE __m256i small_sigma0(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(rotate_right(x, 7), rotate_right(x, 18)),
                          _mm256_srli_epi32(x, 3));
}

// sigma1 of two words of each lane, which `spread` has copied into both halves of a 64-bit
// element each: shifting the element right rotates the word in its low half. The results are in
// words 0 and 2 of the lane.
ALWAYS_INLINE __m256i small_sigma1_of_pairs(__m256i spread) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_srli_epi64(spread, 17), _mm256_srli_epi64(spread, 19)),
      _mm256_srli_epi32(spread, 10));
}

// The next four schedule words of each lane from its last sixteen (w0 oldest). Words t and t+1
// need the two words before them; words t+2 and t+3 need words t and t+1, computed first.
ALWAYS_INLINE __m256i next_words(__m256i w0, __m256i w1, __m256i w2, __m256i w3) {
  // Words 0 and 2 of each lane to words 0 and 1, or to words 2 and 3; the rest zero.
  const __m256i to_low_half =
      _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9,
                       10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i to_high_half =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1,
                       -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11);
  __m256i words = _mm256_add_epi32(w0, small_sigma0(_mm256_alignr_epi8(w1, w0, 4)));
  words = _mm256_add_epi32(words, _mm256_alignr_epi8(w3, w2, 4));
  const __m256i last_two = _mm256_shuffle_epi32(w3, 0xfa);  // words 2, 2, 3, 3
  words =
      _mm256_add_epi32(words, _mm256_shuffle_epi8(small_sigma1_of_pairs(last_two), to_low_half));
  const __m256i first_two = _mm256_shuffle_epi32(words, 0x50);  // words 0, 0, 1, 1
  return _mm256_add_epi32(words,
                          _mm256_shuffle_epi8(small_sigma1_of_pairs(first_two), to_high_half));
}

// Four words of each block from the same offset, byte-swapped to big-endian order.
ALWAYS_INLINE __m256i load_words(const std::byte* first, const std::byte* second, int offset) {
  const __m256i byte_swap =
      _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                       3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + offset));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + offset));
  return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1),
                             byte_swap);
}

// The round constants with every four repeated, for both lanes at once.
struct LaneConstants {
  alignas(32) std::uint32_t words[128];
};
constexpr LaneConstants lane_constants = [] {
  LaneConstants constants{};
  for (int i = 0; i < 128; ++i) {
    constants.words[i] = sha256_round_constants[(i / 8) * 4 + i % 4];
  }
  return constants;
}();

// Stores four words of each lane plus their round constants: the first block's at words[0..3],
// the second block's at words[4..7].
ALWAYS_INLINE void store_with_constants(std::uint32_t* words, __m256i w, int first_round) {
  const __m256i constants =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(lane_constants.words + 2 * first_round));
  // A volatile store, like the rounds: the compiler keeps it between the rounds that it is
  // written among, instead of sinking the schedule's computation towards its use.
  __asm__ volatile("vmovdqa %[sum], %[words]"
                   : [words] "=m"(*reinterpret_cast<__m256i*>(words))
                   : [sum] "x"(_mm256_add_epi32(w, constants)));
}

// Sixteen rounds of the first block, starting at `first`, while the schedule moves on by sixteen
// words. Each new group of words is stored as soon as it is computed, sixteen rounds before it is
// needed, so that its store has long completed when the rounds load it.
template <int first>
ALWAYS_INLINE void sixteen_rounds_scheduling(WorkingState& s, MajorityTerms& m,
                                             std::uint32_t* schedule, __m256i& w0, __m256i& w1,
                                             __m256i& w2, __m256i& w3) {
  four_rounds<first>(s, m, schedule + 2 * first);
  w0 = next_words(w0, w1, w2, w3);
  store_with_constants(schedule + 2 * first + 32, w0, first + 16);
  four_rounds<first + 4>(s, m, schedule + 2 * first + 8);
  w1 = next_words(w1, w2, w3, w0);
  store_with_constants(schedule + 2 * first + 40, w1, first + 20);
  four_rounds<first + 8>(s, m, schedule + 2 * first + 16);
  w2 = next_words(w2, w3, w0, w1);
  store_with_constants(schedule + 2 * first + 48, w2, first + 24);
  four_rounds<first + 12>(s, m, schedule + 2 * first + 24);
  w3 = next_words(w3, w0, w1, w2);
  store_with_constants(schedule + 2 * first + 56, w3, first + 28);
}

// Sixteen rounds from a stored schedule: `schedule` points at the first block's words, or four
// words on at the second block's.
template <int first>
ALWAYS_INLINE void sixteen_rounds_stored(WorkingState& s, MajorityTerms& m,
                                         const std::uint32_t* schedule) {
  four_rounds<first>(s, m, schedule + 2 * first);
  four_rounds<first + 4>(s, m, schedule + 2 * first + 8);
  four_rounds<first + 8>(s, m, schedule + 2 * first + 16);
  four_rounds<first + 12>(s, m, schedule + 2 * first + 24);
}

ALWAYS_INLINE void add(WorkingState& s, const WorkingState& before) {
  s.a += before.a;
  s.b += before.b;
  s.c += before.c;
  s.d += before.d;
  s.e += before.e;
  s.f += before.f;
  s.g += before.g;
  s.h += before.h;
}

// Compresses `first`, then `second` when there are two blocks. The second block's schedule is
// computed either way, in its own lane; for a lone block that lane repeats the first. The state
// stays in registers from block to block.
template <bool two_blocks>
ALWAYS_INLINE void compress_blocks(WorkingState& s, const std::byte* first,
                                   const std::byte* second) {
  // The schedule of both blocks, constants added: for every four rounds, four words of the first
  // block and then four of the second.
  alignas(32) std::uint32_t schedule[128];
  __m256i w0 = load_words(first, second, 0);
  __m256i w1 = load_words(first, second, 16);
  __m256i w2 = load_words(first, second, 32);
  __m256i w3 = load_words(first, second, 48);

  store_with_constants(schedule, w0, 0);
  store_with_constants(schedule + 8, w1, 4);
  store_with_constants(schedule + 16, w2, 8);
  store_with_constants(schedule + 24, w3, 12);

  WorkingState before = s;
  MajorityTerms m{s.b ^ s.c, s.b & s.c};
  sixteen_rounds_scheduling<0>(s, m, schedule, w0, w1, w2, w3);
  sixteen_rounds_scheduling<16>(s, m, schedule, w0, w1, w2, w3);
  sixteen_rounds_scheduling<32>(s, m, schedule, w0, w1, w2, w3);
  sixteen_rounds_stored<48>(s, m, schedule);
  add(s, before);

  if constexpr (two_blocks) {
    before = s;
    m = {s.b ^ s.c, s.b & s.c};
    const std::uint32_t* const second_schedule = schedule + 4;
    sixteen_rounds_stored<0>(s, m, second_schedule);
    sixteen_rounds_stored<16>(s, m, second_schedule);
    sixteen_rounds_stored<32>(s, m, second_schedule);
    sixteen_rounds_stored<48>(s, m, second_schedule);
    add(s, before);
  }
}

#undef ALWAYS_INLINE

}  // namespace

// Performance-critical.
void sha256_compress_avx2(std::uint32_t state[8], const std::byte* blocks,
                          std::size_t block_count) noexcept {
  WorkingState s{state[0], state[1], state[2], state[3], state[4], state[5], state[6], state[7]};
  for (; block_count >= 2; block_count -= 2, blocks += 128) {
    _mm_prefetch(reinterpret_cast<const char*>(blocks + sha256_prefetch_distance), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(blocks + sha256_prefetch_distance + 64),
                 _MM_HINT_T0);
    compress_blocks<true>(s, blocks, blocks + 64);
  }
  if (block_count == 1) {
    compress_blocks<false>(s, blocks, blocks);
  }
  state[0] = s.a;
  state[1] = s.b;
  state[2] = s.c;
  state[3] = s.d;
  state[4] = s.e;
  state[5] = s.f;
  state[6] = s.g;
  state[7] = s.h;
  // Leave no upper register halves dirty for the legacy SSE code that may follow.
  _mm256_zeroupper();
}

}  // namespace tamso_sha256

#endif
