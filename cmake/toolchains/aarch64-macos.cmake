# macOS on ARM64 (Apple silicon), linked against the system library, for macOS 11 on (the first
# that runs on these processors). zig's linker signs the program ad hoc as it writes it, which
# this platform requires of every program it runs.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(ZIG_TARGET aarch64-macos.11.0)
include("${CMAKE_CURRENT_LIST_DIR}/../zig.cmake")
