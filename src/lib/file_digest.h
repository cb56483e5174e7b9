#pragma once

#include <filesystem>
#include <string_view>

#include "tamso_sha256.h"

namespace tamso_sha256 {

/// Whether a file's digest asks the system to read ahead of its reads.
enum class ReadAhead : bool { off, on };

/// sha256_file with the read-ahead hint on (what sha256_file does) or off. A pool of several
/// workers digests without it: several files read at once keep the disk busy between them, and
/// there the hint only costs system time (bench/README.md, "Cold files"). A pool of one reads one
/// file at a time and keeps it on.
DigestOutcome sha256_file(std::string_view path, ReadAhead read_ahead);
DigestOutcome sha256_file(const std::filesystem::path& path, ReadAhead read_ahead);

}  // namespace tamso_sha256
