#include "line_buffered_writer.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tamso_sha256 {
namespace {

// Records every system write; each write takes at most the next scripted amount (or everything
// once the script is used up), or is interrupted, or fails with a scripted error.
class FakeSink final : public Sink {
 public:
  struct Step {
    std::size_t most;
    std::optional<IoError> error;
    bool interrupted = false;
  };
  std::deque<Step> script;
  std::vector<std::string> writes;

  WriteResult write_some(std::string_view text) override {
    if (script.empty()) {
      writes.emplace_back(text);
      return text.size();
    }
    const Step step = script.front();
    script.pop_front();
    if (step.interrupted) {
      return Interrupted{};
    }
    if (step.error) {
      return *step.error;
    }
    const std::size_t count = std::min(step.most, text.size());
    writes.emplace_back(text.substr(0, count));
    return count;
  }
};

std::string repeated(char c, std::size_t count) {
  return std::string(count, c);
}

TEST(LineBufferedWriterTest, SystemWritesFollowTheLineRules) {
  const std::string long_line = repeated('x', 1100) + "\n";
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> writes;
    std::string left_in_buffer;
  } cases[] = {
      {"text without a newline waits", {"abc"}, {}, "abc"},
      {"a line goes out in one write", {"digest  path\n"}, {"digest  path\n"}, ""},
      {"pieces of a line go out together", {"digest", "  ", "path", "\n"}, {"digest  path\n"}, ""},
      {"up to the last newline goes out, the rest waits", {"a\nb\nc"}, {"a\nb\n"}, "c"},
      {"buffered text goes out with the lines after it", {"ab", "c\nd"}, {"abc\n"}, "d"},
      {"text that does not fit flushes the buffer first",
       {repeated('a', 1000), repeated('b', 100)},
       {repeated('a', 1000)},
       repeated('b', 100)},
      {"text as long as the buffer bypasses it",
       {repeated('a', 10), repeated('b', 1024)},
       {repeated('a', 10), repeated('b', 1024)},
       ""},
      {"a line longer than the buffer, after buffered text",
       {"ab", long_line},
       {"ab", long_line},
       ""},
      {"a 1024-byte line is one write",
       {repeated('a', 1023) + "\n"},
       {repeated('a', 1023) + "\n"},
       ""},
  };
  for (const auto& test : cases) {
    FakeSink sink;
    LineBufferedWriter writer(sink);
    for (const std::string& piece : test.pieces) {
      ASSERT_EQ(writer.write(piece), std::nullopt) << test.name;
    }
    EXPECT_EQ(sink.writes, test.writes) << test.name;
    EXPECT_EQ(writer.buffered(), test.left_in_buffer) << test.name;
  }
}

TEST(LineBufferedWriterTest, PartialWritesContinueAndZeroWritesFail) {
  const IoError no_space = IoError::from_system(28);
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::deque<FakeSink::Step> script;
    std::optional<IoError> failure;
    std::vector<std::string> writes;
  } cases[] = {
      {"short writes go on", {"hello\n"}, {{2, {}}, {1, {}}}, std::nullopt, {"he", "l", "lo\n"}},
      {"short writes of the buffer go on",
       {"hel", "lo\n"},
       {{4, {}}},
       std::nullopt,
       {"hell", "o\n"}},
      {"a direct write that takes nothing",
       {"hello\n"},
       {{0, {}}},
       IoError::from_text(direct_write_zero_text),
       {""}},
      {"a buffered write that takes nothing",
       {"hel", "lo\n"},
       {{0, {}}},
       IoError::from_text(buffered_write_zero_text),
       {""}},
      {"a system error is passed on", {"hello\n"}, {{0, no_space}}, no_space, {}},
      {"interrupted writes are repeated",
       {"hello\n"},
       {{0, {}, true}, {2, {}}, {0, {}, true}},
       std::nullopt,
       {"he", "llo\n"}},
      {"interrupted buffered writes are repeated",
       {"hel", "lo\n"},
       {{0, {}, true}, {0, {}, true}, {3, {}}},
       std::nullopt,
       {"hel", "lo\n"}},
      {"an error after a short write", {"hello\n"}, {{3, {}}, {0, no_space}}, no_space, {"hel"}},
  };
  for (const auto& test : cases) {
    FakeSink sink;
    sink.script = test.script;
    LineBufferedWriter writer(sink);
    std::optional<IoError> failure;
    for (const std::string& piece : test.pieces) {
      failure = writer.write(piece);
      if (failure) {
        break;
      }
    }
    EXPECT_EQ(failure, test.failure) << test.name;
    EXPECT_EQ(sink.writes, test.writes) << test.name;
  }
}

TEST(LineBufferedWriterTest, FlushWritesWhatIsLeftAndUnbufferedWritesGoStraightOut) {
  FakeSink sink;
  LineBufferedWriter writer(sink);
  ASSERT_EQ(writer.write("partial"), std::nullopt);
  ASSERT_EQ(writer.flush(), std::nullopt);
  writer.stop_buffering();
  ASSERT_EQ(writer.write("no newline"), std::nullopt);
  EXPECT_EQ(sink.writes, (std::vector<std::string>{"partial", "no newline"}));
  EXPECT_EQ(writer.buffered(), "");
}

}  // namespace
}  // namespace tamso_sha256
