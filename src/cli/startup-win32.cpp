#include "startup.h"

namespace tamso_sha256 {

// Nothing to prepare on Windows. The standard handles are looked up at each use, and a missing
// one reads as empty input or drops what is written to it, so there is nothing to reopen; and a
// write to a pipe whose reader has gone fails with an error instead of raising a signal.
void prepare_process() {}

}  // namespace tamso_sha256
