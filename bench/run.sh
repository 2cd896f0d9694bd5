#!/usr/bin/env bash
# Times whole runs on N synthetic icons against the cost of reading them and
# against general duplicate finders: bench/run.sh N [ROUNDS]
#
# Two directories of N icons: all of one length, and mixed lengths; about one
# in twenty is a copy. In each round every tool runs once on each directory, in
# turn, so that a slow moment of the machine hits them alike; the medians over
# the rounds are reported. Files are in the page cache (a warm-up round runs
# first), so these figures are about the work each tool does, not the disk.
set -euo pipefail
count=${1:?usage: bench/run.sh N [ROUNDS]}
rounds=${2:-15}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench

missing=()
for tool in jdupes fdupes; do command -v "$tool" >/dev/null || missing+=("$tool"); done
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}"
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DICOMATCH_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/one" "$work/mixed"
"$build/bench/make_icons" "$work/one" "$count"
"$build/bench/make_icons" "$work/mixed" "$count" mixed

tools=(icomatch floor jdupes fdupes)
run_tool() {
    case $1 in
    icomatch) "$build/icomatch" ;;
    floor) "$build/bench/read_floor" ;;
    jdupes) jdupes -q . ;;
    fdupes) fdupes -q . ;;
    esac
}

# times[shape.tool] holds one elapsed time in microseconds per round.
declare -A times
for shape in one mixed; do
    cd "$work/$shape"
    for tool in "${tools[@]}"; do run_tool "$tool" >/dev/null || true; done
done
for ((round = 0; round < rounds; round++)); do
    for shape in one mixed; do
        cd "$work/$shape"
        for tool in "${tools[@]}"; do
            start=${EPOCHREALTIME/./}
            run_tool "$tool" >/dev/null || true
            end=${EPOCHREALTIME/./}
            times[$shape.$tool]+="$((end - start)) "
        done
    done
done

median_ms() {
    tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.2f", m / 1000 }'
}

echo "icomatch benchmark: $count icons per directory, $rounds interleaved rounds, $(nproc) cores"
for shape in one mixed; do
    declare -A median=()
    for tool in "${tools[@]}"; do median[$tool]=$(median_ms "${times[$shape.$tool]}"); done
    label="one length (766 bytes)"
    [ "$shape" = mixed ] && label="mixed lengths (7 sizes)"
    cd "$work/$shape"
    bytes=$(find . -maxdepth 1 -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    peak_kib=$(/usr/bin/time -f %M "$build/icomatch" 2>&1 >/dev/null)
    allowed_kib=$(((bytes + 64 * count) / 1024 + 4096))
    printf '\n%s\n' "$label"
    for tool in "${tools[@]}"; do printf '  %-9s %9s ms\n' "$tool" "${median[$tool]}"; done
    awk -v i="${median[icomatch]}" -v f="${median[floor]}" -v j="${median[jdupes]}" \
        'BEGIN { printf "  icomatch/floor  %.2f\n  icomatch/jdupes %.2f\n", i / f, i / j }'
    printf '  peak memory of icomatch %d KiB; files %d KiB; allowed %d KiB\n' \
        "$peak_kib" $((bytes / 1024)) "$allowed_kib"
done
