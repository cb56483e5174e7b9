#pragma once

// What every *-win32.cpp file includes in place of a <windows.h> set-up of its own: the system
// header as the program takes it, and the pieces that the Windows files share. Portable headers
// never include it.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tamso_sha256.h"

namespace tamso_sha256 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the system's wide characters are UTF-16 units");

/// WSAESHUTDOWN, by name without the sockets header.
inline constexpr DWORD error_socket_shut_down = 10058;

/// Whether a system error code means that the writing end of a pipe has gone (ERROR_BROKEN_PIPE,
/// ERROR_NO_DATA, WSAESHUTDOWN): reading it is the end of the data, not a failure.
constexpr bool is_broken_pipe(DWORD code) {
  return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == error_socket_shut_down;
}

/// A system error code (a DWORD) as an I/O error, with the same 32 bits.
inline IoError windows_error(DWORD code) {
  return IoError::from_system(static_cast<std::int32_t>(code));
}

/// The calling thread's last error as an I/O error.
inline IoError last_windows_error() {
  return windows_error(GetLastError());
}

/// UTF-16 text as the system's wide characters.
inline std::wstring to_wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

/// The system's wide characters as UTF-16 text.
inline std::u16string from_wide(std::wstring_view text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace tamso_sha256
