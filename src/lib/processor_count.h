#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tamso_sha256 {

/// The most workers the pool ever starts.
inline constexpr std::size_t max_worker_count = 65535;

/// The environment setting that fixes the pool's size.
inline constexpr const char* worker_count_setting = "TAMSO_SHA256_THREADS";

/// Parses the pool-size setting: a positive whole number in decimal digits only, capped at
/// max_worker_count (so an overlong number is the cap). Anything else (empty, zero, a sign,
/// spaces, other characters) gives nullopt, which selects the default.
std::optional<std::size_t> parse_worker_setting(std::string_view text);

/// The processors this process may run on, at least 1. On Linux: the CPU affinity mask (or the
/// online count when the mask cannot be read), capped by the control group's CPU quota, with the
/// system files read below `root` ("/" on a real system; tests pass a fixture tree).
std::size_t available_processors(const std::string& root = "/");

/// The pool's size W: the setting if it parses, else available_processors(), never above
/// max_worker_count.
std::size_t worker_count();

}  // namespace tamso_sha256
