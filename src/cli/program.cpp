#include "program.h"

#include "abnormal_end.h"
#include "command_line.h"
#include "result_lines.h"
#include "standard_streams.h"
#include "stdin_digest.h"
#include "tamso_sha256.h"

namespace tamso_sha256 {

namespace {

// Each file's line goes out as soon as it is hashed; the first unreadable file ends the run.
ExitStatus hash_sequentially(const std::vector<std::string_view>& paths) {
  for (const std::string_view path : paths) {
    const DigestOutcome outcome = sha256_file(path);
    if (const auto* error = std::get_if<IoError>(&outcome)) {
      write_error_line(path, *error);
      return exit_unreadable_input;
    }
    const DigestText& digest = std::get<DigestText>(outcome);
    if (paths.size() == 1) {
      write_digest_line(digest);
    } else {
      write_result_line(digest, path);
    }
  }
  return exit_success;
}

// Nothing is printed until every file is done; every readable file gets its line.
ExitStatus hash_in_parallel(const std::vector<std::string_view>& paths) {
  const std::vector<DigestOutcome> outcomes = sha256_files_parallel(paths);
  ExitStatus status = exit_success;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (const auto* error = std::get_if<IoError>(&outcomes[i])) {
      write_error_line(paths[i], *error);
      status = exit_unreadable_input;
    } else {
      write_result_line(std::get<DigestText>(outcomes[i]), paths[i]);
    }
  }
  return status;
}

}  // namespace

ExitStatus usage() {
  write_stderr(usage_text);
  return exit_usage;
}

ExitStatus run_program(std::span<const std::string> arguments) {
  const CommandLine command_line =
      parse_command_line(arguments.empty() ? arguments : arguments.subspan(1));
  switch (command_line.mode) {
    case RunMode::usage:
      return usage();
    case RunMode::stdin_digest:
      return hash_stdin();
    case RunMode::mixed_stdin:
      write_stderr(mixed_stdin_text);
      return exit_usage;
    case RunMode::sequential:
      return hash_sequentially(command_line.file_names);
    case RunMode::parallel:
      return hash_in_parallel(command_line.file_names);
  }
  return exit_usage;
}

int program_main(int argc, char** argv) {
  return guarded_main(argc, argv, run_program);
}

}  // namespace tamso_sha256
