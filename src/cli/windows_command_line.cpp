#include "windows_command_line.h"

#include <utility>

namespace tamso_sha256 {

namespace {

constexpr bool is_blank(char16_t unit) {
  return unit == u' ' || unit == u'\t';
}

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view command_line) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;

  // The program name: quotes only toggle quoting, and backslashes are plain characters.
  std::u16string program_name;
  bool quoted = false;
  for (; i < command_line.size(); ++i) {
    const char16_t unit = command_line[i];
    if (unit == u'"') {
      quoted = !quoted;
    } else if (is_blank(unit) && !quoted) {
      break;
    } else {
      program_name += unit;
    }
  }
  arguments.push_back(std::move(program_name));
  while (i < command_line.size() && is_blank(command_line[i])) {
    ++i;
  }

  std::u16string argument;
  quoted = false;
  while (i < command_line.size()) {
    const char16_t unit = command_line[i];
    if (is_blank(unit) && !quoted) {
      arguments.push_back(argument);
      argument.clear();
      while (i < command_line.size() && is_blank(command_line[i])) {
        ++i;
      }
    } else if (unit == u'\\') {
      std::size_t run = 0;
      while (i < command_line.size() && command_line[i] == u'\\') {
        ++run;
        ++i;
      }
      if (i < command_line.size() && command_line[i] == u'"') {
        argument.append(run / 2, u'\\');
        if (run % 2 == 1) {
          argument += u'"';
          ++i;
        }
        // After an even run the quote is taken as a quote, on the next pass.
      } else {
        argument.append(run, u'\\');
      }
    } else if (unit == u'"' && quoted) {
      if (i + 1 == command_line.size()) {
        ++i;  // quoting stays open, so the argument counts even when empty
      } else if (command_line[i + 1] == u'"') {
        argument += u'"';
        i += 2;
      } else {
        quoted = false;
        ++i;
      }
    } else if (unit == u'"') {
      quoted = true;
      ++i;
    } else {
      argument += unit;
      ++i;
    }
  }
  if (!argument.empty() || quoted) {
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace tamso_sha256
