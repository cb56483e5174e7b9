#pragma once

#include <cstdint>
#include <string>

#include "io_error.h"

namespace tamso_sha256 {

/// How an I/O error reads in an error line: a fixed text alone, or the system's message for the
/// code followed by " (os error N)".
std::string display_text(const IoError& error);

/// The system's message for an error code, as UTF-8 (error_display-posix.cpp,
/// error_display-win32.cpp).
std::string system_message(std::int32_t code);

}  // namespace tamso_sha256
