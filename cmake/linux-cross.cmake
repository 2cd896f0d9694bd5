# Cross build for Linux on another processor, ICOMATCH_CROSS_PROCESSOR, with
# Debian's compiler for it (g++-PROCESSOR-linux-gnu): aarch64 (64-bit ARM) or
# s390x (IBM Z, big-endian):
#     cmake --preset aarch64   (or: cmake -S . -B DIR --toolchain cmake/linux-cross.cmake
#                                   -DICOMATCH_CROSS_PROCESSOR=aarch64)
# ctest runs the tests under qemu-user (Debian's qemu-user), which takes the
# target's dynamic loader and libraries from the cross sysroot that the
# compiler package installs.
if(NOT ICOMATCH_CROSS_PROCESSOR)
  message(FATAL_ERROR "cmake/linux-cross.cmake: set ICOMATCH_CROSS_PROCESSOR (aarch64, s390x)")
endif()
# The projects of try_compile read this file again: they get the processor too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ICOMATCH_CROSS_PROCESSOR)
set(icomatch_cross_triple ${ICOMATCH_CROSS_PROCESSOR}-linux-gnu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ICOMATCH_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${icomatch_cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${icomatch_cross_triple}-g++)

# Libraries and headers for the target come from its sysroot only; programs
# run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${icomatch_cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${ICOMATCH_CROSS_PROCESSOR} -L /usr/${icomatch_cross_triple})
