// The Windows command-line splitter against a second, deliberately plain model of the same rules:
// one pass, one character at a time, backslashes counted and settled when the next character
// comes. The two must agree on every line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "windows_command_line.h"

namespace {

bool is_blank(char16_t unit) {
  return unit == u' ' || unit == u'\t';
}

std::vector<std::u16string> model_split(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;

  std::u16string program_name;
  bool quoted = false;
  for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      program_name += line[i];
    }
  }
  arguments.push_back(program_name);
  while (i < line.size() && is_blank(line[i])) {
    ++i;
  }

  std::u16string argument;
  bool started = false;
  quoted = false;
  std::size_t backslashes = 0;
  for (; i < line.size(); ++i) {
    const char16_t unit = line[i];
    if (unit == u'\\') {
      ++backslashes;
      started = true;
      continue;
    }
    if (unit == u'"') {
      argument.append(backslashes / 2, u'\\');
      const bool literal = backslashes % 2 == 1;
      backslashes = 0;
      started = true;
      if (literal) {
        argument += u'"';
      } else if (!quoted) {
        quoted = true;
      } else if (i + 1 == line.size()) {
        break;  // the scan ends with quoting open
      } else if (line[i + 1] == u'"') {
        argument += u'"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    argument.append(backslashes, u'\\');
    backslashes = 0;
    if (is_blank(unit) && !quoted) {
      if (started) {
        arguments.push_back(argument);
        argument.clear();
        started = false;
      }
      continue;
    }
    argument += unit;
    started = true;
  }
  argument.append(backslashes, u'\\');
  if (!argument.empty() || quoted) {
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Most bytes stand for the characters the rules care about, so the fuzzer meets them often;
  // the rest make arbitrary UTF-16 units from two bytes.
  static constexpr char16_t common[] = {u' ', u'\t', u'"', u'\\', u'a', u'b', u'*', u'\0'};
  std::u16string line;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] < 240 || i + 1 == size) {
      line += common[data[i] % 8];
    } else {
      line += static_cast<char16_t>(data[i + 1] << 8 | data[i]);
      ++i;
    }
  }
  if (tamso_sha256::split_command_line(line) != model_split(line)) {
    std::abort();
  }
  return 0;
}
