#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tamso_sha256.h"

// The parts of display_text (declared in tamso_sha256.h).

namespace tamso_sha256 {

/// The system's message for an error code, as UTF-8 (error_display-posix.cpp,
/// error_display-win32.cpp).
std::string system_message(std::int32_t code);

/// `message` without its trailing spaces, tabs, line feeds, form feeds and carriage returns: the
/// line break that ends a Windows system message, which would stand between it and the code.
std::string_view trim_system_message(std::string_view message);

}  // namespace tamso_sha256
