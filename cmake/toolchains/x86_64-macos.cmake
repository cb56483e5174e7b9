# macOS x86-64, linked against the system library, for macOS 11 on (the oldest that zig 0.11 has
# the system headers of).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZIG_TARGET x86_64-macos.11.0)
include("${CMAKE_CURRENT_LIST_DIR}/../zig.cmake")
