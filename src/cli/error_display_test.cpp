#include "error_display.h"

#include <gtest/gtest.h>
#include <string.h>

#include <cerrno>
#include <regex>

#include "line_buffered_writer.h"
#include "utf8.h"

namespace tamso_sha256 {
namespace {

#if !defined(_WIN32)
TEST(ErrorDisplayTest, SystemCodesShowTheirMessageAndNumber) {
  for (const int code : {ENOENT, EACCES, EISDIR, ENOSPC, EPIPE, EINTR, EIO}) {
    const std::string expected =
        std::string(strerror(code)) + " (os error " + std::to_string(code) + ")";
    EXPECT_EQ(display_text(IoError::from_system(code)), expected);
  }
#if defined(__GLIBC__)
  EXPECT_EQ(display_text(IoError::from_system(ENOENT)), "No such file or directory (os error 2)");
#endif
}

TEST(ErrorDisplayTest, UnknownAndNegativeCodesStillReadAsText) {
  for (const int code : {-1, 0, 4242, 2147483647, -2147483647 - 1}) {
    const std::string text = display_text(IoError::from_system(code));
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_GE(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_LE(text.size() - suffix.size(), 127u);
  }
}
#else
// The system's message ends with its period, straight before the code: no line break between.
TEST(ErrorDisplayTest, WindowsMessagesAreTrimmedBeforeTheCode) {
  for (const int code : {2, 3, 5, 32, 112}) {
    const std::string text = display_text(IoError::from_system(code));
    const std::string suffix = ". (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_TRUE(is_valid_utf8(text));
  }
}

// A code that the system has no message for still reads as text, with FormatMessageW's own error
// as a plain number.
TEST(ErrorDisplayTest, WindowsCodesWithoutAMessageShowTheLookUpError) {
  const std::string text = system_message(0x1234567);
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(OS Error 19088743 \(FormatMessageW\(\) returned error [0-9]+\))")))
      << text;
}
#endif

TEST(ErrorDisplayTest, FixedTextsStandAlone) {
  for (const std::string_view text : {nul_in_file_name_text, direct_write_zero_text}) {
    EXPECT_EQ(display_text(IoError::from_text(text)), text);
  }
}

TEST(TrimSystemMessageTest, DropsTrailingLineEndsAndBlanksButKeepsThePeriod) {
  const struct {
    std::string_view message;
    std::string_view trimmed;
  } cases[] = {
      {"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified."},
      {"Access is denied. \t\f\r\n", "Access is denied."},
      {"No period\n\n", "No period"},
      {" \t\n\f\r", ""},
      {"", ""},
      {"  leading stays", "  leading stays"},
      {"first\r\nsecond\r\n", "first\r\nsecond"},
      {"vertical tab\v", "vertical tab\v"},  // not among the trimmed characters
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
  };
  for (const auto& [message, trimmed] : cases) {
    EXPECT_EQ(trim_system_message(message), trimmed)
        << testing::PrintToString(std::string(message));
  }
}

}  // namespace
}  // namespace tamso_sha256
