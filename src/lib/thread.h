#pragma once

#include <cstdint>

namespace tamso_sha256 {

/// The system's number for the calling thread: the kernel's thread id on Linux, the thread id on
/// macOS and Windows.
std::uint64_t current_thread_number();

}  // namespace tamso_sha256
