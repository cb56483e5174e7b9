#include "tamso_sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sha256_impl.h"
#include "test_support.h"

namespace tamso_sha256 {

// An engine in GoogleTest's output and in the test names that ctest lists: by its name, the same in
// every build (without this, a dump of its bytes, pointers included).
[[maybe_unused]] static void PrintTo(const Sha256Engine& engine, std::ostream* out) {
  *out << engine.name;
}

namespace {

std::vector<std::byte> from_hex(const std::string& hex) {
  std::vector<std::byte> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::byte>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string hex_of(const Sha256Digest& digest) {
  return std::string(digest_text(digest).view());
}

Sha256Digest digest_of(Sha256CompressFunction compress, std::span<const std::byte> message) {
  Sha256 engine = sha256_with_engine(compress);
  engine.update(message);
  return engine.finish();
}

struct Vector {
  std::vector<std::byte> message;
  std::string digest;
};

// Reads the Len / Msg / MD records of a published response file.
std::vector<Vector> read_vectors(const std::string& file_name) {
  std::ifstream file(std::string(TAMSO_SHA256_TESTDATA) + "/" + file_name);
  EXPECT_TRUE(file) << file_name;
  std::vector<Vector> vectors;
  std::size_t length_bits = 0;
  std::vector<std::byte> message;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.rfind("Len = ", 0) == 0) {
      length_bits = std::stoul(line.substr(6));
    } else if (line.rfind("Msg = ", 0) == 0) {
      message = from_hex(line.substr(6));
      message.resize(length_bits / 8);  // "Len = 0" comes with "Msg = 00"
    } else if (line.rfind("MD = ", 0) == 0) {
      vectors.push_back({message, line.substr(5)});
    }
  }
  return vectors;
}

// Every engine of the build, and the one that Sha256() chooses.
std::vector<Sha256Engine> engines() {
  std::vector<Sha256Engine> list(std::begin(sha256_engines), std::end(sha256_engines));
  list.push_back({"fastest", sha256_fastest_compress(), supported_everywhere});
  return list;
}

class EngineTest : public testing::TestWithParam<Sha256Engine> {
 protected:
  void SetUp() override {
    if (!GetParam().processor_supports()) {
      GTEST_SKIP() << "this processor lacks what the " << GetParam().name << " engine needs";
    }
  }
};

TEST_P(EngineTest, MatchesPublishedShortAndLongMessages) {
  const struct {
    const char* file;
    std::size_t count;
  } sets[] = {{"SHA256ShortMsg.rsp", 65}, {"SHA256LongMsg.rsp", 64}};
  for (const auto& [file, count] : sets) {
    const std::vector<Vector> vectors = read_vectors(file);
    ASSERT_EQ(vectors.size(), count) << file;
    for (const Vector& vector : vectors) {
      EXPECT_EQ(hex_of(digest_of(GetParam().compress, vector.message)), vector.digest)
          << file << ", " << vector.message.size() << " bytes";
    }
  }
}

TEST_P(EngineTest, MatchesPublishedMonteCarloChain) {
  std::ifstream file(std::string(TAMSO_SHA256_TESTDATA) + "/SHA256Monte.rsp");
  ASSERT_TRUE(file);
  std::vector<std::byte> seed;
  std::vector<std::string> expected;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.rfind("Seed = ", 0) == 0) {
      seed = from_hex(line.substr(7));
    }
    if (line.rfind("MD = ", 0) == 0) {
      expected.push_back(line.substr(5));
    }
  }
  ASSERT_EQ(expected.size(), 100u);
  for (const std::string& checkpoint : expected) {
    std::vector<std::byte> md[3] = {seed, seed, seed};
    for (int i = 3; i < 1003; ++i) {
      std::vector<std::byte> message;
      for (const auto& part : md) {
        message.insert(message.end(), part.begin(), part.end());
      }
      const Sha256Digest digest = digest_of(GetParam().compress, message);
      md[0] = md[1];
      md[1] = md[2];
      md[2].assign(digest.begin(), digest.end());
    }
    seed = md[2];
    Sha256Digest last;
    std::copy_n(seed.begin(), last.size(), last.begin());
    ASSERT_EQ(hex_of(last), checkpoint);
  }
}

using testing_support::pseudo_random_bytes;

// Every length across the first sixteen blocks crosses each padding boundary (55/56 bytes into a
// block, whole blocks, one over) many times, and the larger sizes cover long runs of blocks.
TEST_P(EngineTest, AgreesWithPortableEngineAcrossPaddingBoundaries) {
  const std::vector<std::byte> data = pseudo_random_bytes(1 << 20, 1);
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 1024; ++size) {
    sizes.push_back(size);
  }
  for (std::size_t size : {4095u, 4096u, 4097u, 65536u + 55u, 1u << 20}) {
    sizes.push_back(size);
  }
  for (const std::size_t size : sizes) {
    const std::span<const std::byte> message(data.data(), size);
    ASSERT_EQ(digest_of(GetParam().compress, message), digest_of(sha256_compress_portable, message))
        << size << " bytes";
  }
}

// However a message is cut into updates, its digest is the same.
TEST_P(EngineTest, DigestDoesNotDependOnHowUpdatesCutTheMessage) {
  const std::vector<std::byte> data = pseudo_random_bytes(10000, 2);
  const Sha256Digest whole = digest_of(GetParam().compress, data);
  std::mt19937 generator(3);
  for (int trial = 0; trial < 200; ++trial) {
    Sha256 engine = sha256_with_engine(GetParam().compress);
    std::size_t offset = 0;
    while (offset < data.size()) {
      const std::size_t largest = trial % 2 == 0 ? 70 : 3000;  // within a block, and across many
      const std::size_t cut =
          std::min<std::size_t>(generator() % (largest + 1), data.size() - offset);
      engine.update(std::span(data).subspan(offset, cut));
      offset += cut;
    }
    ASSERT_EQ(engine.finish(), whole) << "trial " << trial;
  }
}

// finish() leaves the object as it was: asked again it gives the same digest, and the message
// goes on after it. Cut at each side of the padding's one-block limit (55 and 56 bytes buffered)
// and at a whole block.
TEST_P(EngineTest, FinishLeavesTheMessageAsItWas) {
  const std::vector<std::byte> data = pseudo_random_bytes(300, 4);
  for (const std::size_t first :
       {std::size_t{0}, std::size_t{55}, std::size_t{56}, std::size_t{64}, std::size_t{130}}) {
    const auto head = std::span(data).first(first);
    Sha256 engine = sha256_with_engine(GetParam().compress);
    engine.update(head);
    const Sha256Digest once = engine.finish();
    EXPECT_EQ(once, digest_of(GetParam().compress, head)) << first;
    EXPECT_EQ(engine.finish(), once) << first;
    engine.update(std::span(data).subspan(first));
    EXPECT_EQ(engine.finish(), digest_of(GetParam().compress, data)) << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineTest, testing::ValuesIn(engines()),
                         [](const testing::TestParamInfo<Sha256Engine>& engine) {
                           return std::string(engine.param.name);
                         });

// The rows are exactly the engines built, in order of preference: the SHA extensions, then AVX2,
// then portable on x86-64; the SHA-2 instructions, then portable on ARM64.
TEST(Sha256Test, EngineTableHoldsTheBuiltEnginesInOrderOfPreference) {
  using Row = std::pair<std::string, Sha256CompressFunction>;
  const std::vector<Row> expected = {
#if TAMSO_SHA256_USE_SHANI
    {"shani", sha256_compress_shani},
#endif
#if TAMSO_SHA256_USE_AVX2
    {"avx2", sha256_compress_avx2},
#endif
#if TAMSO_SHA256_USE_ARM_SHA2
    {"arm_sha2", sha256_compress_arm_sha2},
#endif
    {"portable", sha256_compress_portable},
  };
  std::vector<Row> rows;
  for (const Sha256Engine& engine : sha256_engines) {
    rows.emplace_back(engine.name, engine.compress);
  }
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(std::end(sha256_engines)[-1].processor_supports());
}

#if TAMSO_SHA256_USE_ARM_SHA2 && defined(__APPLE__)
// Every ARM64 processor that macOS runs on has the SHA-2 instructions: the probe must find them,
// under whichever name this version of the system gives them.
TEST(Sha256Test, ArmSha2ProbeFindsTheInstructionsOnEveryMac) {
  EXPECT_TRUE(processor_has_arm_sha2());
}
#endif

// The default is the first row that the processor supports.
TEST(Sha256Test, DefaultEngineIsTheProbedOne) {
  const Sha256Engine* first =
      std::find_if(std::begin(sha256_engines), std::end(sha256_engines),
                   [](const Sha256Engine& engine) { return engine.processor_supports(); });
  ASSERT_NE(first, std::end(sha256_engines));
  EXPECT_EQ(sha256_fastest_compress(), first->compress) << first->name;
}

}  // namespace
}  // namespace tamso_sha256
