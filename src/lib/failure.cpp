#include "failure.h"

#include "backtrace.h"
#include "thread.h"

namespace tamso_sha256 {

namespace {
thread_local std::string current_thread_name = "main";
}

Failure::Failure(std::string message, SourcePosition where)
    : message_(std::move(message)),
      thread_name_(current_thread_name),
      thread_number_(current_thread_number()),
      where_(where) {
  if (backtrace_requested()) {
    backtrace_ = capture_backtrace();
  }
}

Failure Failure::caught(std::string message, SourcePosition where) {
  Failure failure(std::move(message), where);
  failure.where_is_catch_site_ = true;
  return failure;
}

void raise_failure(std::string message, SourcePosition where) {
  throw Failure(std::move(message), where);
}

void set_current_thread_name(std::string name) {
  current_thread_name = std::move(name);
}

}  // namespace tamso_sha256
