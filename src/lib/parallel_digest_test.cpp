#include "tamso_sha256.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace tamso_sha256 {
namespace {

namespace fs = std::filesystem;

TEST(ParallelDigestTest, OutcomesStandAtTheirPathsPositions) {
  const testing_support::FixtureTree tree;
  const fs::path folder = tree.root();
  std::vector<std::string> contents;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    contents.push_back(
        std::string(static_cast<std::size_t>(i * 997), static_cast<char>('a' + i % 26)));
    names.push_back((folder / ("file" + std::to_string(i))).string());
    std::ofstream(names.back(), std::ios::binary) << contents.back();
  }
  // Failures in among the files, and one file twice.
  names[3] = (folder / "missing").string();
  names[17] = folder.string();
  names[30] = names[31];
  contents[30] = contents[31];

  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, names.size()}) {
    const std::vector<std::string_view> paths(names.begin(),
                                              names.begin() + static_cast<long>(count));
    const std::vector<DigestOutcome> outcomes = sha256_files_parallel(paths);
    ASSERT_EQ(outcomes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      if (i == 3) {
        EXPECT_EQ(std::get<IoError>(outcomes[i]),
                  IoError::from_system(testing_support::missing_file_code));
      } else if (i == 17) {
        EXPECT_EQ(std::get<IoError>(outcomes[i]),
                  IoError::from_system(testing_support::directory_code));
      } else {
        ASSERT_TRUE(std::holds_alternative<DigestText>(outcomes[i])) << i;
        EXPECT_EQ(std::get<DigestText>(outcomes[i]),
                  testing_support::digest_text_of(std::as_bytes(std::span(contents[i]))))
            << i;
      }
    }
  }
}

}  // namespace
}  // namespace tamso_sha256
