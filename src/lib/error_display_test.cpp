#include "error_display.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string_view>

#if defined(_WIN32)
#include "windows_support.h"
#endif

#include "cli/sink.h"
#include "utf8.h"

namespace tamso_sha256 {
namespace {

struct KnownText {
  int code;
  std::string_view text;
};

// Each system's own words for the codes the program meets most, pinned: a message from the wrong
// place, or the code shown wrong, reads differently.
#if defined(_WIN32)
// FormatMessageW's, on Windows in English.
constexpr KnownText known_texts[] = {
    {2, "The system cannot find the file specified. (os error 2)"},
    {3, "The system cannot find the path specified. (os error 3)"},
    {5, "Access is denied. (os error 5)"},
    {32,
     "The process cannot access the file because it is being used by another process. "
     "(os error 32)"},
    {112, "There is not enough space on the disk. (os error 112)"},
    {232, "The pipe is being closed. (os error 232)"},
};
#else
// The C libraries' words: glibc's, macOS's and musl's (the other one the Linux programs are built
// with) are alike but for EIO's.
#if defined(__GLIBC__) || defined(__APPLE__)
constexpr std::string_view io_error_text = "Input/output error (os error 5)";
#elif defined(__linux__)
constexpr std::string_view io_error_text = "I/O error (os error 5)";
#endif
constexpr KnownText known_texts[] = {
    {ENOENT, "No such file or directory (os error 2)"},
    {EACCES, "Permission denied (os error 13)"},
    {EISDIR, "Is a directory (os error 21)"},
    {ENOSPC, "No space left on device (os error 28)"},
    {EPIPE, "Broken pipe (os error 32)"},
    {EINTR, "Interrupted system call (os error 4)"},
    {EIO, io_error_text},
};
#endif

#if defined(_WIN32)
// wine answers FormatMessageW from a message table of its own, worded its own way.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

TEST(ErrorDisplayTest, SystemCodesShowTheirMessageAndNumber) {
#if defined(_WIN32)
  if (under_wine()) {
    GTEST_SKIP() << "wine's messages are its own; WindowsMessagesAreTrimmedBeforeTheCode checks "
                    "their shape";
  }
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_ENGLISH) {
    GTEST_SKIP() << "the pinned texts are those of Windows in English";
  }
#endif
  for (const auto& [code, text] : known_texts) {
    EXPECT_EQ(display_text(IoError::from_system(code)), text);
  }
}

#if !defined(_WIN32)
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
  // The empty text too: a fixed text is never taken for a system code, not even for code 0.
  for (const std::string_view text :
       {nul_in_file_name_text, direct_write_zero_text, std::string_view()}) {
    const IoError error = IoError::from_text(text);
    EXPECT_FALSE(error.has_system_code()) << text;
    EXPECT_EQ(display_text(error), text);
    EXPECT_NE(error, IoError::from_system(0)) << text;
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
