#!/usr/bin/env bash
# CI gate for Windows: cross-builds icomatch.exe and its tests with MinGW-w64,
# warnings as errors, and runs them under wine: the portable unit tests and
# the end-to-end table through CreateProcessW (tests/end_to_end_win32_test.cpp),
# then what a shell must set up from outside: a console (wine in a tmux
# pane), the tool built by the README's command and packed as a zip, names
# that differ only in case, and a memory limit. The tool-only build is configured by hand here, as the README gives
# it, not by a preset. The `windows` gate of .ci/run; runs alone as well (as
# root, from any folder).
source "$(dirname "$0")/lib.sh"

wine=/usr/lib/wine/wine64 # Debian keeps the loader in wine's library folder, off PATH
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: nothing here needs them, and wineboot would ask for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
at_exit '"$wineserver" -k </dev/null >/dev/null 2>&1'

need_packages g++-mingw-w64-x86-64-posix wine64 googletest cmake make unzip tmux locales

# The readme that the zip carries shows what the samples print.
contains_block cmake/windows-readme.txt "$samples_expected" ||
    fail "cmake/windows-readme.txt does not show examples/expected-output.txt as an indented block"

stage "windows: configure" cmake --preset windows
stage "windows: build" cmake --build --preset windows -j"$jobs"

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
stage "windows: wine prefix" "$wine" wineboot -i </dev/null >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null >/dev/null 2>&1

# The suite ends well within ten minutes under wine: longer is a hang that
# nothing inside it caught.
stage "windows: tests under wine" timeout -s KILL 600 "$wine" build-win/tests/icomatch_tests.exe \
    --gtest_brief=1 </dev/null

# A console: wine gives one to a program started in a pseudo-terminal, here
# a tmux pane, and the pane shows what the console was given. Names and
# reasons beyond ASCII must reach it as they are whatever its code page (437
# has no Japanese at all; 65001 is UTF-8), and names come escaped as on a
# terminal. The system's words come in Japanese: wine speaks the language
# of the locale it runs in, made here by localedef from the sources of
# Debian's locales package, so that no system setting changes. A control
# character makes a name that wine lists but cannot open, whose reason is
# the system's; DEL and a C1 control, which a Windows name may hold, are
# shown escaped in match lines.
tmux=(tmux -S "$scratch/tmux" -f /dev/null)
at_exit '"${tmux[@]}" kill-server </dev/null >/dev/null 2>&1'
mkdir "$scratch/locales"
stage "windows: a Japanese locale" localedef -i ja_JP -f UTF-8 "$scratch/locales/ja_JP.UTF-8"
mkdir "$scratch/console-names" "$scratch/console-reason"
for name in "Été.ICO" "$(printf 'a\177\302\2332J')日.ico" "Ж copy.ico"; do
    printf icon >"$scratch/console-names/$name"
done
printf other >"$scratch/console-names/b.ico"
printf '%s\n' "Loading 4 icons; please wait..." "Comparing icons..." \
    'a\x7f\xc2\x9b2J日.ico matches Été.ICO' 'a\x7f\xc2\x9b2J日.ico matches Ж copy.ico' \
    "Été.ICO matches Ж copy.ico" "status 0" >"$scratch/console-names.expected"
printf icon >"$scratch/console-reason/A.ICO"
printf icon >"$scratch/console-reason/$(printf 'x\033[2J')日.ico"
printf '%s\n' "Loading 2 icons; please wait..." 'Cannot open x\e[2J日.ico' \
    'icomatch: cannot open x\e[2J日.ico: 名前は正しくありません。' "status 99" \
    >"$scratch/console-reason.expected"

# on_console CASE CODE_PAGE: icomatch.exe run in $scratch/CASE on a console
# whose code page is CODE_PAGE; the pane then shows exactly the lines of
# $scratch/CASE.expected, the last giving the status (blank lines at the end
# aside), within run_limit seconds.
on_console() {
    local case=$1 code_page=$2 exe session=$1-$2
    exe="Z:$(echo "$PWD/build-win/icomatch.exe" | tr / '\\')"
    "${tmux[@]}" new-session -d -x 250 -y 40 -s "$session" \
        "cd '$scratch/$case' && LANG=ja_JP.UTF-8 LOCPATH='$scratch/locales' '$wine' cmd /c \
        'chcp $code_page >nul & $exe'; echo status \$?; sleep 600"
    # The pane is read until it shows the status, which comes last: all the
    # run wrote is on it by then.
    local tries=0
    until "${tmux[@]}" capture-pane -p -J -t "$session" | grep -q '^status [0-9]*$'; do
        [ $((tries += 1)) -le $((run_limit * 10)) ] || break
        sleep 0.1
    done
    "${tmux[@]}" capture-pane -p -J -t "$session" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' \
        >"$scratch/pane"
    "${tmux[@]}" kill-session -t "$session"
    if ! cmp -s "$scratch/pane" "$scratch/$case.expected"; then
        echo "$case on code page $code_page: the console shows, against the expected:"
        diff "$scratch/$case.expected" "$scratch/pane" || true
        return 1
    fi
    echo "ok: $case on code page $code_page"
}
for code_page in 437 65001; do
    stage "windows: names on a console, code page $code_page" on_console console-names "$code_page"
    stage "windows: a reason on a console, code page $code_page" on_console console-reason \
        "$code_page"
done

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
stage "windows: tool-only configure" cmake -S . -B build-win-tool --toolchain cmake/mingw-w64.cmake \
    -DBUILD_TESTING=OFF -DICOMATCH_WERROR=ON
stage "windows: tool-only build" cmake --build build-win-tool -j"$jobs"
stage "windows: zip" bash -c 'cd build-win-tool && cpack -G ZIP'
stage "windows: zip contents" unzip -o -q build-win-tool/icomatch-*-windows-x86_64.zip -d "$scratch/zip"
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
