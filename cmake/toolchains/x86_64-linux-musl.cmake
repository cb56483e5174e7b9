# Linux x86-64, statically linked with musl: needs no library at run time.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZIG_TARGET x86_64-linux-musl)
include("${CMAKE_CURRENT_LIST_DIR}/../zig.cmake")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
