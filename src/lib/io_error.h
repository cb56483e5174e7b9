#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace tamso_sha256 {

/// Failures that have a fixed text of their own instead of a system error code.
inline constexpr std::string_view nul_in_file_name_text =
    "file name contained an unexpected NUL byte";
inline constexpr std::string_view nul_in_windows_string_text =
    "strings passed to WinAPI cannot contain NULs";

/// An I/O failure: either the system's error code (errno, or a Windows system error code) or a
/// fixed text for a failure that no system call reported.
class IoError {
 public:
  static constexpr IoError from_system(std::int32_t code) {
    return IoError(Kind::system_code, code, {});
  }
  /// `text` must outlive the error (in practice: a constant).
  static constexpr IoError from_text(std::string_view text) {
    return IoError(Kind::fixed_text, 0, text);
  }

  constexpr bool has_system_code() const { return kind_ == Kind::system_code; }
  constexpr std::int32_t system_code() const { return code_; }
  constexpr std::string_view fixed_text() const { return text_; }

  constexpr bool operator==(const IoError& other) const {
    return kind_ == other.kind_ && code_ == other.code_ && text_ == other.text_;
  }

 private:
  enum class Kind : std::uint8_t { system_code, fixed_text };

  constexpr IoError(Kind kind, std::int32_t code, std::string_view text)
      : kind_(kind), code_(code), text_(text) {}

  Kind kind_;
  std::int32_t code_;
  std::string_view text_;
};

/// What one read gives: how much it read (bytes, or UTF-16 units from a console), 0 at the end of
/// the data, or the failure.
using ReadResult = std::variant<std::size_t, IoError>;

}  // namespace tamso_sha256
