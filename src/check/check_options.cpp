#include "check_options.h"

#include <array>

namespace tamso_sha256 {

namespace {

enum class Option { help, version, quiet, status, warn, strict, ignore_missing, sequential };

struct LongOption {
  std::string_view name;
  Option option;
};

constexpr std::array<LongOption, 8> long_options = {{
    {"help", Option::help},
    {"version", Option::version},
    {"quiet", Option::quiet},
    {"status", Option::status},
    {"warn", Option::warn},
    {"strict", Option::strict},
    {"ignore-missing", Option::ignore_missing},
    {"sequential", Option::sequential},
}};

// Applies an option; false for --help and --version, which end the reading.
bool apply(Option option, CheckCommandLine& command_line) {
  CheckOptions& options = command_line.options;
  switch (option) {
    case Option::help:
      command_line.action = CheckCommandLine::Action::help;
      return false;
    case Option::version:
      command_line.action = CheckCommandLine::Action::version;
      return false;
    case Option::quiet:
      options.verbosity = Verbosity::quiet;
      options.warn = false;
      break;
    case Option::status:
      options.verbosity = Verbosity::status;
      options.warn = false;
      break;
    case Option::warn:
      options.verbosity = Verbosity::normal;
      options.warn = true;
      break;
    case Option::strict:
      options.strict = true;
      break;
    case Option::ignore_missing:
      options.ignore_missing = true;
      break;
    case Option::sequential:
      options.sequential = true;
      break;
  }
  return true;
}

CheckCommandLine usage_error(std::string error) {
  CheckCommandLine command_line;
  command_line.action = CheckCommandLine::Action::usage_error;
  command_line.error = std::move(error);
  return command_line;
}

}  // namespace

CheckCommandLine parse_check_command_line(std::span<const std::string> arguments) {
  CheckCommandLine command_line;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
      command_line.options.lists.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument[1] != '-') {
      // Short options, which may be written together.
      for (const char letter : std::string_view(argument).substr(1)) {
        if (letter != 'w') {
          return usage_error("invalid option -- '" + std::string(1, letter) + "'");
        }
        apply(Option::warn, command_line);
      }
      continue;
    }
    const std::string_view text = std::string_view(argument).substr(2);
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const LongOption* found = nullptr;
    std::string candidates;
    bool ambiguous = false;
    for (const LongOption& option : long_options) {
      if (option.name == name) {
        found = &option;
        ambiguous = false;
        break;
      }
      if (option.name.starts_with(name)) {
        ambiguous = found != nullptr;
        found = found ? found : &option;
        candidates += " '--" + std::string(option.name) + "'";
      }
    }
    if (found == nullptr) {
      return usage_error("unrecognized option '" + argument + "'");
    }
    if (ambiguous) {
      return usage_error("option '" + argument + "' is ambiguous; possibilities:" + candidates);
    }
    if (equals != std::string_view::npos) {
      return usage_error("option '--" + std::string(found->name) + "' doesn't allow an argument");
    }
    if (!apply(found->option, command_line)) {
      return command_line;
    }
  }
  return command_line;
}

}  // namespace tamso_sha256
