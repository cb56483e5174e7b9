#pragma once

// What the library must do around a fork() of the process, one implementation per platform
// (fork_handlers-posix.cpp, fork_handlers-win32.cpp).

namespace tamso_sha256 {

/// Has `prepare` called on the forking thread before every later fork() of the process, and then
/// `in_parent` in the parent and `in_child` in the child before fork() returns there. Does nothing
/// on Windows, which has no fork(). A system that refuses (for want of memory) leaves it undone.
void call_around_fork(void (*prepare)(), void (*in_parent)(), void (*in_child)());

}  // namespace tamso_sha256
