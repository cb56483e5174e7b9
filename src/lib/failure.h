#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace tamso_sha256 {

/// A place in the source code, taken where a function with it as a default argument is called.
struct SourcePosition {
  const char* file;
  unsigned line;

  static constexpr SourcePosition here(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

/// A failure that ends the program abnormally: not a bad input, but something the program cannot
/// go on from. It remembers the thread it arose on and where, so that the thread that finally
/// reports it (the main thread, when it was carried over from a worker) can say so.
class Failure : public std::exception {
 public:
  explicit Failure(std::string message, SourcePosition where = SourcePosition::here());

  /// A failure made from an exception of someone else's, whose throw site is not known: its
  /// position is where it was caught, and the report says so.
  static Failure caught(std::string message, SourcePosition where = SourcePosition::here());

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const std::string& thread_name() const { return thread_name_; }
  std::uint64_t thread_number() const { return thread_number_; }
  SourcePosition where() const { return where_; }
  /// Whether where() is where the failure was caught, not where it arose.
  bool where_is_catch_site() const { return where_is_catch_site_; }
  /// The stack where the failure arose, innermost first; empty unless backtraces were asked for.
  const std::vector<std::uintptr_t>& backtrace() const { return backtrace_; }

 private:
  std::string message_;
  std::string thread_name_;
  std::uint64_t thread_number_;
  SourcePosition where_;
  bool where_is_catch_site_ = false;
  std::vector<std::uintptr_t> backtrace_;
};

/// Throws a Failure raised at the caller's position.
[[noreturn]] void raise_failure(std::string message, SourcePosition where = SourcePosition::here());

/// Names the calling thread in failure reports; a thread that was never named is "main".
void set_current_thread_name(std::string name);

}  // namespace tamso_sha256
