// The AVX2 engine, OpenSSL's AVX2 code and the SHA-extension engine in interleaved rounds, in one
// process: each round hashes the same 8 MiB once with each of the three, in an order that turns
// from round to round, so that a machine whose speed drifts slows all three alike. OpenSSL runs
// with its SHA extensions masked; the program re-executes itself with OPENSSL_ia32cap set, which
// OpenSSL reads once as it loads. Pin it to one core with taskset. Linux x86-64 only.
//
//   engine_rounds [--rounds N] [--vary]
//
// Each round's line gives the three speeds (GB/s, from CLOCK_MONOTONIC), the time-stamp counter's
// ticks per block of each, the core's steal time over the round (from /proc/stat, in clock ticks
// of 10 ms) and its clock as /proc/cpuinfo gives it. With --vary, each round hashes from another
// offset into the buffer and calls the engines another number of bytes deeper into the stack, and
// the summary gives the ratio for each. Never part of the test run.

#include <openssl/evp.h>
#include <sched.h>
#include <unistd.h>
#include <x86intrin.h>

#include <alloca.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/sha256_impl.h"
#include "tamso_sha256.h"

namespace {

constexpr std::size_t buffer_size = 8 * 1024 * 1024;
constexpr const char* mask = ":~0x20000000";

const tamso_sha256::Sha256Engine* engine_named(const char* name) {
  for (const tamso_sha256::Sha256Engine& engine : tamso_sha256::sha256_engines) {
    if (std::strcmp(engine.name, name) == 0 && engine.processor_supports())
      return &engine;
  }
  return nullptr;
}

// The steal time of one core, in clock ticks.
long long steal_of(int cpu) {
  std::ifstream stat("/proc/stat");
  std::string line, wanted = "cpu" + std::to_string(cpu) + " ";
  while (std::getline(stat, line)) {
    if (line.compare(0, wanted.size(), wanted) == 0) {
      std::istringstream fields(line.substr(wanted.size()));
      long long value = 0, steal = 0;
      for (int i = 0; i < 8 && fields >> value; ++i)
        steal = value;  // the eighth field
      return steal;
    }
  }
  return -1;
}

// The clock of one core as /proc/cpuinfo gives it, in MHz.
double mhz_of(int cpu) {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  int processor = -1;
  while (std::getline(info, line)) {
    if (line.rfind("processor", 0) == 0)
      processor = std::atoi(line.c_str() + line.find(':') + 1);
    if (processor == cpu && line.rfind("cpu MHz", 0) == 0) {
      return std::atof(line.c_str() + line.find(':') + 1);
    }
  }
  return 0;
}

unsigned char sink;

// Hashes `size` bytes with `engine`, or with OpenSSL when it is null, `depth` bytes deeper into
// the stack than the caller. Returns the stack address of the hashing frame.
__attribute__((noinline)) std::uintptr_t hash_at_depth(const tamso_sha256::Sha256Engine* engine,
                                                       const std::byte* data, std::size_t size,
                                                       std::size_t depth) {
  volatile char* pad = static_cast<volatile char*>(alloca(depth + 1));
  pad[0] = 0;
  const std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(pad);
  if (engine != nullptr) {
    tamso_sha256::Sha256 digest = tamso_sha256::sha256_with_engine(engine->compress);
    digest.update({data, size});
    sink ^= static_cast<unsigned char>(digest.finish()[0]);
  } else {
    static EVP_MD_CTX* context = EVP_MD_CTX_new();
    static EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[32];
    EVP_DigestInit_ex(context, sha256, nullptr);
    EVP_DigestUpdate(context, data, size);
    EVP_DigestFinal_ex(context, digest, nullptr);
    sink ^= digest[0];
  }
  return frame;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void summarise(const char* label, const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  std::printf("%-22s median %.3f  min %.3f  p10 %.3f  p90 %.3f  max %.3f  (max/min %.3f)\n", label,
              median(s), s.front(), s[s.size() / 10], s[s.size() * 9 / 10], s.back(),
              s.back() / s.front());
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("OPENSSL_ia32cap") == nullptr) {
    setenv("OPENSSL_ia32cap", mask, 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  int rounds = 60;
  bool vary = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--vary") == 0) {
      vary = true;
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--vary]\n", argv[0]);
      return 2;
    }
  }
  const tamso_sha256::Sha256Engine* avx2 = engine_named("avx2");
  const tamso_sha256::Sha256Engine* shani = engine_named("shani");
  if (avx2 == nullptr) {
    std::fprintf(stderr, "this processor or build has no AVX2 engine\n");
    return 1;
  }
  // Page-aligned, with 4 KiB to spare for the offsets.
  std::byte* buffer = static_cast<std::byte*>(std::aligned_alloc(4096, buffer_size + 4096));
  std::mt19937 generator(1);
  for (std::size_t i = 0; i < buffer_size + 4096; ++i)
    buffer[i] = std::byte(generator());

  // The three must agree before their speeds mean anything.
  unsigned char expected[32];
  EVP_Digest(buffer, buffer_size, expected, nullptr, EVP_sha256(), nullptr);
  for (const tamso_sha256::Sha256Engine* engine : {avx2, shani}) {
    if (engine == nullptr)
      continue;
    tamso_sha256::Sha256 digest = tamso_sha256::sha256_with_engine(engine->compress);
    digest.update({buffer, buffer_size});
    const auto got = digest.finish();
    if (std::memcmp(got.data(), expected, sizeof expected) != 0) {
      std::fprintf(stderr, "the %s engine's digest differs from OpenSSL's\n", engine->name);
      return 1;
    }
  }

  const int cpu = sched_getcpu();
  std::printf("core %d, OPENSSL_ia32cap=%s, %d rounds of 8 MiB%s\n", cpu,
              std::getenv("OPENSSL_ia32cap"), rounds, vary ? ", offsets varied" : "");
  std::printf(
      "round\tbuffer+\tstack+\tframe%%4096\tavx2\topenssl\tshani\tavx2/ossl\tshani/ossl"
      "\tavx2 tsc/blk\tossl tsc/blk\tshani tsc/blk\tsteal\tMHz\n");
  const std::size_t buffer_offsets[] = {0, 16, 32, 64, 128, 1024, 2048, 4032};
  const std::size_t blocks = buffer_size / 64;
  std::vector<double> speed[3], ratio_avx2, ratio_shani;
  std::map<std::size_t, std::vector<double>> by_buffer, by_frame;
  long long steal_total = 0;
  // Warms the caches and the processor's clock before the first round counts.
  for (int k = 0; k < 3; ++k)
    hash_at_depth(k == 0 ? avx2 : nullptr, buffer, buffer_size, 0);
  for (int round = -1; round < rounds; ++round) {
    const std::size_t offset = vary ? buffer_offsets[(round + 8) % 8] : 0;
    const std::size_t depth = vary ? static_cast<std::size_t>((round + 1) * 208 % 4096) : 0;
    const tamso_sha256::Sha256Engine* order[3] = {avx2, nullptr, shani};
    double seconds[3] = {0, 0, 0}, ticks[3] = {0, 0, 0};
    std::uintptr_t frame = 0;
    const long long steal_before = steal_of(cpu);
    for (int k = 0; k < 3; ++k) {
      const int which = (k + round + 1) % 3;  // 0 avx2, 1 OpenSSL, 2 shani
      if (which == 2 && shani == nullptr)
        continue;
      const auto start = std::chrono::steady_clock::now();
      const unsigned long long tsc = __rdtsc();
      frame = hash_at_depth(order[which], buffer + offset, buffer_size, depth);
      ticks[which] = static_cast<double>(__rdtsc() - tsc) / blocks;
      seconds[which] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const long long steal = steal_of(cpu) - steal_before;
    const double mhz = mhz_of(cpu);
    if (round < 0)
      continue;  // the first round only warms up
    steal_total += steal;
    double gbps[3];
    for (int k = 0; k < 3; ++k)
      gbps[k] = seconds[k] > 0 ? buffer_size / seconds[k] / 1e9 : 0;
    for (int k = 0; k < 3; ++k)
      speed[k].push_back(gbps[k]);
    ratio_avx2.push_back(gbps[0] / gbps[1]);
    if (shani != nullptr)
      ratio_shani.push_back(gbps[2] / gbps[1]);
    by_buffer[offset].push_back(gbps[0] / gbps[1]);
    by_frame[frame % 4096 / 256 * 256].push_back(gbps[0] / gbps[1]);
    std::printf("%d\t%zu\t%zu\t%zu\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.0f\t%.0f\t%.0f\t%lld\t%.0f\n",
                round, offset, depth, static_cast<std::size_t>(frame % 4096), gbps[0], gbps[1],
                gbps[2], gbps[0] / gbps[1], shani ? gbps[2] / gbps[1] : 0.0, ticks[0], ticks[1],
                ticks[2], steal, mhz);
  }
  std::printf("\nover %d rounds on core %d (steal over all rounds: %lld ticks):\n", rounds, cpu,
              steal_total);
  summarise("AVX2 engine GB/s", speed[0]);
  summarise("OpenSSL AVX2 GB/s", speed[1]);
  if (shani != nullptr)
    summarise("SHA-ext engine GB/s", speed[2]);
  summarise("AVX2 / OpenSSL", ratio_avx2);
  if (shani != nullptr)
    summarise("SHA-ext / OpenSSL AVX2", ratio_shani);
  // The rounds in four groups by OpenSSL's speed: whether the ratio moves with the machine's.
  std::vector<std::size_t> by_speed(speed[1].size());
  for (std::size_t i = 0; i < by_speed.size(); ++i)
    by_speed[i] = i;
  std::sort(by_speed.begin(), by_speed.end(),
            [&](std::size_t x, std::size_t y) { return speed[1][x] < speed[1][y]; });
  std::printf("\nthe rounds in quarters by OpenSSL's speed, medians of each quarter:\n");
  std::printf("OpenSSL GB/s\tAVX2 GB/s\tSHA-ext GB/s\tAVX2 / OpenSSL\n");
  for (std::size_t quarter = 0; quarter < 4; ++quarter) {
    std::vector<double> part[4];
    const std::size_t from = by_speed.size() * quarter / 4,
                      to = by_speed.size() * (quarter + 1) / 4;
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t r = by_speed[i];
      part[0].push_back(speed[1][r]);
      part[1].push_back(speed[0][r]);
      part[2].push_back(speed[2][r]);
      part[3].push_back(ratio_avx2[r]);
    }
    if (part[0].empty())
      continue;
    std::printf("%.3f\t\t%.3f\t\t%.3f\t\t%.3f\n", median(part[0]), median(part[1]), median(part[2]),
                median(part[3]));
  }
  if (vary) {
    std::printf("\nAVX2 / OpenSSL by buffer offset:");
    for (const auto& [key, values] : by_buffer)
      std::printf("  +%zu %.3f", key, median(values));
    std::printf("\nAVX2 / OpenSSL by the frame's address mod 4096 (256-byte bins):");
    for (const auto& [key, values] : by_frame)
      std::printf("  %zu %.3f", key, median(values));
    std::printf("\n");
  }
  return 0;
}
