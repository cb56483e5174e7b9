#include <bit>
#include <cstdint>

#include "sha256_impl.h"

namespace tamso_sha256 {

namespace {

inline std::uint32_t load_big_endian(const std::byte* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}

inline std::uint32_t big_sigma0(std::uint32_t x) {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline std::uint32_t big_sigma1(std::uint32_t x) {
  return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline std::uint32_t small_sigma0(std::uint32_t x) {
  return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t small_sigma1(std::uint32_t x) {
  return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

// One round. The caller rotates the roles of the eight working variables instead of moving
// values, so after inlining every variable stays in its register.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                  std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                  std::uint32_t constant_plus_word) {
  const std::uint32_t choose = g ^ (e & (f ^ g));
  const std::uint32_t majority = (a & b) | (c & (a | b));
  const std::uint32_t t1 = h + big_sigma1(e) + choose + constant_plus_word;
  d += t1;
  h = t1 + big_sigma0(a) + majority;
}

// The message schedule in a ring of 16 words: W[i] for i >= 16, in place of W[i - 16].
inline std::uint32_t expand(std::uint32_t* w, int i) {
  w[i & 15] += small_sigma1(w[(i - 2) & 15]) + w[(i - 7) & 15] + small_sigma0(w[(i - 15) & 15]);
  return w[i & 15];
}

}  // namespace

// Performance-critical: 64 rounds per block written out in groups of 16, so that every index into
// the schedule ring is a constant.
void sha256_compress_portable(std::uint32_t state[8], const std::byte* blocks,
                              std::size_t block_count) noexcept {
  const std::uint32_t* k = sha256_round_constants;
  for (; block_count > 0; --block_count, blocks += 64) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      w[i] = load_big_endian(blocks + 4 * i);
    }

    round(a, b, c, d, e, f, g, h, k[0] + w[0]);
    round(h, a, b, c, d, e, f, g, k[1] + w[1]);
    round(g, h, a, b, c, d, e, f, k[2] + w[2]);
    round(f, g, h, a, b, c, d, e, k[3] + w[3]);
    round(e, f, g, h, a, b, c, d, k[4] + w[4]);
    round(d, e, f, g, h, a, b, c, k[5] + w[5]);
    round(c, d, e, f, g, h, a, b, k[6] + w[6]);
    round(b, c, d, e, f, g, h, a, k[7] + w[7]);
    round(a, b, c, d, e, f, g, h, k[8] + w[8]);
    round(h, a, b, c, d, e, f, g, k[9] + w[9]);
    round(g, h, a, b, c, d, e, f, k[10] + w[10]);
    round(f, g, h, a, b, c, d, e, k[11] + w[11]);
    round(e, f, g, h, a, b, c, d, k[12] + w[12]);
    round(d, e, f, g, h, a, b, c, k[13] + w[13]);
    round(c, d, e, f, g, h, a, b, k[14] + w[14]);
    round(b, c, d, e, f, g, h, a, k[15] + w[15]);

    for (int i = 16; i < 64; i += 16) {
      round(a, b, c, d, e, f, g, h, k[i + 0] + expand(w, 0));
      round(h, a, b, c, d, e, f, g, k[i + 1] + expand(w, 1));
      round(g, h, a, b, c, d, e, f, k[i + 2] + expand(w, 2));
      round(f, g, h, a, b, c, d, e, k[i + 3] + expand(w, 3));
      round(e, f, g, h, a, b, c, d, k[i + 4] + expand(w, 4));
      round(d, e, f, g, h, a, b, c, k[i + 5] + expand(w, 5));
      round(c, d, e, f, g, h, a, b, k[i + 6] + expand(w, 6));
      round(b, c, d, e, f, g, h, a, k[i + 7] + expand(w, 7));
      round(a, b, c, d, e, f, g, h, k[i + 8] + expand(w, 8));
      round(h, a, b, c, d, e, f, g, k[i + 9] + expand(w, 9));
      round(g, h, a, b, c, d, e, f, k[i + 10] + expand(w, 10));
      round(f, g, h, a, b, c, d, e, k[i + 11] + expand(w, 11));
      round(e, f, g, h, a, b, c, d, k[i + 12] + expand(w, 12));
      round(d, e, f, g, h, a, b, c, k[i + 13] + expand(w, 13));
      round(c, d, e, f, g, h, a, b, k[i + 14] + expand(w, 14));
      round(b, c, d, e, f, g, h, a, k[i + 15] + expand(w, 15));
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

}  // namespace tamso_sha256
