#include <pthread.h>

#include "fork_handlers.h"

namespace tamso_sha256 {

void call_around_fork(void (*prepare)(), void (*in_parent)(), void (*in_child)()) {
  pthread_atfork(prepare, in_parent, in_child);
}

}  // namespace tamso_sha256
