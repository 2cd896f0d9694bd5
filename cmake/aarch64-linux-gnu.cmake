# Cross build for 64-bit ARM (aarch64) with Debian's g++-aarch64-linux-gnu:
#     cmake --preset aarch64   (or: cmake -S . -B DIR --toolchain cmake/aarch64-linux-gnu.cmake)
# ctest runs the tests under qemu-user (Debian's qemu-user), which takes the
# target's dynamic loader and libraries from the cross sysroot that the
# compiler package installs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers for the target come from its sysroot only; programs
# run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
