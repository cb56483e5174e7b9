#include "windows_support.h"

#include <iterator>
#include <optional>

#include "error_display.h"
#include "utf16.h"

namespace tamso_sha256 {

namespace {

// Set in codes that carry an NTSTATUS rather than a system error; their texts are in ntdll's
// message table.
constexpr DWORD nt_status_facility_bit = 1u << 28;

}  // namespace

std::string system_message(std::int32_t code) {
  auto looked_up = static_cast<DWORD>(code);
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if ((looked_up & nt_status_facility_bit) != 0) {
    module = GetModuleHandleW(L"NTDLL.DLL");
    if (module != nullptr) {
      looked_up &= ~nt_status_facility_bit;
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }
  // The fallback texts show the code as it was looked up, signed like the code itself.
  const std::string shown_code = std::to_string(static_cast<std::int32_t>(looked_up));

  wchar_t buffer[2048];
  const DWORD length = FormatMessageW(flags, module, looked_up, 0, buffer,
                                      static_cast<DWORD>(std::size(buffer)), nullptr);
  if (length == 0) {
    const DWORD error = GetLastError();
    return "OS Error " + shown_code + " (FormatMessageW() returned error " + std::to_string(error) +
           ")";
  }
  const std::optional<std::string> message = utf16_to_utf8(from_wide({buffer, length}));
  if (!message) {
    return "OS Error " + shown_code + " (FormatMessageW() returned invalid UTF-16)";
  }
  return std::string(trim_system_message(*message));
}

}  // namespace tamso_sha256
