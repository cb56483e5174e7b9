#pragma once

#include <cstddef>
#include <variant>

#include "tamso_sha256.h"

namespace tamso_sha256 {

/// What one read gives: how much it read (bytes, or UTF-16 units from a console), 0 at the end of
/// the data, or the failure.
using ReadResult = std::variant<std::size_t, IoError>;

}  // namespace tamso_sha256
