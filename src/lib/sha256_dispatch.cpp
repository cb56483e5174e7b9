// The choice of engine: the x86-64 processor probes and the dispatcher that takes the first row of
// sha256_engines the processor supports. Built without any instruction-set flags, so that nothing
// here can run an instruction the processor lacks. The ARM64 probe asks the system, in its own
// file per platform (sha256_arm_sha2_probe-*.cpp).

#include <algorithm>
#include <atomic>
#include <iterator>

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

// The search below always ends on a row: the last one runs on every processor.
static_assert(std::size(sha256_engines) > 0 &&
              std::end(sha256_engines)[-1].processor_supports == supported_everywhere);

Sha256CompressFunction probe_fastest_compress() noexcept {
  return std::find_if(std::begin(sha256_engines), std::end(sha256_engines),
                      [](const Sha256Engine& engine) { return engine.processor_supports(); })
      ->compress;
}

// Every thread that races here computes and stores the same pointer, so relaxed order is enough.
std::atomic<Sha256CompressFunction> fastest_compress{nullptr};

}  // namespace

Sha256CompressFunction sha256_fastest_compress() noexcept {
  Sha256CompressFunction compress = fastest_compress.load(std::memory_order_relaxed);
  if (compress == nullptr) {
    compress = probe_fastest_compress();
    fastest_compress.store(compress, std::memory_order_relaxed);
  }
  return compress;
}

}  // namespace tamso_sha256
