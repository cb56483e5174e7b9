/*
 * Runs parse_command_line over a table of argument lists and compares the mode and the file names
 * with the expected ones.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace tamso_sha256 {
namespace {

TEST(CommandLineTest, ChecksRunInOrderAndTheLastOptionWins) {
  using enum RunMode;
  // For example, "a --sequential b -p c --no-parallel" turns the flag off, on and off again, so
  // its three names give sequential, not parallel. The expected names are views of string
  // literals, which last for the whole program.
  const struct {
    std::vector<std::string> arguments;
    RunMode mode;
    std::vector<std::string_view> file_names;
  } cases[] = {
      {{}, usage, {}},
      {{"-p", "--sequential"}, usage, {}},
      {{"-"}, stdin_digest, {"-"}},
      {{"-p", "-"}, stdin_digest, {"-"}},
      {{"-", "--sequential"}, stdin_digest, {"-"}},
      {{"--no-parallel", "-"}, stdin_digest, {"-"}},
      {{"-", "-"}, mixed_stdin, {"-", "-"}},
      {{"a", "-"}, mixed_stdin, {"a", "-"}},
      {{"-", "a"}, mixed_stdin, {"-", "a"}},
      {{"--", "-"}, mixed_stdin, {"--", "-"}},
      {{"a"}, sequential, {"a"}},
      {{"a", "-p"}, sequential, {"a"}},  // one file never goes to the pool
      {{"a", "b"}, parallel, {"a", "b"}},
      {{"--sequential", "a", "b"}, sequential, {"a", "b"}},
      {{"a", "--sequential", "b", "-p", "c", "--no-parallel"}, sequential, {"a", "b", "c"}},
      {{"--no-parallel", "a", "--parallel", "b"}, parallel, {"a", "b"}},
      {{"a", "a"}, parallel, {"a", "a"}},
      // Near misses of the options, help-like words and the empty string are file names.
      {{"-P", "--Parallel", "--parallel=1", "-ps", "--", ""},
       parallel,
       {"-P", "--Parallel", "--parallel=1", "-ps", "--", ""}},
      {{"-h", "--help", "--version", "--sequential"}, sequential, {"-h", "--help", "--version"}},
  };
  for (const auto& [arguments, mode, file_names] : cases) {
    // The result's names are views into this row's arguments, which stay alive in the table while
    // they are compared.
    const CommandLine command_line = parse_command_line(arguments);
    std::string shown;
    for (const auto& argument : arguments) {
      // Brackets keep an empty argument visible in a failure message: "a" and "" show as [a][].
      shown += "[" + argument + "]";
    }
    EXPECT_EQ(command_line.mode, mode) << shown;
    EXPECT_EQ(command_line.file_names, file_names) << shown;
  }
}

}  // namespace
}  // namespace tamso_sha256
