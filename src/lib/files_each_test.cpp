#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tamso_sha256.h"
#include "test_support.h"

namespace tamso_sha256 {
namespace {

namespace fs = std::filesystem;

// A stream of paths for sha256_files_each, and a record of what it was asked and given.
struct Stream {
  std::vector<std::string> paths;
  std::size_t given = 0;
  std::vector<std::string> taken_paths;
  std::vector<DigestOutcome> taken;
  // For each path asked for, how many outcomes had been taken by then.
  std::vector<std::size_t> taken_when_asked;

  NextPath next_path() {
    return [this]() -> std::optional<std::string> {
      taken_when_asked.push_back(taken.size());
      if (given == paths.size()) {
        return std::nullopt;
      }
      return paths[given++];
    };
  }
  TakeOutcome take_outcome() {
    return [this](std::string_view path, const DigestOutcome& outcome) {
      taken_paths.emplace_back(path);
      taken.push_back(outcome);
    };
  }
};

class FilesEachTest : public testing::Test {
 protected:
  FilesEachTest() {
    for (int i = 0; i < 40; ++i) {
      contents_.push_back(
          std::string(static_cast<std::size_t>(i * 1009), static_cast<char>('a' + i % 26)));
      names_.push_back((fs::path(tree_.root()) / ("file" + std::to_string(i))).string());
      std::ofstream(names_.back(), std::ios::binary) << contents_.back();
    }
  }

  // `count` paths over the files in turn, with a missing file and the folder among them.
  Stream stream_of(std::size_t count) const {
    Stream stream;
    for (std::size_t i = 0; i < count; ++i) {
      if (i % 97 == 3) {
        stream.paths.push_back((fs::path(tree_.root()) / "missing").string());
      } else if (i % 89 == 5) {
        stream.paths.push_back(tree_.root());
      } else {
        stream.paths.push_back(names_[i * 7 % names_.size()]);
      }
    }
    return stream;
  }

  DigestOutcome expected_outcome(const std::string& path) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == path) {
        return testing_support::digest_text_of(std::as_bytes(std::span(contents_[i])));
      }
    }
    return IoError::from_system(path == tree_.root() ? testing_support::directory_code
                                                     : testing_support::missing_file_code);
  }

  testing_support::FixtureTree tree_;
  std::vector<std::string> contents_;
  std::vector<std::string> names_;
};

// Each outcome with its own path, in the order of the paths, for streams shorter than the window
// and several times as long (the window's places are used again).
TEST_F(FilesEachTest, OutcomesComeInTheOrderOfThePaths) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{100},
                                  3 * files_each_window + 5}) {
    Stream stream = stream_of(count);
    sha256_files_each(stream.next_path(), stream.take_outcome());
    ASSERT_EQ(stream.taken.size(), count);
    EXPECT_EQ(stream.taken_paths, stream.paths);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(stream.taken[i], expected_outcome(stream.paths[i])) << i << " " << stream.paths[i];
    }
    // Asked once more than there are paths, for the end, and never again after it.
    EXPECT_EQ(stream.taken_when_asked.size(), count + 1);
  }
}

// Memory does not grow with the stream: a path is asked for only while fewer than the window's
// paths wait for their outcome, so outcomes come long before the last path is read.
TEST_F(FilesEachTest, HoldsNoMoreThanTheWindow) {
  Stream stream = stream_of(4 * files_each_window);
  sha256_files_each(stream.next_path(), stream.take_outcome());
  for (std::size_t asked = 0; asked < stream.taken_when_asked.size(); ++asked) {
    // Before asking for path number `asked`, `asked` paths had been given.
    ASSERT_LT(asked - stream.taken_when_asked[asked], files_each_window) << asked;
  }
  EXPECT_GT(stream.taken_when_asked[files_each_window + 1], 0u);
}

// An exception from either callback reaches the caller once the workers have stopped, and the
// pool serves the next call as before.
TEST_F(FilesEachTest, AnExceptionFromACallbackEndsTheCall) {
  for (const bool from_take : {true, false}) {
    Stream stream = stream_of(2 * files_each_window);
    const NextPath next = stream.next_path();
    const TakeOutcome take = stream.take_outcome();
    EXPECT_THROW(sha256_files_each(
                     [&] {
                       if (!from_take && stream.given == 300) {
                         throw std::runtime_error("no more paths");
                       }
                       return next();
                     },
                     [&](std::string_view path, const DigestOutcome& outcome) {
                       if (from_take && stream.taken.size() == 5) {
                         throw std::runtime_error("no more outcomes");
                       }
                       take(path, outcome);
                     }),
                 std::runtime_error);
    Stream again = stream_of(50);
    sha256_files_each(again.next_path(), again.take_outcome());
    EXPECT_EQ(again.taken_paths, again.paths);
  }
}

}  // namespace
}  // namespace tamso_sha256
