#include <winternl.h>
#include "windows_support.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "file_io.h"
#include "long_path.h"
#include "utf16.h"

// Reads go through the native call, so that a read's failure is the exact status the system gave;
// ntdll exports it, but the SDK headers do not declare it.
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc_routine,
                                     PVOID apc_context, PIO_STATUS_BLOCK io_status, PVOID buffer,
                                     ULONG length, PLARGE_INTEGER byte_offset, PULONG key);

namespace tamso_sha256 {

namespace {

constexpr NTSTATUS status_pending = 0x00000103;
constexpr NTSTATUS status_end_of_file = static_cast<NTSTATUS>(0xc0000011);

// The absolute form of `path` against the current directory, or the call's error.
std::variant<std::wstring, IoError> full_path(const std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) {
      return last_windows_error();
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    // Too small: the answer is the size needed, terminating NUL included.
    buffer.resize(length);
  }
}

// `path` ready for CreateFileW: paths that are relative or long go through their absolute
// `\\?\` form, which is exempt from the classic length limit.
std::variant<std::wstring, IoError> prepared_path(std::u16string_view path) {
  if (long_path_preparation(path) == LongPathPreparation::use_unchanged) {
    return to_wide(path);
  }
  auto absolute = full_path(to_wide(path));
  if (auto* error = std::get_if<IoError>(&absolute)) {
    return *error;
  }
  const std::wstring& full = std::get<std::wstring>(absolute);
  return to_wide(with_long_path_prefix(from_wide(full)));
}

}  // namespace

std::variant<ReadOnlyFile, IoError> ReadOnlyFile::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return IoError::from_text(nul_in_windows_string_text);
  }
  return open(std::filesystem::path(to_wide(utf8_to_utf16(path))));
}

std::variant<ReadOnlyFile, IoError> ReadOnlyFile::open(const std::filesystem::path& path) {
  const std::u16string name = from_wide(path.native());
  if (name.find(u'\0') != std::u16string::npos) {
    return IoError::from_text(nul_in_windows_string_text);
  }
  auto prepared = prepared_path(name);
  if (auto* error = std::get_if<IoError>(&prepared)) {
    return *error;
  }
  // All three sharing modes, so that a file another program has open for writing or deletion
  // can still be read. No security attributes: the handle is not inherited.
  const HANDLE handle = CreateFileW(std::get<std::wstring>(prepared).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return last_windows_error();
  }
  return ReadOnlyFile(reinterpret_cast<std::intptr_t>(handle));
}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != closed) {
    // What CloseHandle says is of no use here: the file was only read.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
}

ReadResult ReadOnlyFile::read(std::byte* buffer, std::size_t size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  IO_STATUS_BLOCK io_status = {};
  io_status.Status = status_pending;
  const auto length = static_cast<ULONG>(std::min<std::size_t>(size, MAXDWORD));
  NTSTATUS status =
      NtReadFile(handle, nullptr, nullptr, nullptr, &io_status, buffer, length, nullptr, nullptr);
  if (status == status_pending) {
    // A handle that is not open for synchronous use can still answer later.
    WaitForSingleObject(handle, INFINITE);
    status = io_status.Status;
  }
  if (status == status_pending) {
    // The system would still write into `buffer` after it has gone; nothing safe is left to do.
    std::abort();
  }
  if (status == status_end_of_file) {
    return std::size_t{0};
  }
  if (status < 0) {  // the error and warning kinds of status
    const ULONG code = RtlNtStatusToDosError(status);
    // The writing end of a pipe has gone: that is the end of the data, not a failure.
    if (is_broken_pipe(code)) {
      return std::size_t{0};
    }
    return windows_error(code);
  }
  return static_cast<std::size_t>(io_status.Information);
}

// The cache manager reads ahead of a handle's sequential reads by itself; nothing is asked of it.
void ReadOnlyFile::read_ahead(std::uint64_t, std::size_t) {}

}  // namespace tamso_sha256
