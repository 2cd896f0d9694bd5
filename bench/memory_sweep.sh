#!/usr/bin/env bash
# Times icomatch under address-space limits (ulimit -v), from the lowest limit
# at which it completes to some MiB above it, against its time without a
# limit, in the directory given or on a shape of bench/make_icons:
#
#     bench/memory_sweep.sh [-b ICOMATCH] [-c OTHER] [-m MIB] [-s KIB] [-r RUNS] DIR|SHAPE
#
# The lowest limit is found by bisection to 16 KiB: the least at which the run
# ends with status 0 and prints what the unlimited run prints. Then every
# limit from it to MIB (default 4) MiB above it, a step of KIB (default 256)
# KiB, is run RUNS (default 3) times, each run right after one without a
# limit; each limit's time is the median of its runs, and its ratio the
# median of each run's ratio to the unlimited run beside it, so that a
# machine whose load drifts during the sweep moves both alike. A limit whose
# output differs, or whose run fails, is an error. The files should be in the
# page cache: a first run brings them in.
#
# SHAPE, a name that `make_icons --list` prints (pastrun, fullrun...), is made
# at its bench count in a temporary directory by build-bench/bench/make_icons.
# -c OTHER sweeps a second build in the same run, each from its own lowest
# limit, the two taking turns at every run, so that a slow moment of the
# machine hits them alike. Example, on the bench's pastrun shape:
#
#     bench/memory_sweep.sh -b build-bench/icomatch -c OLD/icomatch pastrun
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
binary=$root/build-bench/icomatch
other=
mib=4
step=256
runs=3
usage="usage: bench/memory_sweep.sh [-b ICOMATCH] [-c OTHER] [-m MIB] [-s KIB] [-r RUNS] DIR|SHAPE"
while getopts b:c:m:s:r: option; do
    case $option in
    b) binary=$(realpath "$OPTARG") ;;
    c) other=$(realpath "$OPTARG") ;;
    m) mib=$OPTARG ;;
    s) step=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -d "$1" ]; then
    cd "$1"
else
    make_icons=$root/build-bench/bench/make_icons
    count=$("$make_icons" --list | awk -v s="$1" '$1 == s { print $2 }')
    [ -n "$count" ] && [ "$count" -gt 0 ] || { echo "no directory, nor a bench shape: $1" >&2; exit 2; }
    mkdir "$work/icons"
    "$make_icons" "$work/icons" "$count" "$1"
    cd "$work/icons"
fi
binaries=("$binary")
[ -z "$other" ] || binaries+=("$other")

"$binary" >"$work/expected"
[ -z "$other" ] || "$other" | cmp -s - "$work/expected" || { echo "the two builds print different lines" >&2; exit 1; }

# run BINARY LIMIT: one run under the limit (KiB, or "unlimited"); prints its
# time in microseconds, or "failed" when it ended with another status or
# other lines.
run() {
    local start end status=0
    start=$(date +%s%N)
    (ulimit -v "$2" && exec "$1") >"$work/out" 2>/dev/null || status=$?
    end=$(date +%s%N)
    if [ "$status" -ne 0 ] || ! cmp -s "$work/out" "$work/expected"; then
        echo failed
        return
    fi
    echo $(((end - start) / 1000))
}

# median VALUES...: the median of the values, or "failed" if one is.
median() {
    case " $* " in
    *" failed "*) echo failed ;;
    *) printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }' ;;
    esac
}

# medians COUNT LIMIT...: for each build, with LIMIT its own, the median of
# COUNT runs' times, or "failed"; the builds take turns at every run.
medians() {
    local count=$1 i b
    shift
    local -a limits=("$@") all=()
    for ((i = 0; i < count; i++)); do
        for b in "${!binaries[@]}"; do all[b]+="$(run "${binaries[b]}" "${limits[b]}") "; done
    done
    for b in "${!binaries[@]}"; do
        # shellcheck disable=SC2086
        median ${all[b]}
    done
}

# step COUNT LIMIT...: for each build, with LIMIT its own, "TIME RATIO": the
# median of COUNT runs' times, and of each run's ratio to an unlimited run
# of the same build right before it; or "failed".
step() {
    local count=$1 i b limited free
    shift
    local -a limits=("$@") times=() ratios=()
    for ((i = 0; i < count; i++)); do
        for b in "${!binaries[@]}"; do
            free=$(run "${binaries[b]}" unlimited)
            limited=$(run "${binaries[b]}" "${limits[b]}")
            times[b]+="$limited "
            if [ "$limited" = failed ] || [ "$free" = failed ]; then
                ratios[b]+="failed "
            else
                ratios[b]+="$(awk -v t="$limited" -v u="$free" 'BEGIN { printf "%.4f", t / u }') "
            fi
        done
    done
    for b in "${!binaries[@]}"; do
        # shellcheck disable=SC2086
        echo "$(median ${times[b]}) $(median ${ratios[b]})"
    done
}

# lowest BINARY: the least limit (KiB) at which it completes, to 16 KiB.
lowest() {
    local low=1024 high=$((1024 * 1024)) middle
    [ "$(run "$1" $high)" != failed ] || { echo "does not complete under $high KiB" >&2; exit 1; }
    while [ $((high - low)) -gt 16 ]; do
        middle=$(((low + high) / 2))
        if [ "$(run "$1" $middle)" = failed ]; then low=$middle; else high=$middle; fi
    done
    echo $high
}

mapfile -t unlimited < <(medians $((2 * runs + 1)) unlimited unlimited)
declare -a lows worst
for b in "${!binaries[@]}"; do
    lows[b]=$(lowest "${binaries[b]}")
    worst[b]=0
    echo "binary $((b + 1)): ${binaries[b]}"
    echo "  unlimited: $((unlimited[b] / 1000)) ms (median of $((2 * runs + 1)))"
    echo "  lowest limit that completes: ${lows[b]} KiB"
done
header=$(printf '%10s' "above KiB")
for b in "${!binaries[@]}"; do
    header+=$(printf ' %12s %9s %7s' "$((b + 1)): KiB" "ms" "x")
done
echo "$header"
for ((above = 0; above <= 1024 * mib; above += step)); do
    limits=()
    for b in "${!binaries[@]}"; do limits+=($((lows[b] + above))); done
    mapfile -t results < <(step "$runs" "${limits[@]}")
    line=$(printf '%10d' "$above")
    for b in "${!binaries[@]}"; do
        read -r time ratio <<<"${results[b]}"
        if [ "$time" = failed ] || [ "$ratio" = failed ]; then
            line+=$(printf ' %12d %9s %7s' "${limits[b]}" failed -)
            worst[b]=failed
            continue
        fi
        ratio=$(awk -v r="$ratio" 'BEGIN { printf "%.2f", r }')
        line+=$(printf ' %12d %9d %7s' "${limits[b]}" $((time / 1000)) "$ratio")
        [ "${worst[b]}" = failed ] ||
            worst[b]=$(awk -v r="$ratio" -v w="${worst[b]}" 'BEGIN { print (r > w ? r : w) }')
    done
    echo "$line"
done
for b in "${!binaries[@]}"; do
    if [ "${worst[b]}" = failed ]; then
        echo "binary $((b + 1)) worst: failed"
    else
        echo "binary $((b + 1)) worst: ${worst[b]}x unlimited"
    fi
done
