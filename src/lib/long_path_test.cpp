#include "long_path.h"

#include <gtest/gtest.h>

#include <string>

#include "utf16.h"

namespace tamso_sha256 {
namespace {

using Preparation = LongPathPreparation;

std::string printable(std::u16string_view path) {
  return utf16_to_utf8(path).value_or("<not UTF-16>");
}

// `prefix` followed by `x` up to `length` units (without the terminating NUL).
std::u16string padded(std::u16string prefix, std::size_t length) {
  prefix.resize(length, u'x');
  return prefix;
}

TEST(LongPathTest, OnlyShortAbsolutePathsAndLongPathFormsSkipTheFullPathCall) {
  const struct {
    std::u16string path;
    Preparation expected;
  } cases[] = {
      {u"", Preparation::use_unchanged},
      {u"\\\\?\\C:\\file", Preparation::use_unchanged},
      {u"\\??\\C:\\file", Preparation::use_unchanged},
      {u"C:\\file", Preparation::use_unchanged},
      {u"C:/file", Preparation::use_unchanged},
      {u"C:", Preparation::use_unchanged},  // the drive alone: the colon ends the path
      {u"z:\\", Preparation::use_unchanged},
      {u"\\\\server\\share\\file", Preparation::use_unchanged},
      {u"//server/share/file", Preparation::use_unchanged},
      {u"\\/mixed", Preparation::use_unchanged},
      {u"\\\\.\\pipe\\name", Preparation::use_unchanged},
      {u"C:file", Preparation::make_absolute},  // relative to the drive's own directory
      {u"file", Preparation::make_absolute},
      {u"a.iso", Preparation::make_absolute},
      {u".\\file", Preparation::make_absolute},
      {u"..\\file", Preparation::make_absolute},
      {u"\\file", Preparation::make_absolute},  // rooted, but on which drive?
      {u"/file", Preparation::make_absolute},
      {u"\\:\\file", Preparation::make_absolute},  // a separator is no drive letter
      {u"\\\\?", Preparation::use_unchanged},      // two separators, prefix or not
      {u"\\?\\C:\\file", Preparation::make_absolute},
      // The threshold counts the terminating NUL: 247 units make 248.
      {padded(u"C:\\", 246), Preparation::use_unchanged},
      {padded(u"C:\\", 247), Preparation::make_absolute},
      {padded(u"\\\\server\\share\\", 246), Preparation::use_unchanged},
      {padded(u"\\\\server\\share\\", 247), Preparation::make_absolute},
      {padded(u"\\\\?\\C:\\", 400), Preparation::use_unchanged},
      {padded(u"\\??\\C:\\", 400), Preparation::use_unchanged},
      {padded(u"", 300), Preparation::make_absolute},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(long_path_preparation(path), expected)
        << printable(path) << " (" << path.size() << " units)";
  }
}

TEST(LongPathTest, FullPathsGetTheirKindOfPrefix) {
  const struct {
    std::u16string_view full_path;
    std::u16string_view expected;
  } cases[] = {
      {u"C:\\dir\\file", u"\\\\?\\C:\\dir\\file"},
      {u"C:\\", u"\\\\?\\C:\\"},
      {u"\\\\server\\share\\file", u"\\\\?\\UNC\\server\\share\\file"},
      {u"\\\\.\\pipe\\name", u"\\\\?\\pipe\\name"},
      {u"\\\\.\\C:\\file", u"\\\\?\\C:\\file"},
      {u"\\\\?\\C:\\file", u"\\\\?\\C:\\file"},
      {u"\\\\?\\UNC\\server\\share", u"\\\\?\\UNC\\server\\share"},
      {u"\\??\\C:\\file", u"\\??\\C:\\file"},
      {u"relative", u"relative"},  // not something the full-path call gives
      {u"", u""},
  };
  for (const auto& [full_path, expected] : cases) {
    EXPECT_EQ(with_long_path_prefix(full_path), std::u16string(expected)) << printable(full_path);
  }
}

}  // namespace
}  // namespace tamso_sha256
