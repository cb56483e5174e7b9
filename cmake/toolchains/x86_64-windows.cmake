# Windows x86-64 console program (mingw-w64 C runtime).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZIG_TARGET x86_64-windows-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/../zig.cmake")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
