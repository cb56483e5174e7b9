#pragma once

// The calling thread as the report of an abnormal end shows it: its system number and its stack,
// the stack from the unwinder that the toolchain ships on Linux and macOS (backtrace-posix.cpp),
// or from the system on Windows (backtrace-win32.cpp).

#include <cstdint>
#include <string>
#include <vector>

namespace tamso_sha256 {

/// The system's number for the calling thread: the kernel's thread id on Linux, the thread id on
/// macOS and Windows.
std::uint64_t current_thread_number();

/// The return addresses on the calling thread's stack, innermost first.
std::vector<std::uintptr_t> capture_backtrace();

/// The demangled name of the function holding `address`, or "" where the platform gives none.
std::string symbol_name(std::uintptr_t address);

}  // namespace tamso_sha256
