# Linux on IBM Z (s390x) with glibc, by Debian's cross g++ (g++-s390x-linux-gnu): a big-endian
# processor, where every other build here is little-endian. Not a shipped program: it shows that
# the portable engine, the digest text and the program's bytes do not depend on the byte order
# (tests/check-compilers). Its programs run under the user-mode emulator against the s390x glibc
# that the cross package brings.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
# The end-to-end suite takes its launcher as one command line.
set(TAMSO_SHA256_LAUNCHER "qemu-s390x -L /usr/s390x-linux-gnu" CACHE STRING
    "What runs the built programs here")
