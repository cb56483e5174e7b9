# Linux ARM64 with glibc, by Debian's cross g++ (g++-aarch64-linux-gnu): the compiler family and C
# library of a native ARM64 Linux build, where char is unsigned. Not a shipped program: it rehearses
# the native ARM64 build here (tests/check-compilers), its programs run under the user-mode emulator
# against the ARM64 glibc that the cross package brings.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
# The end-to-end suite takes its launcher as one command line.
set(TAMSO_SHA256_LAUNCHER "qemu-aarch64 -L /usr/aarch64-linux-gnu" CACHE STRING
    "What runs the built programs here")
