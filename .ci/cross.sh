#!/usr/bin/env bash
# CI gate: the tool on processors other than this machine's, under qemu-user.
# aarch64 (64-bit ARM) and s390x (big-endian) are cross-built with Debian's
# compilers; x86-64 is built as for this machine and run as an Intel Nehalem,
# which has SSE2 but no AVX, so the tool must choose its SSE2 search itself.
# Each build: the bundled samples and a 24-file case whose one match sits in a
# full block of the pair search, run through the emulator (the native binary
# runs both too); then the whole test suite, test program and binary under
# test alike emulated. Only output counts here: speed under emulation tells
# nothing about speed on the real processor. qemu-user has no io_uring (its
# io_uring_setup answers ENOSYS), so these builds are made without it
# (ICOMATCH_IO_URING=OFF in their presets): the loading pass they test reads
# without io_uring, as it does wherever the ring cannot be had; the suite on
# this machine's own builds tests both. The `cross` gate of .ci/run; runs
# alone as well.
source "$(dirname "$0")/lib.sh"

need_packages g++ cmake make groff-base man-db g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user googletest

# f00.ico .. f23.ico hold "00" .. "23", and f08.ico is a copy of f00.ico: one
# match, found inside the first full block of records of one length.
mkdir "$scratch/24"
for i in $(seq -w 0 23); do
    printf '%s' "$i" >"$scratch/24/f$i.ico"
done
cp "$scratch/24/f00.ico" "$scratch/24/f08.ico"
printf '%s\n' "Loading 24 icons; please wait..." "Comparing icons..." \
    "f00.ico matches f08.ico" >"$scratch/24.expected"

# emulated_build NAME EMULATOR...: configure, build, run and test the preset
# NAME (CMakePresets.json); EMULATOR is the command its toolchain file gives
# ctest.
emulated_build() {
    local name=$1 binary
    shift
    binary=$PWD/build-$name/icomatch
    stage "$name configure" cmake --preset "$name"
    stage "$name build" cmake --build --preset "$name" -j"$jobs"
    expect_run "$name: samples" examples "$samples_expected" "$@" "$binary"
    expect_run "$name: 24 files" "$scratch/24" "$scratch/24.expected" "$@" "$binary"
    stage "$name test" ctest --preset "$name" -j"$jobs"
    slowest_cases "build-$name"
    echo "cases skipped on $name, and why:"
    grep -h -A1 ': Skipped$' "build-$name/Testing/Temporary/LastTest.log" || echo "  none"
}

echo "note: qemu-user has no io_uring; the emulated builds are made without it and load files"
echo "      without it, as the tool does wherever io_uring cannot be had"
emulated_build nehalem qemu-x86_64 -cpu Nehalem
expect_run "native: samples" examples "$samples_expected" "$PWD/build-nehalem/icomatch"
expect_run "native: 24 files" "$scratch/24" "$scratch/24.expected" "$PWD/build-nehalem/icomatch"
emulated_build aarch64 qemu-aarch64 -L /usr/aarch64-linux-gnu
emulated_build s390x qemu-s390x -L /usr/s390x-linux-gnu

printf '\n==== cross gates passed\n'
