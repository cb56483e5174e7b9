#include "abnormal_end.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "arguments.h"
#include "lib/backtrace.h"
#include "standard_streams.h"

namespace tamso_sha256 {

namespace {

// Source positions are shown from the project's src/ folder on, not as the build's full path.
std::string_view project_path(const char* file) {
  const std::string_view path(file);
  const std::size_t source_folder = path.rfind("src/");
  return source_folder == std::string_view::npos ? path : path.substr(source_folder);
}

}  // namespace

void report_abnormal_end(const Failure& failure) noexcept {
  try {
    std::string report = "\nthread '" + failure.thread_name() + "' (" +
                         std::to_string(failure.thread_number()) + ") ended abnormally at " +
                         std::string(project_path(failure.where().file)) + ":" +
                         std::to_string(failure.where().line) +
                         (failure.where_is_catch_site() ? ", where it was caught" : "") + ":\n" +
                         failure.message() + "\n";
    if (failure.backtrace().empty()) {
      report += "note: set TAMSO_SHA256_BACKTRACE=1 to show a backtrace\n";
    } else {
      report += "backtrace:\n";
      std::size_t number = 0;
      for (const std::uintptr_t address : failure.backtrace()) {
        char line[40];
        std::snprintf(line, sizeof line, "%4zu: 0x%016" PRIxPTR, number++, address);
        report += line;
        const std::string name = symbol_name(address);
        if (!name.empty()) {
          report += " " + name;
        }
        report += "\n";
      }
    }
    write_stderr_ignoring_failure(report);
  } catch (...) {
    write_stderr_ignoring_failure(failure.message());
  }
}

int guarded_main(int argc, char** argv, ProgramRun run) {
  // Nothing should reach std::terminate; should anything still, it ends like any other failure.
  std::set_terminate([] {
    report_abnormal_end(Failure("the program reached std::terminate"));
    flush_stdout_at_exit();
    std::_Exit(exit_abnormal_end);
  });
  int status = exit_abnormal_end;
  try {
    const std::vector<std::string> arguments = command_line_arguments(argc, argv);
    status = run(arguments);
  } catch (const Failure& failure) {
    report_abnormal_end(failure);
  } catch (const std::exception& error) {
    report_abnormal_end(Failure::caught(error.what()));
  }
  flush_stdout_at_exit();
  return status;
}

}  // namespace tamso_sha256
