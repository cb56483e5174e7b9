#include "hex.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tamso_sha256.h"

namespace tamso_sha256 {
namespace {

TEST(HexTest, EncodesEachByteHighNibbleFirstInLowercase) {
  const struct {
    std::vector<unsigned char> values;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0f, 0xf0}, "0ff0"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef"},
      {{0xff, 0xa0, 0x0a}, "ffa00a"},
  };
  for (const auto& [values, text] : cases) {
    std::vector<std::byte> bytes;
    for (const unsigned char value : values) {
      bytes.push_back(std::byte{value});
    }
    std::string out(2 * bytes.size() + 1, '#');
    hex_encode(bytes, out.data());
    EXPECT_EQ(out, text + "#") << text;  // writes exactly two characters a byte, nothing more
  }
}

TEST(HexTest, DigestTextIsSixtyFourCharacters) {
  Sha256Digest digest;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::byte>(i * 8 + 7);
  }
  EXPECT_EQ(digest_text(digest).view(),
            "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
}

}  // namespace
}  // namespace tamso_sha256
