#include "check_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso_sha256 {
namespace {

using Action = CheckCommandLine::Action;

struct OptionsCase {
  std::vector<std::string> arguments;
  Verbosity verbosity;
  bool warn;
  bool strict;
  bool ignore_missing;
  bool sequential;
  std::vector<std::string> lists;
};

TEST(CheckOptionsTest, ReadsOptionsAnywhereUntilTheEndOfOptions) {
  const auto normal = Verbosity::normal, quiet = Verbosity::quiet, status = Verbosity::status;
  const std::vector<OptionsCase> cases = {
      {{}, normal, false, false, false, false, {}},
      {{"l"}, normal, false, false, false, false, {"l"}},
      {{"-", "l", "-"}, normal, false, false, false, false, {"-", "l", "-"}},
      {{"--quiet", "l"}, quiet, false, false, false, false, {"l"}},
      {{"l", "--status"}, status, false, false, false, false, {"l"}},
      {{"--warn"}, normal, true, false, false, false, {}},
      {{"-w", "--quiet"}, quiet, false, false, false, false, {}},
      {{"--status", "-w"}, normal, true, false, false, false, {}},
      {{"--quiet", "--status"}, status, false, false, false, false, {}},
      {{"-ww", "--strict", "--ignore-missing", "--sequential"}, normal, true, true, true, true, {}},
      {{"--stat", "--q", "--str", "--ig", "--seq"}, quiet, false, true, true, true, {}},
      {{"--", "--quiet", "-w"}, normal, false, false, false, false, {"--quiet", "-w"}},
      {{"a", "--", "--"}, normal, false, false, false, false, {"a", "--"}},
      {{""}, normal, false, false, false, false, {""}},
  };
  for (const OptionsCase& options_case : cases) {
    const CheckCommandLine command_line = parse_check_command_line(options_case.arguments);
    ASSERT_EQ(command_line.action, Action::check) << command_line.error;
    const CheckOptions& options = command_line.options;
    EXPECT_EQ(options.verbosity, options_case.verbosity);
    EXPECT_EQ(options.warn, options_case.warn);
    EXPECT_EQ(options.strict, options_case.strict);
    EXPECT_EQ(options.ignore_missing, options_case.ignore_missing);
    EXPECT_EQ(options.sequential, options_case.sequential);
    EXPECT_EQ(options.lists, options_case.lists);
  }
}

TEST(CheckOptionsTest, TheFirstErrorHelpOrVersionDecides) {
  const std::vector<std::pair<std::vector<std::string>, Action>> cases = {
      {{"--help"}, Action::help},
      {{"--h", "--nope"}, Action::help},
      {{"l", "--version", "-x"}, Action::version},
      {{"--nope", "--help"}, Action::usage_error},
      {{"-x"}, Action::usage_error},
      {{"-wx"}, Action::usage_error},
      {{"--s"}, Action::usage_error},
      {{"--quiet=1"}, Action::usage_error},
      {{"--help=1"}, Action::usage_error},
      {{"--"}, Action::check},
  };
  for (const auto& [arguments, action] : cases) {
    EXPECT_EQ(parse_check_command_line(arguments).action, action) << arguments.front();
  }
}

}  // namespace
}  // namespace tamso_sha256
