#!/usr/bin/env bash
# Times whole runs on synthetic icons against the cost of reading them and
# against general duplicate finders, at one or more directory sizes:
#
#     bench/run.sh [-r ROUNDS] [-o DIR] [-c OTHER_ICOMATCH] N...
#
# For each N, two directories of N icons: all of one length (766 bytes), and
# mixed over seven common icon lengths; all share their first 126 bytes and
# about one in twenty is a copy. In each round every tool runs once on each
# directory, in a fresh random order, so that a slow moment of the machine
# hits them alike; times are the medians over the rounds, ratios the medians
# of each round's own ratio. The files are in the page cache (a warm-up round
# runs first), so the figures are about the work each tool does, not the
# disk. "floor" only reads every file; "keep" also keeps every file's bytes
# in fresh memory, as icomatch must; "relist" also lists the directory twice,
# to count and then to load, as icomatch does: the floor for its design. With
# -c, another icomatch binary (an earlier build, say) is timed in the same
# rounds, as "other". Writes DIR/times.csv, DIR/rounds.csv (every timed run)
# and DIR/times.svg (default DIR: bench/results).
set -euo pipefail
rounds=15
root=$(cd "$(dirname "$0")/.." && pwd)
out_dir=$root/bench/results
other=
while getopts r:o:c: option; do
    case $option in
    r) rounds=$OPTARG ;;
    o) out_dir=$OPTARG ;;
    c) other=$(realpath "$OPTARG") ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: bench/run.sh [-r ROUNDS] [-o DIR] [-c OTHER_ICOMATCH] N..." >&2; exit 2; }
sizes=("$@")
build=$root/build-bench

missing=()
for tool in jdupes fdupes gnuplot; do command -v "$tool" >/dev/null || missing+=("$tool"); done
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
    packages=${missing[*]}
    echo "bench/run.sh needs: $packages" >&2
    echo "on Debian: apt-get install ${packages/gnuplot/gnuplot-nox}" >&2
    exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DICOMATCH_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools=(icomatch floor keep relist jdupes fdupes)
[ -z "$other" ] || tools+=(other)
shapes=(one mixed)

run_tool() {
    case $1 in
    icomatch) "$build/icomatch" ;;
    floor) "$build/bench/read_floor" ;;
    keep) "$build/bench/read_floor" --keep ;;
    relist) "$build/bench/read_floor" --keep --relist ;;
    jdupes) jdupes -q . ;;
    fdupes) fdupes -q . ;;
    other) "$other" ;;
    esac
}

# A run that fails is an error, never a time.
timed_run() {
    local status=0
    run_tool "$1" >/dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        echo "$1 failed with status $status in $PWD" >&2
        exit 1
    fi
}

# order: the tools in a random order drawn from seed, the same on every run
# of the script. A rotation of one fixed order would have each tool always
# run right after the same neighbour (icomatch after fdupes), and whatever
# that neighbour leaves behind in the caches and the free memory would count
# against that one tool alone.
shuffle_tools() {
    order=("${tools[@]}")
    RANDOM=$1
    local i j swap
    for ((i = ${#order[@]} - 1; i > 0; i--)); do
        j=$((RANDOM % (i + 1)))
        swap=${order[i]}
        order[i]=${order[j]}
        order[j]=$swap
    done
}

# The median of numbers, one per line.
median() {
    grep . | sort -g |
        awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

median_ms() {
    printf '%.1f' "$(tr ' ' '\n' <<<"$1" | median | awk '{ print $1 / 1000 }')"
}

# The median over the rounds of one tool's time divided by another's in the
# same round. Both ran within a second or two of each other, so a slow spell
# of the machine that lasts a round moves both and leaves their ratio; the
# ratio of the two medians would mix times from different moments.
median_ratio() {
    printf '%.2f' "$(paste -d ' ' <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) |
        awk '{ print $1 / $2 }' | median)"
}

mkdir -p "$out_dir"
csv=$out_dir/times.csv
# The other binary's time, when there is one, comes last, after the columns
# the plot reads.
other_column=
[ -z "$other" ] || other_column=",other_ms,icomatch_per_other"
rounds_csv=$out_dir/rounds.csv
echo "icons,shape,round,tool,microseconds" >"$rounds_csv"
echo "icons,shape,icomatch_ms,floor_ms,keep_ms,relist_ms,jdupes_ms,fdupes_ms,icomatch_per_floor,keep_per_floor,relist_per_floor,jdupes_per_floor,fdupes_per_floor,icomatch_per_relist,icomatch_per_jdupes,peak_kib,allowed_kib$other_column" >"$csv"
echo "icomatch benchmark: $rounds interleaved rounds, $(nproc) cores, $(date -u +%F)"
printf '\n%7s %-6s %10s %10s %10s %10s %10s %10s %7s %7s %7s %10s %10s %s\n' icons shape icomatch floor \
    keep relist jdupes fdupes /floor /relist /jdupes 'peak KiB' 'allowed' "${other:+     other  /other}"
for count in "${sizes[@]}"; do
    for shape in "${shapes[@]}"; do
        mkdir -p "$work/$count/$shape"
        if [ "$shape" = mixed ]; then
            "$build/bench/make_icons" "$work/$count/$shape" "$count" mixed
        else
            "$build/bench/make_icons" "$work/$count/$shape" "$count"
        fi
    done

    # times[shape.tool] holds one elapsed time in microseconds per round.
    declare -A times=()
    for shape in "${shapes[@]}"; do
        cd "$work/$count/$shape"
        for tool in "${tools[@]}"; do timed_run "$tool"; done
    done
    for ((round = 0; round < rounds; round++)); do
        for shape_index in "${!shapes[@]}"; do
            shape=${shapes[shape_index]}
            cd "$work/$count/$shape"
            shuffle_tools $((2 * round + shape_index + 1))
            for tool in "${order[@]}"; do
                start=${EPOCHREALTIME/./}
                timed_run "$tool"
                end=${EPOCHREALTIME/./}
                times[$shape.$tool]+="$((end - start)) "
                echo "$count,$shape,$round,$tool,$((end - start))" >>"$rounds_csv"
            done
        done
    done

    for shape in "${shapes[@]}"; do
        cd "$work/$count/$shape"
        declare -A median=()
        for tool in "${tools[@]}"; do median[$tool]=$(median_ms "${times[$shape.$tool]}"); done
        bytes=$(find . -maxdepth 1 -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
        peak_kib=$(/usr/bin/time -f %M "$build/icomatch" 2>&1 >/dev/null)
        allowed_kib=$(((bytes + 128 * count) / 1024 + 8192))
        declare -A ratio=()
        for tool in "${tools[@]}"; do
            ratio[$tool]=$(median_ratio "${times[$shape.$tool]}" "${times[$shape.floor]}")
        done
        per_relist=$(median_ratio "${times[$shape.icomatch]}" "${times[$shape.relist]}")
        per_jdupes=$(median_ratio "${times[$shape.icomatch]}" "${times[$shape.jdupes]}")
        per_other=
        [ -z "$other" ] || per_other=$(median_ratio "${times[$shape.icomatch]}" "${times[$shape.other]}")
        printf '%7d %-6s %10s %10s %10s %10s %10s %10s %7s %7s %7s %10d %10d %10s %7s\n' "$count" \
            "$shape" "${median[icomatch]}" "${median[floor]}" "${median[keep]}" \
            "${median[relist]}" "${median[jdupes]}" "${median[fdupes]}" "${ratio[icomatch]}" \
            "$per_relist" "$per_jdupes" "$peak_kib" "$allowed_kib" "${median[other]:-}" "$per_other"
        echo "$count,$shape,${median[icomatch]},${median[floor]},${median[keep]},${median[relist]},${median[jdupes]},${median[fdupes]},${ratio[icomatch]},${ratio[keep]},${ratio[relist]},${ratio[jdupes]},${ratio[fdupes]},$per_relist,$per_jdupes,$peak_kib,$allowed_kib${other:+,${median[other]:-},$per_other}" >>"$csv"
    done
    rm -rf "${work:?}/$count"
done

# Time against the number of icons, one panel per shape; below, each tool's
# time as a multiple of the floor's (the median of the rounds' ratios).
gnuplot <<PLOT
set terminal svg size 900,760 font "sans,12" background "white"
set output "$out_dir/times.svg"
set datafile separator ","
# One colour per tool, the same in every panel; icomatch stands out.
set linetype 1 lc rgb "#d62728" lw 2
set linetype 2 lc rgb "#2ca02c"
set linetype 3 lc rgb "#17becf"
set linetype 4 lc rgb "#1f77b4"
set linetype 5 lc rgb "#ff7f0e"
set linetype 6 lc rgb "#7f7f7f"
set multiplot layout 2,2 title "Whole runs, median of $rounds interleaved rounds (files in the page cache)"
set logscale x
set xlabel "icons in the directory"
set key top left
set grid
# The rows alternate: one length, then mixed lengths, for each size.
do for [shape=0:1] {
    set title (shape == 0 ? "all 766 bytes" : "seven icon lengths")
    set logscale y
    set ylabel "milliseconds"
    plot for [column=3:8] "$csv" every 2::shape using 1:column with linespoints lc column - 2 \
        title columnhead(column)[1:strstrt(columnhead(column), "_ms") - 1]
}
do for [shape=0:1] {
    set title (shape == 0 ? "all 766 bytes, against the floor" : "seven icon lengths, against the floor")
    unset logscale y
    set yrange [0:*]
    set ylabel "times the floor"
    plot for [column in "9 10 11 12 13"] "$csv" every 2::shape \
        using 1:int(column) with linespoints lc (column == "9" ? 1 : int(column) - 7) \
        title columnhead(int(column))[1:strstrt(columnhead(int(column)), "_per") - 1]
}
unset multiplot
PLOT
echo
echo "wrote $csv and $out_dir/times.svg"
