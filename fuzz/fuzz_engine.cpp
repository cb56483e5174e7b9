// The engine: one update against the same bytes cut into many updates, and the accelerated engine
// against the portable one. The first bytes of the input choose the cuts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sha256.h"
#include "sha256_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso_sha256;
  if (size < 4) return 0;
  std::uint32_t seed = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                       std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24;
  const std::span<const std::byte> message(reinterpret_cast<const std::byte*>(data) + 4, size - 4);

  Sha256 whole(sha256_compress_portable);
  whole.update(message);
  const Sha256Digest expected = whole.finish();

  Sha256 cut(sha256_fastest_compress());
  std::size_t offset = 0;
  while (offset < message.size()) {
    seed = seed * 1103515245u + 12345u;  // a plain generator: the cuts only need to vary
    const std::size_t largest = (seed >> 28) < 8 ? 70 : 300;
    const std::size_t length = std::min<std::size_t>((seed >> 8) % (largest + 1), message.size() - offset);
    cut.update(message.subspan(offset, length));
    offset += length;
  }
  if (cut.finish() != expected) std::abort();
  return 0;
}
