#include "failure.h"

#include <cstdlib>
#include <string_view>

#include "backtrace.h"

namespace tamso_sha256 {

namespace {

thread_local std::string current_thread_name = "main";

// Whether the environment asks for backtraces: TAMSO_SHA256_BACKTRACE set, and not to "0".
bool backtrace_requested() {
  const char* setting = std::getenv("TAMSO_SHA256_BACKTRACE");
  return setting != nullptr && *setting != '\0' && std::string_view(setting) != "0";
}

}  // namespace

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
