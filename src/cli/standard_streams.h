#pragma once

#include <string_view>

#include "failure.h"

namespace tamso_sha256 {

/// Writes to standard output, line-buffered (stdout's line buffer). A failed write, other than to
/// a stream with no usable descriptor, raises the Failure "failed printing to stdout: ..." at the
/// caller's position.
void write_stdout(std::string_view text, SourcePosition where = SourcePosition::here());

/// Writes to standard error, unbuffered. A failed write raises "failed printing to stderr: ..." at
/// the caller's position.
void write_stderr(std::string_view text, SourcePosition where = SourcePosition::here());

/// Writes to standard error and ignores any failure; for reports of failures.
void write_stderr_ignoring_failure(std::string_view text) noexcept;

/// The exit-time cleanup: once, flushes standard output if no one holds it (without waiting, and
/// ignoring a failure), then leaves it unbuffered.
void flush_stdout_at_exit() noexcept;

}  // namespace tamso_sha256
