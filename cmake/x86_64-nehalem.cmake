# This machine's own x86-64 build, run on an emulated processor without AVX
# (an Intel Nehalem, as qemu-user models it), so that the tool must choose its
# SSE2 search at run time:
#     cmake --preset nehalem   (or: cmake -S . -B DIR --toolchain cmake/x86_64-nehalem.cmake)
# Naming the system makes CMake treat the build as a cross build, the only
# kind whose tests ctest runs through an emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64 -cpu Nehalem)
