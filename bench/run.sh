#!/usr/bin/env bash
# Times whole runs of icomatch on synthetic icons, in interleaved rounds,
# against the floors (minimal programs that do only what any such tool must)
# and other duplicate finders:
#
#     bench/run.sh [OPTIONS] N...            N icons of each shape, warm (cold with -C)
#     bench/run.sh [OPTIONS] -s SHAPES       the cliff shapes, warm
#     bench/run.sh [OPTIONS] -S [N...]       N icons on a share (default 2000)
#
#     -r ROUNDS      rounds (default 15; 3 with -S)
#     -c BINARY      another icomatch timed in the same rounds, as "other"
#     -l LABEL       its name in tables and plots, e.g. "release 1.1"
#     -u             write bench/results (the committed figures) and rewrite
#                    the documents' tables from them; else -o DIR, default
#                    build-bench/results
#     -C             cold: each run's files dropped from the page cache first
#     -k CACHE       where the 2.45 GB distinct shape is kept between runs
#     -D DELAYS      -S: milliseconds each way, comma-separated (default 0,1)
#     -W WINDOWS     -S: also uring (the io_uring floor) with so many files in flight
#     -V VARIANTS    -C or -S: also this build as each variant says, comma-separated,
#                    each of "plain" (io_uring disabled for its runs, so that it
#                    loads with the plain calls; needs root) and "nofileN" (under
#                    `ulimit -n N`) joined by "+": timed as icomatch@VARIANT
#
# Each mode writes its rounds, its summary (bench/report.py, the one report
# path) and a plot. What each mode, shape, floor and column is, and the
# command behind each committed table: bench/README.md.
set -euo pipefail
rounds=15
root=$(cd "$(dirname "$0")/.." && pwd)
out_dir=$root/build-bench/results
update=
other=
label=other
cliff_list=
cache=${ICOMATCH_BENCH_CACHE:-/var/tmp/icomatch-bench}
cold=
share=
share_delays=0,1
share_windows=
variants=
rounds_given=
usage="usage: bench/run.sh [-r ROUNDS] [-o DIR | -u] [-c BINARY [-l LABEL]] [-k CACHE] [-C [-V VARIANTS]] [-s SHAPES] [N...]
       bench/run.sh -S [-D DELAYS] [-W WINDOWS] [-V VARIANTS] [-r ROUNDS] [-o DIR | -u] [-c BINARY [-l LABEL]] [N...]"
while getopts r:o:uc:l:s:k:CSD:W:V: option; do
    case $option in
    r) rounds=$OPTARG rounds_given=yes ;;
    S) share=yes ;;
    D) share_delays=$OPTARG ;;
    W) share_windows=$OPTARG ;;
    V) variants=$OPTARG ;;
    o) out_dir=$OPTARG ;;
    u) out_dir=$root/bench/results update=yes ;;
    c) other=$(realpath "$OPTARG") ;;
    l) label=$OPTARG ;;
    s) cliff_list=$OPTARG ;;
    k) cache=$OPTARG ;;
    C) cold=yes ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || [ -n "$cliff_list" ] || [ -n "$share" ] || { echo "$usage" >&2; exit 2; }
if [ -n "$share" ]; then
    if [ -n "$cold" ] || [ -n "$cliff_list" ]; then echo "bench/run.sh: -S goes with neither -C nor -s" >&2; exit 2; fi
    [ ${#sizes[@]} -gt 0 ] || sizes=(2000)
    # One run of a tool that makes its round trips one after another takes
    # some 20 s at 1 ms each way.
    [ -n "$rounds_given" ] || rounds=3
fi
build=$root/build-bench

missing=()
for tool in jdupes fdupes gnuplot python3; do command -v "$tool" >/dev/null || missing+=("$tool"); done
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

# cliff_spec[shape]: "COUNT KIND", the count and make_icons shape of each
# cliff shape, from make_icons's own list; all_cliffs: their names in its
# order. pipe times the output shape's directory, written into a pipe.
declare -A cliff_spec=()
all_cliffs=()
while read -r name count _; do
    [ "$count" -gt 0 ] || continue
    cliff_spec[$name]="$count $name"
    all_cliffs+=("$name")
    if [ "$name" = output ]; then
        cliff_spec[pipe]="$count output"
        all_cliffs+=(pipe)
    fi
done < <("$build/bench/make_icons" --list)
[ "$cliff_list" != cliffs ] || cliff_list=$(IFS=,; echo "${all_cliffs[*]}")
# cliffs[i] names a cliff shape, cliff_rounds[i] its rounds.
cliffs=()
cliff_rounds=()
IFS=, read -ra requested <<<"$cliff_list"
for item in "${requested[@]}"; do
    if [ -z "${cliff_spec[${item%%:*}]:-}" ]; then
        echo "bench/run.sh: unknown shape ${item%%:*} ($(IFS=,; echo "${all_cliffs[*]}"), or cliffs)" >&2
        exit 2
    fi
    cliffs+=("${item%%:*}")
    if [ "$item" != "${item#*:}" ]; then cliff_rounds+=("${item#*:}"); else cliff_rounds+=("$rounds"); fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shapes=(one mixed)

# command: how to run one tool, in the directory it is to search.
tool_command() {
    case $1 in
    icomatch) command=("$build/icomatch") ;;
    readonce) command=("$build/bench/read_floor") ;;
    keep) command=("$build/bench/read_floor" --keep) ;;
    relist) command=("$build/bench/read_floor" --keep --relist) ;;
    # 32: enough open ahead to keep a disk's queue full, few enough to stay
    # far below the open-file limit.
    ahead) command=("$build/bench/read_floor" --keep --relist --ahead 32) ;;
    uring) command=("$build/bench/uring_floor") ;;
    uring@*) command=("$build/bench/uring_floor" --window "${1#uring@}") ;;
    jdupes) command=(jdupes -q .) ;;
    fdupes) command=(fdupes -q .) ;;
    other) command=("$other") ;;
    icomatch@*) command=(run_variant "${1#icomatch@}") ;;
    esac
}

# run_variant VARIANT: this build's icomatch as VARIANT (-V) says. plain
# disables io_uring for the whole system (kernel.io_uring_disabled) for the
# run's length alone, and puts the setting back.
run_variant() {
    local part limit= plain= status=0 disabled
    IFS=+ read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        case $part in
        plain) plain=yes ;;
        nofile*) limit=${part#nofile} ;;
        *) echo "bench/run.sh: unknown variant $part" >&2; exit 2 ;;
        esac
    done
    if [ -n "$plain" ]; then
        disabled=$(cat /proc/sys/kernel/io_uring_disabled)
        echo 2 >/proc/sys/kernel/io_uring_disabled
    fi
    (if [ -n "$limit" ]; then ulimit -n "$limit"; fi; exec "$build/icomatch") || status=$?
    [ -z "$plain" ] || echo "$disabled" >/proc/sys/kernel/io_uring_disabled
    return "$status"
}

# piped: when set, every tool writes into a pipe that cat empties, as a
# tool's output does when a script reads it; otherwise into /dev/null.
piped=
run_tool() {
    tool_command "$1"
    if [ -n "$piped" ]; then
        "${command[@]}" | cat >/dev/null
        return "${PIPESTATUS[0]}"
    fi
    "${command[@]}" >/dev/null
}

# A run that fails is an error, never a time.
timed_run() {
    local status=0
    run_tool "$1" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "$1 failed with status $status in $PWD" >&2
        exit 1
    fi
}

# warm_up PREFIX PEAKS_CSV: one untimed run of each tool in the current
# directory, which also brings it into the page cache; adds a line
# "PREFIX,files,bytes,tool,peak_kib" for each to PEAKS_CSV (peak resident
# memory, /usr/bin/time's %M).
warm_up() {
    local tool files bytes
    read -r files bytes < <(directory_size)
    for tool in "${tools[@]}"; do
        tool_command "$tool"
        if ! /usr/bin/time -f %M -o "$work/peak" "${command[@]}" >/dev/null; then
            echo "$tool failed in $PWD" >&2
            exit 1
        fi
        echo "$1,$files,$bytes,$tool,$(tail -n 1 "$work/peak")" >>"$2"
    done
}

# order: the tools in a random order drawn from seed, the same on every run
# of the script. A rotation of one fixed order would have each tool always
# run right after the same neighbour, and whatever that neighbour leaves
# behind in the caches and the free memory would count against that one
# tool alone.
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

# With settle set, free memory is compacted before every timed run. A tool
# that holds gigabytes in huge pages stalls while the kernel compacts what the
# tool before it left in small pieces; compacting first, untimed, keeps one
# tool's leavings off the next one's time. Needs root; elsewhere a no-op.
settle=
settle_memory() {
    [ -n "$settle" ] && [ -w /proc/sys/vm/compact_memory ] || return 0
    echo 1 >/proc/sys/vm/compact_memory
}

# With evict set, before every timed run the current directory's files are
# dropped from the page cache, and only they (-C).
evict=
evict_pages() {
    [ -n "$evict" ] || return 0
    "$build/bench/read_floor" --evict || {
        echo "cannot drop the files of $PWD from the page cache" >&2
        exit 1
    }
}

# time_round SEED PREFIX ROUND ROUNDS_CSV: runs the tools once, in the order
# drawn from SEED, in the current directory, adding a line
# "PREFIX,ROUND,tool,time_us" for each to ROUNDS_CSV.
time_round() {
    local seed=$1 prefix=$2 round=$3 rounds_to=$4 tool start end
    shuffle_tools "$seed"
    for tool in "${order[@]}"; do
        settle_memory
        evict_pages
        remount_share
        start=${EPOCHREALTIME/./}
        timed_run "$tool"
        end=${EPOCHREALTIME/./}
        echo "$prefix,$round,$tool,$((end - start))" >>"$rounds_to"
    done
}

# report MODE: the mode's summary CSV and table from its rounds, written by
# bench/report.py, the one place that computes medians and ratios.
report() {
    python3 "$root/bench/report.py" summarize "$1" "$out_dir" "$label"
}

# The files of the current directory: "COUNT BYTES".
directory_size() {
    find . -maxdepth 1 -type f -name '*.ICO' -printf '%s\n' | awk '{ n++; s += $1 } END { printf "%d %.0f\n", n, s }'
}

# The directories of every shape at one size.
make_shapes() {
    local count=$1 shape
    for shape in "${shapes[@]}"; do
        mkdir -p "$work/$count/$shape"
        "$build/bench/make_icons" "$work/$count/$shape" "$count" "$shape"
    done
}

# run_rounds COUNT ROUNDS_CSV: every round at one size, each shape in turn.
run_rounds() {
    local count=$1 rounds_csv=$2 round shape_index shape
    for ((round = 0; round < rounds; round++)); do
        for shape_index in "${!shapes[@]}"; do
            shape=${shapes[shape_index]}
            cd "$work/$count/$shape"
            time_round $((2 * round + shape_index + 1)) "$count,$shape" "$round" "$rounds_csv"
        done
    done
}

# The gnuplot settings of a plot of times against the sizes given: columns
# by name from the CSV's header, the x axis spanning the sizes with a tic at
# each (so that one size is a point in a range, not an empty range), and the
# key below the plot, where it hides no point.
plot_settings() {
    local low high tics
    low=$(printf '%s\n' "$@" | sort -n | head -n 1)
    high=$(printf '%s\n' "$@" | sort -n | tail -n 1)
    tics=$(printf '%s\n' "$@" | sort -nu | paste -sd ,)
    cat <<SETTINGS
set datafile separator ","
set datafile columnheaders
# A row of the other shape reads as missing, so each shape's line joins its own points.
set datafile missing NaN
set logscale x
# 1.4: room for a point's marker at either end of the axis.
set xrange [$low / 1.4 : $high * 1.4]
set xtics ($tics)
set xlabel "icons in the directory"
set key outside bottom center horizontal
set grid
SETTINGS
}

# plot_sizes SVG TITLE BASE TOOLS RATIOS: one panel per shape of each tool's
# time against the number of icons, and one of the tools in RATIOS as
# multiples of BASE's time (the medians of the rounds' ratios), from the
# summary CSV in $csv.
plot_sizes() {
    gnuplot <<PLOT
set terminal svg size 900,900 font "sans,12" background "white" noenhanced
set output "$1"
$(plot_settings "${sizes[@]}")
# One colour per tool, the same in every panel; icomatch stands out.
set linetype 1 lc rgb "#d62728" lw 2
set linetype 2 lc rgb "#9467bd"
set linetype 3 lc rgb "#2ca02c"
set linetype 4 lc rgb "#17becf"
set linetype 5 lc rgb "#1f77b4"
set linetype 6 lc rgb "#ff7f0e"
set linetype 7 lc rgb "#7f7f7f"
set linetype 8 lc rgb "#8c564b"
set multiplot layout 2,2 title "$2, median of $rounds interleaved rounds"
tools = "$4"
ratios = "$5"
name(tool) = (tool eq "other" ? "$label" : tool)
colour(tool) = (tool eq "icomatch" ? 1 : tool eq "other" ? 2 : tool eq "readonce" ? 3 : tool eq "keep" ? 4 : \
    tool eq "relist" ? 5 : tool eq "ahead" ? 6 : tool eq "jdupes" ? 7 : 8)
do for [shape in "one mixed"] {
    set title (shape eq "one" ? "all 766 bytes" : "seven icon lengths")
    set logscale y
    set ylabel "ms"
    plot for [i = 1:words(tools)] "$csv" \
        using "icons":(strcol("shape") eq shape ? column(word(tools, i) . "_ms") : NaN) \
        with linespoints lt colour(word(tools, i)) title name(word(tools, i))
}
do for [shape in "one mixed"] {
    set title (shape eq "one" ? "all 766 bytes, against $3" : "seven icon lengths, against $3")
    unset logscale y
    set yrange [0:*]
    # Room above the highest point, so that none sits on the frame.
    set offsets 0, 0, graph 0.08, 0
    set ylabel "x $3"
    # $3 itself: the dashed line at 1.
    set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead dt 2 lc rgb "#000000"
    plot for [i = 1:words(ratios)] "$csv" \
        using "icons":(strcol("shape") eq shape ? column(word(ratios, i) . "_per_$3_x") : NaN) \
        with linespoints lt colour(word(ratios, i)) title name(word(ratios, i))
}
unset multiplot
PLOT
}

# The sizes N timed cold (-C): before every timed run, untimed, the
# directory's own files are dropped from the page cache. A cold run takes
# seconds where a warm one takes a tenth, so readonce, keep and fdupes are
# left out; ahead is the floor for reading a cold directory from one thread.
cold_sizes() {
    local count tools=(icomatch relist ahead jdupes) variant
    [ -z "$other" ] || tools+=(other)
    IFS=, read -ra variant_list <<<"$variants"
    for variant in "${variant_list[@]}"; do tools+=("icomatch@$variant"); done
    echo "icons,shape,round,tool,time_us" >"$out_dir/cold_rounds.csv"
    evict=yes
    for count in "${sizes[@]}"; do
        make_shapes "$count"
        run_rounds "$count" "$out_dir/cold_rounds.csv"
        cd "$work"
        rm -rf "${work:?}/$count"
    done
    evict=
    report cold
    csv=$out_dir/cold_times.csv
    plot_sizes "$out_dir/cold_times.svg" "Cold runs (the directory's files dropped from the page cache first)" \
        ahead "${tools[*]}" "icomatch${other:+ other} relist"
}

# The sizes N timed warm: a warm-up round brings the files into the page
# cache and gives each tool's peak memory.
warm_sizes() {
    local count shape tools=(icomatch readonce keep relist jdupes fdupes)
    [ -z "$other" ] || tools+=(other)
    echo "icons,shape,round,tool,time_us" >"$out_dir/rounds.csv"
    echo "icons,shape,files,bytes,tool,peak_kib" >"$out_dir/rounds_peaks.csv"
    for count in "${sizes[@]}"; do
        make_shapes "$count"
        for shape in "${shapes[@]}"; do
            cd "$work/$count/$shape"
            warm_up "$count,$shape" "$out_dir/rounds_peaks.csv"
        done
        # On compacted memory: in unsettled rounds one program's time at
        # 70,000 mixed icons ranged over 2x (0.56 to 1.25 s), as each found
        # huge pages to fault in, or had to compact for them.
        settle=yes
        run_rounds "$count" "$out_dir/rounds.csv"
        settle=
        cd "$work"
        rm -rf "${work:?}/$count"
    done
    report warm
    csv=$out_dir/times.csv
    plot_sizes "$out_dir/times.svg" "Whole runs (files in the page cache)" relist "${tools[*]}" \
        "icomatch${other:+ other} readonce keep jdupes fdupes"
}

# The share (-S): an sshd of the bench's own on loopback, one delay_relay in
# front of it for each delay, and the directory served mounted with sshfs
# through one of them. share_source is the directory served, share_port the
# relay port of the delay being timed; while share_source is empty,
# remount_share does nothing.
share_source=
share_port=
share_sshd=
share_relays=()
share_mount_point=

# Installs what the share needs when it is missing; it needs root anyway, to
# mount with FUSE and to log in to its sshd as the user that runs it.
share_packages() {
    local missing=()
    command -v sshfs >/dev/null || missing+=(sshfs)
    [ -x /usr/sbin/sshd ] || missing+=(openssh-server)
    command -v fusermount3 >/dev/null || missing+=(fuse3)
    if [ "$(id -u)" -ne 0 ] || [ ! -e /dev/fuse ]; then
        echo "bench/run.sh -S needs root and /dev/fuse" >&2
        exit 1
    fi
    if [ ! -x "$build/bench/uring_floor" ]; then
        echo "bench/run.sh -S needs liburing to build bench/uring_floor: apt-get install liburing-dev" >&2
        exit 1
    fi
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "installing ${missing[*]}" >&2
    { DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" ||
        { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"; }; } >&2 ||
        { echo "cannot install ${missing[*]}" >&2; exit 1; }
}

# Starts sshd on the first free loopback port from 2222, with keys made for
# this run, and a relay for each delay in front of it: share_relay_port[delay].
declare -A share_relay_port=()
share_start() {
    local dir=$work/share port delay listening wait
    mkdir -p "$dir/mnt" /run/sshd
    share_mount_point=$dir/mnt
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key"
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    for ((port = 2222; port < 2322; port++)); do
        # Key login only, no PAM, nothing but the SFTP subsystem wanted.
        cat >"$dir/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
StrictModes no
UseDNS no
X11Forwarding no
AllowTcpForwarding no
Subsystem sftp internal-sftp
CONFIG
        # sshd binds before it leaves for the background: a port taken makes
        # it exit at once, with a failure.
        if /usr/sbin/sshd -f "$dir/sshd_config" -E "$dir/sshd.log"; then
            for ((wait = 0; wait < 50; wait++)); do
                [ -s "$dir/sshd.pid" ] && break
                sleep 0.1
            done
            share_sshd=$(cat "$dir/sshd.pid")
            break
        fi
    done
    [ -n "$share_sshd" ] || { echo "cannot start sshd on loopback (see $dir/sshd.log)" >&2; exit 1; }
    for delay in "$@"; do
        "$build/bench/delay_relay" 0 "$port" "$delay" >"$dir/relay-$delay.port" &
        share_relays+=($!)
        for ((wait = 0; wait < 50; wait++)); do
            [ -s "$dir/relay-$delay.port" ] && break
            sleep 0.1
        done
        listening=$(cat "$dir/relay-$delay.port")
        [ -n "$listening" ] || { echo "delay_relay did not start" >&2; exit 1; }
        share_relay_port[$delay]=$listening
    done
    echo "sshd on 127.0.0.1:$port; relays: $(for delay in "$@"; do printf '%s ms on %s; ' "$delay" "${share_relay_port[$delay]}"; done)"
}

# Unmounts the share, then ends the relays and sshd this run started.
share_stop() {
    cd "$work"
    if [ -n "$share_mount_point" ] && mountpoint -q "$share_mount_point"; then
        fusermount3 -u "$share_mount_point" || fusermount3 -u -z "$share_mount_point" || true
    fi
    local pid
    for pid in "${share_relays[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -z "$share_sshd" ] || kill "$share_sshd" 2>/dev/null || true
    share_relays=()
    share_sshd=
}

# Before a timed run on the share, untimed: unmount, drop the served files'
# pages on the serving side, mount afresh through the relay of share_port and
# enter the mount. A fresh mount starts with no page, name or attribute of
# the share cached on the client side.
remount_share() {
    [ -n "$share_source" ] || return 0
    cd "$work"
    if mountpoint -q "$share_mount_point"; then
        fusermount3 -u "$share_mount_point"
    fi
    (cd "$share_source" && "$build/bench/read_floor" --evict) || {
        echo "cannot drop the files of $share_source from the page cache" >&2
        exit 1
    }
    sshfs "$(id -un)@127.0.0.1:$share_source" "$share_mount_point" \
        -o "port=$share_port,IdentityFile=$work/share/client_key,IdentitiesOnly=yes,BatchMode=yes" \
        -o "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,LogLevel=ERROR${ICOMATCH_BENCH_SSHFS_OPTIONS:+,$ICOMATCH_BENCH_SSHFS_OPTIONS}"
    cd "$share_mount_point"
}

# The sizes N timed on the share (-S), 2,000 by default, at each delay of
# DELAYS, in rounds of their own; -W adds uring at each window.
share_sizes() {
    local count delay delay_index round window
    local tools=(icomatch relist ahead jdupes uring) delays windows variant
    [ -z "$other" ] || tools+=(other)
    IFS=, read -ra delays <<<"$share_delays"
    IFS=, read -ra windows <<<"$share_windows"
    for window in "${windows[@]}"; do tools+=("uring@$window"); done
    IFS=, read -ra variant_list <<<"$variants"
    for variant in "${variant_list[@]}"; do tools+=("icomatch@$variant"); done
    share_packages
    trap 'share_stop; rm -rf "$work"' EXIT
    share_start "${delays[@]}"
    echo "delay_ms,icons,round,tool,time_us" >"$out_dir/share_rounds.csv"
    for count in "${sizes[@]}"; do
        share_source=$work/share/$count
        mkdir -p "$share_source"
        "$build/bench/make_icons" "$share_source" "$count" mixed
        for ((round = 0; round < rounds; round++)); do
            for delay_index in "${!delays[@]}"; do
                delay=${delays[delay_index]}
                share_port=${share_relay_port[$delay]}
                time_round $((100 * round + delay_index + 1)) "$delay,$count" "$round" "$out_dir/share_rounds.csv"
            done
        done
        cd "$work"
        fusermount3 -u "$share_mount_point"
        rm -rf "$share_source"
    done
    share_source=
    share_stop
    report share
    share_plot "$out_dir/share.csv"
}

# One panel for each row of the share's CSV (a delay and a size), a bar for
# each tool, labelled with its median time and its time as a multiple of
# uring's (the median of the rounds' ratios).
share_plot() {
    local csv=$1 panels panel=0 plot_commands='' bar_count header index
    panels=$(($(wc -l <"$csv") - 1))
    # at[column]: the place of each column in a row, read from the header.
    declare -A at=()
    IFS=, read -r -a header <"$csv"
    for index in "${!header[@]}"; do at[${header[index]}]=$index; done
    # cell COLUMN: the named column's value in the current row.
    cell() { echo "${row[${at[$1]}]}"; }
    while IFS=, read -r -a row; do
        local bars=$work/share-bars-$panel.dat top
        # Each bar's label: its median over uring's, the ratio of the two
        # bars as drawn (the tables give the median of each round's ratio).
        {
            echo "icomatch $(cell icomatch_ms) 1"
            [ -z "$other" ] ||
                echo "\"$label\" $(cell other_ms) 2"
            echo "relist $(cell relist_ms) 3"
            echo "ahead $(cell ahead_ms) 4"
            echo "jdupes $(cell jdupes_ms) 5"
            echo "uring $(cell uring_ms) 6"
        } | awk -v uring="$(cell uring_ms)" '{ color = $NF; $NF = sprintf("%.2f", $(NF - 1) / uring); print $0, color }' >"$bars"
        # The time is the third field from the end: a label may hold spaces.
        top=$(awk '$(NF - 2) > top { top = $(NF - 2) } END { print top / 1000 * 1.3 }' "$bars")
        bar_count=$(wc -l <"$bars")
        plot_commands+="
set title \"$(cell delay_ms) ms each way, $(cell icons) icons\"
set yrange [0:$top]
set xrange [-0.6:$((bar_count - 1)).6]
plot \"$bars\" using 0:(\$2 / 1000):4:xtic(1) with boxes lc variable notitle, \\
    \"\" using 0:(\$2 / 1000):(sprintf(\"%.2f s\\n%.2fx\", \$2 / 1000, \$3)) with labels offset 0,1.6 notitle"
        panel=$((panel + 1))
    done < <(tail -n +2 "$csv")
    gnuplot <<PLOT
set terminal svg size $((panels > 1 ? 480 * panels + 80 : 960)),560 font "sans,12" background "white" noenhanced
set output "$out_dir/share.svg"
set linetype 1 lc rgb "#d62728"
set linetype 2 lc rgb "#9467bd"
set linetype 3 lc rgb "#1f77b4"
set linetype 4 lc rgb "#ff7f0e"
set linetype 5 lc rgb "#7f7f7f"
set linetype 6 lc rgb "#2ca02c"
set style fill solid 0.85 noborder
set boxwidth 0.7
set ylabel "s"
set grid ytics
set multiplot layout 1,$panels title "Icons on a share (sshfs over loopback, a relay holding every chunk), nothing cached on either side, median of $rounds interleaved rounds\\nlabels: seconds, and times uring (the ratio of the two bars)\\nrelist: one file at a time; ahead: 32 files open and hinted; uring: 64 files in flight through io_uring (bench/README.md, the floors)"
$plot_commands
unset multiplot
PLOT
}

# The distinct-length directory takes 2.45 GB and a while to write, so it is
# kept under $cache and only remade when it does not hold exactly the files
# make_icons writes: 70,000 names, one file of each length from 1 to 70,000.
distinct_directory() {
    local dir=$cache/distinct-70000 made_by="make_icons distinct 70000"
    if [ -d "$dir" ] && [ "$(cat "$dir/.made-by" 2>/dev/null)" = "$made_by" ] &&
        [ "$(find "$dir" -maxdepth 1 -type f -name 'ICON*.ICO' -printf '%s\n' | sort -n | uniq |
            awk '$1 == NR { n++ } END { print n + 0 }')" = 70000 ] &&
        [ "$(find "$dir" -maxdepth 1 | wc -l)" = 70002 ]; then
        echo "$dir"
        return
    fi
    echo "making $dir (2.45 GB, kept for later runs)" >&2
    rm -rf "$dir" "$dir.part"
    mkdir -p "$dir.part"
    "$build/bench/make_icons" "$dir.part" 70000 distinct
    echo "$made_by" >"$dir.part/.made-by"
    mv "$dir.part" "$dir"
    echo "$dir"
}


# The cliff shapes, each made, timed and reported on its own, since one round
# of one of them can take a minute; each run starts on compacted memory,
# since they hold up to gigabytes.
cliff_shapes() {
    local index cliff count kind dir round tools=(icomatch readonce keep relist jdupes fdupes)
    [ -z "$other" ] || tools+=(other)
    echo "shape,round,tool,time_us" >"$out_dir/cliff_rounds.csv"
    echo "shape,files,bytes,tool,peak_kib" >"$out_dir/cliff_rounds_peaks.csv"
    settle=yes
    for index in "${!cliffs[@]}"; do
        cliff=${cliffs[index]}
        read -r count kind <<<"${cliff_spec[$cliff]}"
        if [ "$kind" = distinct ]; then
            dir=$(distinct_directory)
        else
            dir=$work/cliff/$cliff
            mkdir -p "$dir"
            "$build/bench/make_icons" "$dir" "$count" "$kind"
        fi
        piped=
        [ "$cliff" != pipe ] || piped=yes
        cd "$dir"
        warm_up "$cliff" "$out_dir/cliff_rounds_peaks.csv"
        for ((round = 0; round < ${cliff_rounds[index]}; round++)); do
            # Seeds of their own, apart from the sizes' (below 1000).
            time_round $((1000 * (index + 1) + round)) "$cliff" "$round" "$out_dir/cliff_rounds.csv"
        done
        cd "$work"
        rm -rf "${work:?}/cliff"
    done
    settle=
    piped=
    report cliffs
    # Each shape's times as multiples of relist's, one cluster of bars per
    # shape, on a log scale (0.05: room for jdupes far below relist); relist
    # is the dashed line at 1.
    gnuplot <<PLOT
set terminal svg size 900,480 font "sans,12" background "white" noenhanced
set output "$out_dir/cliffs.svg"
set datafile separator ","
set datafile columnheaders
set title "Cliff shapes: time against relist, median of interleaved rounds"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 noborder
set logscale y
set yrange [0.05:*]
set ylabel "x relist"
# relist itself: the dashed line at 1.
set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead dt 2 lc rgb "#1f77b4"
set grid ytics
set key outside right top
set linetype 1 lc rgb "#d62728"
set linetype 2 lc rgb "#2ca02c"
set linetype 3 lc rgb "#17becf"
set linetype 4 lc rgb "#ff7f0e"
set linetype 5 lc rgb "#7f7f7f"
set linetype 6 lc rgb "#9467bd"
tools = "icomatch readonce keep jdupes fdupes${other:+ other}"
plot for [i = 1:words(tools)] "$out_dir/cliffs.csv" \
    using (column(word(tools, i) . "_per_relist_x")):xtic(strcol("shape")) \
    title (word(tools, i) eq "other" ? "$label" : word(tools, i))
PLOT
}

mkdir -p "$out_dir"
# Absolute, since the rounds run inside the directories they time.
out_dir=$(cd "$out_dir" && pwd)
echo "icomatch benchmark: $(nproc) cores, $(date -u +%F)"
if [ -n "$share" ]; then
    share_sizes
elif [ ${#sizes[@]} -gt 0 ]; then
    if [ -n "$cold" ]; then cold_sizes; else warm_sizes; fi
fi
[ ${#cliffs[@]} -eq 0 ] || cliff_shapes
if [ -n "$update" ]; then
    python3 "$root/bench/report.py" tables
fi
