#pragma once

// Raising the library's Failure (tamso_sha256.h), and the thread name that it records.

#include <string>

#include "tamso_sha256.h"

namespace tamso_sha256 {

/// Throws a Failure raised at the caller's position.
[[noreturn]] void raise_failure(std::string message, SourcePosition where = SourcePosition::here());

/// Names the calling thread in failure reports. A thread that was never named is "main" if it is
/// the process's main thread, and "thread N" otherwise, N its system number.
void set_current_thread_name(std::string name);

}  // namespace tamso_sha256
