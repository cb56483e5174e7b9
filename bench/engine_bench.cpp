// Throughput of the digest engines against OpenSSL's SHA-256 on 8 MiB buffers, the size that
// sha256_file reads. Run OpenSSL once as it is and once with its SHA extensions masked
// (OPENSSL_ia32cap=":~0x20000000") to set each of our engines against its counterpart.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "lib/sha256_impl.h"
#include "tamso_sha256.h"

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
void run_engine(benchmark::State& state, const tamso_sha256::Sha256Engine& engine) {
  if (!engine.processor_supports()) {
    state.SkipWithError(
        (std::string("this processor lacks what the ") + engine.name + " engine needs").c_str());
    return;
  }
  const auto& data = input();
  for (auto _ : state) {
    tamso_sha256::Sha256 digest = tamso_sha256::sha256_with_engine(engine.compress);
    digest.update(data);
    benchmark::DoNotOptimize(digest.finish());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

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

// One benchmark per engine of the build, named BM_ and the engine's name (bench/run-bench picks
// them by those names).
int main(int argc, char** argv) {
  for (const tamso_sha256::Sha256Engine& engine : tamso_sha256::sha256_engines) {
    benchmark::RegisterBenchmark((std::string("BM_") + engine.name).c_str(), run_engine, engine)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
