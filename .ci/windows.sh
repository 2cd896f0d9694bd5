#!/usr/bin/env bash
# CI gate for Windows: cross-builds icomatch.exe and its tests with MinGW-w64,
# warnings as errors, and runs them under wine: the portable unit tests and
# the end-to-end table through CreateProcessW (tests/end_to_end_win32_test.cpp),
# then what a shell must set up from outside: the tool built by the README's
# command and packed as a zip, names that differ only in case, and a memory
# limit. The tool-only build is configured by hand here, as the README gives
# it, not by a preset. The `windows` gate of .ci/run; runs alone as well (as
# root, from any folder).
source "$(dirname "$0")/lib.sh"

wine=/usr/lib/wine/wine64 # Debian keeps the loader in wine's library folder, off PATH
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: nothing here needs them, and wineboot would ask for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
at_exit '"$wineserver" -k </dev/null >/dev/null 2>&1'

need_packages g++-mingw-w64-x86-64-posix wine64 googletest cmake make unzip

# The readme that the zip carries shows what the samples print.
contains_block cmake/windows-readme.txt "$samples_expected" ||
    fail "cmake/windows-readme.txt does not show examples/expected-output.txt as an indented block"

step "windows: configure" cmake --preset windows
step "windows: build" cmake --build --preset windows -j"$jobs"

# A static build needs only what every Windows has.
imports=$(x86_64-w64-mingw32-objdump -p build-win/icomatch.exe | sed -n 's/^\tDLL Name: //p' |
    sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "icomatch.exe imports: $imports"
echo "icomatch.exe imports: $imports"

# The server runs for the whole gate, with every descriptor on the null
# device, so that no pipeline below waits on it. Dot files are shown, as on
# Windows, where only the hidden attribute hides a file.
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
step "windows: wine prefix" "$wine" wineboot -i </dev/null >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null >/dev/null 2>&1

# The suite ends well within ten minutes under wine: longer is a hang that
# nothing inside it caught.
step "windows: tests under wine" timeout -s KILL 600 "$wine" build-win/tests/icomatch_tests.exe \
    --gtest_brief=1 </dev/null

# run_exe EXE DIR EXPECTED EXPECTED_STATUS [ULIMIT_V [EXPECTED_ERR]]: the
# exact bytes of the file EXPECTED on standard output, those of EXPECTED_ERR
# (or nothing) on standard error, and the status, within run_limit seconds (a
# hang is killed: status 137).
run_exe() {
    local exe=$1 dir=$2 expected=$3 expected_status=$4 limit=${5:-unlimited}
    local expected_err=${6:-/dev/null}
    local status=0
    (cd "$dir" && ulimit -v "$limit" && exec timeout -s KILL "$run_limit" "$wine" "$exe") \
        </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
    if ! cmp -s "$scratch/out" "$expected" ||
        ! cmp -s "$scratch/err" "$expected_err" || [ "$status" != "$expected_status" ]; then
        echo "in $dir: status $status, standard output:"
        od -c "$scratch/out" | head -20
        echo "standard error:"
        head -c 2000 "$scratch/err"
        exit 1
    fi
    echo "ok: $dir, status $status"
}

# The tool alone, as the README builds it, then from its zip.
step "windows: tool-only configure" cmake -S . -B build-win-tool --toolchain cmake/mingw-w64.cmake \
    -DBUILD_TESTING=OFF -DICOMATCH_WERROR=ON
step "windows: tool-only build" cmake --build build-win-tool -j"$jobs"
step "windows: zip" bash -c 'cd build-win-tool && cpack -G ZIP'
step "windows: zip contents" unzip -o -q build-win-tool/icomatch-*-windows-x86_64.zip -d "$scratch/zip"
for file in icomatch.exe LICENSE.txt README.txt; do
    test -f "$scratch"/zip/icomatch-*/"$file" || fail "missing from the zip: $file"
done
# The texts are read in Notepad and the like: every line ends in CR LF.
for file in LICENSE.txt README.txt; do
    if awk '!/\r$/ { found = 1 } END { exit !found }' "$scratch"/zip/icomatch-*/"$file"; then
        fail "a line of $file in the zip does not end in CR LF"
    fi
done
# What the samples print, each line ended by CR LF as on Windows.
sed 's/$/\r/' "$samples_expected" >"$scratch/samples.expected"
run_exe "$PWD/build-win-tool/icomatch.exe" examples "$scratch/samples.expected" 0
run_exe "$(echo "$scratch"/zip/icomatch-*/icomatch.exe)" examples "$scratch/samples.expected" 0

# Names that differ only in case: wine's own file calls fold case, so they are
# made on the Linux side, where they stay apart; each is opened as itself.
mkdir "$scratch/twins"
printf 'icon' >"$scratch/twins/A.ICO"
printf 'icon' >"$scratch/twins/a.ico"
printf 'other' >"$scratch/twins/B.ICO"
printf '%s\r\n' "Loading 3 icons; please wait..." "Comparing icons..." "A.ICO matches a.ico" \
    >"$scratch/twins.expected"
run_exe "$PWD/build-win/icomatch.exe" "$scratch/twins" "$scratch/twins.expected" 0

# Wine itself runs in about 1.5 GB of address space; a 4 GiB file cannot be
# held in 3 GB.
mkdir "$scratch/large"
printf 'x' >"$scratch/large/a.ico"
truncate -s 4G "$scratch/large/big.ico"
printf '%s\r\n' "Loading 2 icons; please wait..." "Cannot allocate space" >"$scratch/large.expected"
printf '%s\r\n' "icomatch: cannot load big.ico: no memory for its 4294967296 bytes" \
    >"$scratch/large.expected_err"
run_exe "$PWD/build-win/icomatch.exe" "$scratch/large" "$scratch/large.expected" 98 3000000 \
    "$scratch/large.expected_err"

printf '\n---- windows: all passed\n'
