#pragma once

// Stack traces for the report of an abnormal end: from the unwinder that the toolchain ships
// (backtrace-unwind.cpp), or from the system on Windows (backtrace-win32.cpp).

#include <cstdint>
#include <string>
#include <vector>

namespace tamso_sha256 {

/// Whether the environment asks for backtraces: TAMSO_SHA256_BACKTRACE set, and not to "0".
bool backtrace_requested();

/// The return addresses on the calling thread's stack, innermost first.
std::vector<std::uintptr_t> capture_backtrace();

/// The demangled name of the function holding `address`, or "" where the platform gives none.
std::string symbol_name(std::uintptr_t address);

}  // namespace tamso_sha256
