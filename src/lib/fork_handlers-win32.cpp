#include "fork_handlers.h"

namespace tamso_sha256 {

void call_around_fork(void (*)(), void (*)(), void (*)()) {}

}  // namespace tamso_sha256
