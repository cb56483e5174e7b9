#pragma once

// The standard streams' system side, one implementation per platform
// (standard_stream_sink-posix.cpp, standard_stream_sink-win32.cpp).

#include "sink.h"

namespace tamso_sha256 {

/// Standard output as a Sink: text for a stream with no usable descriptor or handle is taken and
/// dropped.
Sink& standard_output_sink();
/// Standard error as a Sink, the same way.
Sink& standard_error_sink();

}  // namespace tamso_sha256
