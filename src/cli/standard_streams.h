#pragma once

// The standard streams: the one writer of standard output (line-buffered) and of standard error,
// the sinks of both, and the start-up that readies them. The system side is one file per
// platform (standard_streams-posix.cpp, standard_streams-win32.cpp).

#include <string_view>

#include "sink.h"
#include "tamso_sha256.h"

namespace tamso_sha256 {

/// Start-up, before anything touches a stream. On Linux and macOS: standard input, output and
/// error that are closed are opened on /dev/null, so their numbers are never handed to a file,
/// and SIGPIPE is ignored, so a reader that has gone shows as a failed write instead of a kill.
/// Aborts at once if /dev/null cannot be opened.
void prepare_process();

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

// ---- The sinks of the two streams (sink.h)

/// Standard output as a Sink: text for a stream with no usable descriptor or handle is taken and
/// dropped.
Sink& standard_output_sink();
/// Standard error as a Sink, the same way.
Sink& standard_error_sink();

}  // namespace tamso_sha256
