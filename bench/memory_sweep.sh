#!/usr/bin/env bash
# Times icomatch under address-space limits (ulimit -v), from the lowest limit
# at which it completes to some MiB above it, against its time without a
# limit, in the directory given:
#
#     bench/memory_sweep.sh [-b ICOMATCH] [-m MIB] [-s KIB] [-r RUNS] DIR
#
# The lowest limit is found by bisection to 16 KiB: the least at which the run
# ends with status 0 and prints what the unlimited run prints. Then every
# limit from it to MIB (default 4) MiB above it, a step of KIB (default 256)
# KiB, is run RUNS (default 3) times; each limit's time is the median of its
# runs, and its ratio is that time over the unlimited run's median (of 2 *
# RUNS + 1 runs). A limit whose output differs, or whose run fails, is an
# error. The files should be in the page cache: a first run brings them in.
# Example, on the bench's pastrun shape:
#
#     build-bench/bench/make_icons /tmp/pastrun 65544 pastrun
#     bench/memory_sweep.sh -b build-bench/icomatch /tmp/pastrun
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
binary=$root/build-bench/icomatch
mib=4
step=256
runs=3
while getopts b:m:s:r: option; do
    case $option in
    b) binary=$(realpath "$OPTARG") ;;
    m) mib=$OPTARG ;;
    s) step=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) echo "usage: bench/memory_sweep.sh [-b ICOMATCH] [-m MIB] [-s KIB] [-r RUNS] DIR" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: bench/memory_sweep.sh [-b ICOMATCH] [-m MIB] [-s KIB] [-r RUNS] DIR" >&2; exit 2; }
cd "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$binary" >"$work/expected"

# run LIMIT: one run under the limit (KiB, or "unlimited"); prints its time in
# microseconds, or "failed" when it ended with another status or other lines.
run() {
    local start end status=0
    start=$(date +%s%N)
    (ulimit -v "$1" && exec "$binary") >"$work/out" 2>/dev/null || status=$?
    end=$(date +%s%N)
    if [ "$status" -ne 0 ] || ! cmp -s "$work/out" "$work/expected"; then
        echo failed
        return
    fi
    echo $(((end - start) / 1000))
}

# median LIMIT COUNT: the median of COUNT runs' times, or "failed".
median() {
    local i times=()
    for ((i = 0; i < $2; i++)); do
        times+=("$(run "$1")")
        [ "${times[i]}" != failed ] || { echo failed; return; }
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

unlimited=$(median unlimited $((2 * runs + 1)))
# Bisection: low fails, high completes.
low=1024
high=$((1024 * 1024))
[ "$(run $high)" != failed ] || { echo "does not complete under $high KiB" >&2; exit 1; }
while [ $((high - low)) -gt 16 ]; do
    middle=$(((low + high) / 2))
    if [ "$(run $middle)" = failed ]; then low=$middle; else high=$middle; fi
done
lowest=$high
echo "binary: $binary"
echo "unlimited: $((unlimited / 1000)) ms (median of $((2 * runs + 1)))"
echo "lowest limit that completes: $lowest KiB"
printf '%12s %10s %12s\n' "limit KiB" "time ms" "x unlimited"
worst=0
for ((limit = lowest; limit <= lowest + 1024 * mib; limit += step)); do
    time=$(median $limit "$runs")
    if [ "$time" = failed ]; then
        printf '%12d %10s\n' "$limit" failed
        worst=failed
        continue
    fi
    ratio=$(awk -v t="$time" -v u="$unlimited" 'BEGIN { printf "%.2f", t / u }')
    printf '%12d %10d %12s\n' "$limit" $((time / 1000)) "$ratio"
    [ "$worst" = failed ] || worst=$(awk -v r="$ratio" -v w="$worst" 'BEGIN { print (r > w ? r : w) }')
done
if [ "$worst" = failed ]; then echo "worst: failed"; else echo "worst: ${worst}x unlimited"; fi
