// The engine: one update against the same bytes cut into many updates, for every engine that this
// processor can run, each against the portable one. The first bytes of the input choose the cuts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "lib/sha256_impl.h"
#include "tamso_sha256.h"

namespace {

using namespace tamso_sha256;

// Every engine of the build that this processor runs, the one Sha256() chooses among them.
std::vector<Sha256CompressFunction> engines_to_check() {
  std::vector<Sha256CompressFunction> engines;
  for (const Sha256Engine& engine : sha256_engines) {
    if (engine.processor_supports()) {
      engines.push_back(engine.compress);
    }
  }
  return engines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Sha256CompressFunction> engines = engines_to_check();
  if (size < 4) {
    return 0;
  }
  const std::uint32_t first_seed = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                   std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24;
  const std::span<const std::byte> message(reinterpret_cast<const std::byte*>(data) + 4, size - 4);

  Sha256 whole = sha256_with_engine(sha256_compress_portable);
  whole.update(message);
  const Sha256Digest expected = whole.finish();

  for (const Sha256CompressFunction engine : engines) {
    std::uint32_t seed = first_seed;
    Sha256 cut = sha256_with_engine(engine);
    std::size_t offset = 0;
    while (offset < message.size()) {
      seed = seed * 1103515245u + 12345u;  // a plain generator: the cuts only need to vary
      const std::size_t largest = (seed >> 28) < 8 ? 70 : 300;
      const std::size_t length =
          std::min<std::size_t>((seed >> 8) % (largest + 1), message.size() - offset);
      cut.update(message.subspan(offset, length));
      offset += length;
    }
    if (cut.finish() != expected) {
      std::abort();
    }
  }
  return 0;
}
