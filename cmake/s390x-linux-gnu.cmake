# Cross build for IBM Z (s390x, big-endian) with Debian's g++-s390x-linux-gnu:
#     cmake --preset s390x   (or: cmake -S . -B DIR --toolchain cmake/s390x-linux-gnu.cmake)
# ctest runs the tests under qemu-user (Debian's qemu-user), which takes the
# target's dynamic loader and libraries from the cross sysroot that the
# compiler package installs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# Libraries and headers for the target come from its sysroot only; programs
# run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
