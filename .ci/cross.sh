#!/usr/bin/env bash
# CI gate: the tool on processors other than this machine's, under qemu-user.
# aarch64 (64-bit ARM) and s390x (big-endian) are cross-built with Debian's
# compilers; x86-64 is built as for this machine and run as an Intel Nehalem,
# which has SSE2 but no AVX, so the tool must choose its SSE2 search itself.
# Each build: the bundled samples and a 24-file case whose one match sits in a
# full block of the pair search, run through the emulator (the native binary
# runs both too); then the whole test suite, test program and binary under
# test alike emulated. Only output counts here: speed under emulation tells
# nothing about speed on the real processor.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
    printf '\n==== %s\n' "$1"
    shift
    printf '+ %s\n' "$*"
    "$@"
}

jobs=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export DEBIAN_FRONTEND=noninteractive
stage "install cross packages" apt-get install -y -qq --no-install-recommends \
    g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user googletest

# f00.ico .. f23.ico hold "00" .. "23", and f08.ico is a copy of f00.ico: one
# match, found inside the first full block of records of one length.
mkdir "$scratch/24"
for i in $(seq -w 0 23); do
    printf '%s' "$i" >"$scratch/24/f$i.ico"
done
cp "$scratch/24/f00.ico" "$scratch/24/f08.ico"
printf '%s\n' "Loading 24 icons; please wait..." "Comparing icons..." \
    "f00.ico matches f08.ico" >"$scratch/24.expected"
printf '%s\n' "Loading 5 icons; please wait..." "Comparing icons..." \
    "RED.ICO matches Red copy.ico" >"$scratch/samples.expected"

# expect_run TITLE DIR EXPECTED COMMAND...: COMMAND run in DIR prints exactly
# the file EXPECTED on standard output, nothing on standard error, and ends
# with status 0.
expect_run() {
    local title=$1 dir=$2 expected=$3 status=0
    shift 3
    printf '\n==== %s\n+ (cd %s && %s)\n' "$title" "$dir" "$*"
    (cd "$dir" && "$@") >"$scratch/out" 2>"$scratch/err" || status=$?
    if ! cmp -s "$scratch/out" "$expected" || [ -s "$scratch/err" ] || [ "$status" -ne 0 ]; then
        echo "status $status, standard output against the expected:"
        diff "$expected" "$scratch/out" || true
        echo "standard error:"
        cat "$scratch/err"
        return 1
    fi
    cat "$scratch/out"
}

# emulated_build NAME EMULATOR...: configure, build, run and test the preset
# NAME (CMakePresets.json); EMULATOR is the command its toolchain file gives
# ctest.
emulated_build() {
    local name=$1 binary
    shift
    binary=$PWD/build-$name/icomatch
    stage "$name configure" cmake --preset "$name"
    stage "$name build" cmake --build --preset "$name" -j"$jobs"
    expect_run "$name: samples" examples "$scratch/samples.expected" "$@" "$binary"
    expect_run "$name: 24 files" "$scratch/24" "$scratch/24.expected" "$@" "$binary"
    stage "$name test" ctest --preset "$name" -j"$jobs"
    echo "cases skipped on $name, and why:"
    grep -h -A1 ': Skipped$' "build-$name/Testing/Temporary/LastTest.log" || echo "  none"
}

emulated_build nehalem qemu-x86_64 -cpu Nehalem
expect_run "native: samples" examples "$scratch/samples.expected" "$PWD/build-nehalem/icomatch"
expect_run "native: 24 files" "$scratch/24" "$scratch/24.expected" "$PWD/build-nehalem/icomatch"
emulated_build aarch64 qemu-aarch64 -L /usr/aarch64-linux-gnu
emulated_build s390x qemu-s390x -L /usr/s390x-linux-gnu

printf '\n==== cross gates passed\n'
