// Throughput of the digest engines against OpenSSL's SHA-256 on 8 MiB buffers, the size that
// sha256_file reads. Run OpenSSL once as it is and once with its SHA extensions masked
// (OPENSSL_ia32cap=":~0x20000000") to set each of our engines against its counterpart.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "sha256.h"
#include "sha256_impl.h"

namespace {

constexpr std::size_t buffer_size = 8 * 1024 * 1024;

const std::vector<std::byte>& input() {
  static const std::vector<std::byte> bytes = [] {
    std::vector<std::byte> data(buffer_size);
    std::mt19937 generator(1);
    for (std::byte& b : data)
      b = static_cast<std::byte>(generator());
    return data;
  }();
  return bytes;
}

// Hashes the buffer with one engine; an engine this processor cannot run is reported as skipped.
void run_engine(benchmark::State& state, tamso_sha256::Sha256CompressFunction compress,
                bool runs_here = true, const char* why_not = "") {
  if (!runs_here) {
    state.SkipWithError(why_not);
    return;
  }
  const auto& data = input();
  for (auto _ : state) {
    tamso_sha256::Sha256 engine(compress);
    engine.update(data);
    benchmark::DoNotOptimize(engine.finish());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_portable(benchmark::State& state) {
  run_engine(state, tamso_sha256::sha256_compress_portable);
}
BENCHMARK(BM_portable)->Unit(benchmark::kMillisecond);

#if TAMSO_SHA256_USE_SHANI
void BM_shani(benchmark::State& state) {
  run_engine(state, tamso_sha256::sha256_compress_shani,
             tamso_sha256::processor_has_sha_extensions(), "this processor has no SHA extensions");
}
BENCHMARK(BM_shani)->Unit(benchmark::kMillisecond);
#endif

#if TAMSO_SHA256_USE_AVX2
void BM_avx2(benchmark::State& state) {
  run_engine(state, tamso_sha256::sha256_compress_avx2, tamso_sha256::processor_has_avx2(),
             "this processor has no AVX2");
}
BENCHMARK(BM_avx2)->Unit(benchmark::kMillisecond);
#endif

#if TAMSO_SHA256_USE_ARM_SHA2
void BM_arm_sha2(benchmark::State& state) {
  run_engine(state, tamso_sha256::sha256_compress_arm_sha2, tamso_sha256::processor_has_arm_sha2(),
             "this processor has no ARMv8 SHA-2 instructions");
}
BENCHMARK(BM_arm_sha2)->Unit(benchmark::kMillisecond);
#endif

void BM_openssl(benchmark::State& state) {
  const auto& data = input();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[32];
  for (auto _ : state) {
    EVP_DigestInit_ex(context, sha256, nullptr);
    EVP_DigestUpdate(context, data.data(), data.size());
    EVP_DigestFinal_ex(context, digest, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_free(sha256);
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_openssl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
