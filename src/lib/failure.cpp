#include "failure.h"

#include <cstdlib>
#include <string_view>
#include <thread>

#include "backtrace.h"

namespace tamso_sha256 {

namespace {

// The thread that the library's static objects are made on: the process's main thread.
const std::thread::id main_thread = std::this_thread::get_id();

// Empty until the thread is named (the pool names its workers).
thread_local std::string current_thread_name;

std::string name_of_current_thread() {
  if (!current_thread_name.empty()) {
    return current_thread_name;
  }
  if (std::this_thread::get_id() == main_thread) {
    return "main";
  }
  return "thread " + std::to_string(current_thread_number());
}

// Whether the environment asks for backtraces: TAMSO_SHA256_BACKTRACE set, and not to "0".
bool backtrace_requested() {
  const char* setting = std::getenv("TAMSO_SHA256_BACKTRACE");
  return setting != nullptr && *setting != '\0' && std::string_view(setting) != "0";
}

}  // namespace

Failure::Failure(std::string message, SourcePosition where)
    : message_(std::move(message)),
      thread_name_(name_of_current_thread()),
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
