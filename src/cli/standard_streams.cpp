#include "standard_streams.h"

#include <atomic>
#include <mutex>
#include <string>

#include "lib/failure.h"
#include "line_buffered_writer.h"

namespace tamso_sha256 {

namespace {

// Each stream has one lock; the thread that holds it may take it again while writing.
struct StandardOutput {
  std::recursive_mutex lock;
  LineBufferedWriter writer{standard_output_sink()};
};

StandardOutput& standard_output() {
  static StandardOutput* const output = new StandardOutput;  // lives to the very end
  return *output;
}

std::recursive_mutex& standard_error_lock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}

[[noreturn]] void raise_print_failure(std::string_view stream, const IoError& error,
                                      SourcePosition where) {
  raise_failure("failed printing to " + std::string(stream) + ": " + display_text(error), where);
}

}  // namespace

void write_stdout(std::string_view text, SourcePosition where) {
  StandardOutput& output = standard_output();
  std::optional<IoError> failure;
  {
    std::lock_guard guard(output.lock);
    failure = output.writer.write(text);
  }
  if (failure) {
    raise_print_failure("stdout", *failure, where);
  }
}

void write_stderr(std::string_view text, SourcePosition where) {
  std::optional<IoError> failure;
  {
    std::lock_guard guard(standard_error_lock());
    failure = write_all(standard_error_sink(), text, direct_write_zero_text).failure;
  }
  if (failure) {
    raise_print_failure("stderr", *failure, where);
  }
}

void write_stderr_ignoring_failure(std::string_view text) noexcept {
  std::lock_guard guard(standard_error_lock());
  (void)write_all(standard_error_sink(), text, direct_write_zero_text);
}

void flush_stdout_at_exit() noexcept {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) {
    return;
  }
  StandardOutput& output = standard_output();
  std::unique_lock guard(output.lock, std::try_to_lock);
  if (guard.owns_lock()) {
    (void)output.writer.flush();
    output.writer.stop_buffering();
  }
}

}  // namespace tamso_sha256
