#pragma once

#include "tamso_sha256.h"

namespace tamso_sha256 {

/// Writes the report of an abnormal end to standard error: an empty line, the thread and source
/// position where the failure arose, the message line, and how to ask for a backtrace. A failure
/// to write it is ignored; the status 101 still tells.
void report_abnormal_end(const Failure& failure) noexcept;

}  // namespace tamso_sha256
