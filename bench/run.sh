#!/usr/bin/env bash
# Times whole runs on synthetic icons against the cost of reading them and
# against general duplicate finders, at one or more directory sizes, and on
# the directories where a tool like icomatch is most likely to fall off a
# cliff:
#
#     bench/run.sh [-r ROUNDS] [-o DIR | -u] [-c OTHER_ICOMATCH] [-s SHAPES] [-k CACHE] [-C] [N...]
#     bench/run.sh -S [-D DELAYS] [-W WINDOWS] [-r ROUNDS] [-o DIR | -u] [-c OTHER_ICOMATCH] [N...]
#
# For each N, two directories of N icons: all of one length (766 bytes), and
# mixed over seven common icon lengths; all share their first 126 bytes and
# about one in twenty is a copy. In each round every tool runs once on each
# directory, in a fresh random order, so that a slow moment of the machine
# hits them alike; times are the medians over the rounds, ratios the medians
# of each round's own ratio. The files are in the page cache (a warm-up round
# runs first, and gives each tool's peak memory), so the figures are about the
# work each tool does, not the disk. "floor" only reads every file; "keep"
# also keeps every file's bytes in fresh memory, as icomatch must; "relist"
# also lists the directory twice, to count and then to load, as icomatch
# does: the floor for its design. With -c, another icomatch binary (an earlier
# build, say) is timed in the same rounds, as "other". Writes DIR/times.csv,
# DIR/rounds.csv (every timed run) and DIR/times.svg. DIR defaults to the
# scratch directory build-bench/results; -u writes to bench/results instead,
# the committed figures, and is for a run meant to replace them. Times are in
# ms (s in the share plot), memory in KiB, ratios in x (times the other).
#
# -s SHAPES, a comma-separated list (or "cliffs" for all of them), times the
# cliff shapes instead of or besides the sizes N, each in rounds of its own
# (NAME:ROUNDS sets one shape's rounds; otherwise -r). The shapes are those
# `make_icons --list` prints with a count (the one list of them), each made at
# that count, plus "pipe": the output shape with every tool writing into a
# pipe (cat) instead of /dev/null. distinct (2.45 GB) is made once and kept
# under CACHE (default /var/tmp/icomatch-bench) while it holds what it
# should. Cliff figures go to DIR/cliffs.csv, DIR/cliff_rounds.csv and
# DIR/cliffs.svg (each tool's time against relist's), never into the files of
# the sizes N. Peak memory (/usr/bin/time -f %M) is given against what
# icomatch is allowed: the files' bytes, plus 128 bytes a file, plus 8 MiB.
#
# -C times the sizes N cold instead, as a user's first run meets them: before
# every timed run, untimed, the directory's own files are dropped from the
# page cache (read_floor --evict: sync_file_range, then
# posix_fadvise(POSIX_FADV_DONTNEED) on each of them, nothing else of the
# machine's cache), so that every tool reads
# them from the disk. Timed: icomatch, relist, jdupes, "other" with -c, and
# "ahead": relist with the next 32 files always open and hinted
# (posix_fadvise(POSIX_FADV_WILLNEED)) while one is read, from one thread,
# the floor for reading a cold directory. A cold run takes seconds where a
# warm one takes a tenth, so the floors of the warm runs and fdupes are left
# out. Figures go to DIR/cold_times.csv, DIR/cold_rounds.csv and
# DIR/cold_times.svg, never into the warm runs' files; the cliff shapes are
# always timed warm.
#
# -S times the sizes N (default 2,000) on a share instead: icons of mixed
# lengths, read over sshfs from this machine through a relay (delay_relay)
# that holds every chunk of bytes DELAY milliseconds in each direction, so
# that a round trip takes twice DELAY more. DELAYS is a comma-separated list
# (default 0,1); rounds default to 3 here, since one run of a tool that makes
# its round trips one after another takes some 20 s at 1 ms. The bench runs
# its own sshd on a free loopback port (2222 onwards), with a host key and a
# client key made for the run, key login only, and kills it at the end. Before
# every timed run, untimed, the share is unmounted, the files' pages dropped
# on the serving side (read_floor --evict in the directory served) and the
# share mounted again, so that every tool starts with nothing cached on either
# side. Timed: icomatch, relist, "ahead", jdupes, "other" with -c, and
# "uring" (bench/uring_floor): the directory listed twice, then 64 files kept
# in flight through io_uring, each opened, sized, read and closed, every step
# submitted as the one before completes: the floor for a loader that overlaps
# the round trips. sshfs runs with its own defaults (ICOMATCH_BENCH_SSHFS_OPTIONS
# adds options, e.g. dir_cache=no). Needs root, /dev/fuse and liburing-dev for
# uring_floor; installs sshfs, openssh-server and fuse3 with apt-get when they
# are missing. Figures go to DIR/share.csv, DIR/share_rounds.csv and
# DIR/share.svg, where ICOMATCH_BENCH_OTHER_LABEL, when set, names "other".
# -W WINDOWS (a comma-separated list) also times the io_uring floor with each
# of so many files in flight, into DIR/share_windows.csv, to show what a
# window's size buys.
set -euo pipefail
rounds=15
root=$(cd "$(dirname "$0")/.." && pwd)
out_dir=$root/build-bench/results
other=
cliff_list=
cache=${ICOMATCH_BENCH_CACHE:-/var/tmp/icomatch-bench}
cold=
share=
share_delays=0,1
share_windows=
rounds_given=
usage="usage: bench/run.sh [-r ROUNDS] [-o DIR | -u] [-c OTHER_ICOMATCH] [-s SHAPES] [-k CACHE] [-C] [N...]
       bench/run.sh -S [-D DELAYS] [-W WINDOWS] [-r ROUNDS] [-o DIR | -u] [-c OTHER_ICOMATCH] [N...]"
while getopts r:o:uc:s:k:CSD:W: option; do
    case $option in
    r) rounds=$OPTARG rounds_given=yes ;;
    S) share=yes ;;
    D) share_delays=$OPTARG ;;
    W) share_windows=$OPTARG ;;
    o) out_dir=$OPTARG ;;
    u) out_dir=$root/bench/results ;;
    c) other=$(realpath "$OPTARG") ;;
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
    [ -n "$rounds_given" ] || rounds=3
fi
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
tools=(icomatch floor keep relist jdupes fdupes)
[ -z "$other" ] || tools+=(other)
shapes=(one mixed)

# command: how to run one tool, in the directory it is to search.
tool_command() {
    case $1 in
    icomatch) command=("$build/icomatch") ;;
    floor) command=("$build/bench/read_floor") ;;
    keep) command=("$build/bench/read_floor" --keep) ;;
    relist) command=("$build/bench/read_floor" --keep --relist) ;;
    jdupes) command=(jdupes -q .) ;;
    fdupes) command=(fdupes -q .) ;;
    other) command=("$other") ;;
    ahead) command=("$build/bench/read_floor" --keep --relist --ahead 32) ;;
    uring) command=("$build/bench/uring_floor") ;;
    uring@*) command=("$build/bench/uring_floor" --window "${1#uring@}") ;;
    esac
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

# peak[tool]: the tool's peak resident memory in KiB, from an untimed run
# that also brings the directory into the page cache.
declare -A peak=()
warm_up() {
    local tool
    for tool in "${tools[@]}"; do
        tool_command "$tool"
        if ! /usr/bin/time -f %M -o "$work/peak" "${command[@]}" >/dev/null; then
            echo "$tool failed in $PWD" >&2
            exit 1
        fi
        peak[$tool]=$(tail -n 1 "$work/peak")
    done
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

# Runs the tools once in the order drawn from seed in the current directory,
# adding each one's time in microseconds to times[key.tool] and a line
# "prefix,round,tool,time_us" to the file rounds_to.
time_round() {
    local key=$1 seed=$2 prefix=$3 round=$4 rounds_to=$5 tool start end
    shuffle_tools "$seed"
    for tool in "${order[@]}"; do
        settle_memory
        evict_pages
        remount_share
        start=${EPOCHREALTIME/./}
        timed_run "$tool"
        end=${EPOCHREALTIME/./}
        times[$key.$tool]+="$((end - start)) "
        echo "$prefix,$round,$tool,$((end - start))" >>"$rounds_to"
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

# The files of the current directory: "COUNT BYTES".
directory_size() {
    find . -maxdepth 1 -type f -name '*.ICO' -printf '%s\n' | awk '{ n++; s += $1 } END { printf "%d %.0f\n", n, s }'
}

# What icomatch may use for files of so many bytes, in KiB.
allowed_kib() {
    echo $((($2 + 128 * $1) / 1024 + 8192))
}

# The directories of every shape at one size.
make_shapes() {
    local count=$1 shape
    for shape in "${shapes[@]}"; do
        mkdir -p "$work/$count/$shape"
        "$build/bench/make_icons" "$work/$count/$shape" "$count" "$shape"
    done
}

# Every round at one size, each shape in turn, into the caller's times and
# ROUNDS_CSV.
run_rounds() {
    local count=$1 rounds_csv=$2 round shape_index shape
    for ((round = 0; round < rounds; round++)); do
        for shape_index in "${!shapes[@]}"; do
            shape=${shapes[shape_index]}
            cd "$work/$count/$shape"
            time_round "$shape" $((2 * round + shape_index + 1)) "$count,$shape" "$round" "$rounds_csv"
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
set xrange [$low / 1.4 : $high * 1.4]
set xtics ($tics)
set xlabel "icons in the directory"
set key outside bottom center horizontal
set grid
SETTINGS
}

# The sizes N timed cold (-C), in rounds of their own tools and files; the
# warm sizes are then left with none.
cold_sizes() {
    local count shape tool round shape_index
    local csv=$out_dir/cold_times.csv rounds_csv=$out_dir/cold_rounds.csv
    local tools=(icomatch relist jdupes ahead)
    [ -z "$other" ] || tools+=(other)
    echo "icons,shape,round,tool,time_us" >"$rounds_csv"
    echo "icons,shape,icomatch_ms,relist_ms,jdupes_ms,ahead_ms,icomatch_per_ahead_x,icomatch_per_relist_x,icomatch_per_jdupes_x,ahead_per_relist_x${other:+,other_ms,icomatch_per_other_x,other_per_ahead_x}" >"$csv"
    echo
    echo "$rounds interleaved rounds at each size, each run on files dropped from the page cache"
    printf '\n%7s %-6s %10s %10s %10s %10s %7s %7s %7s %s\n' icons shape icomatch relist jdupes ahead \
        /ahead /relist /jdupes "${other:+     other  /other}"
    printf '%7s %-6s %10s %10s %10s %10s %7s %7s %7s %s\n' '' '' ms ms ms ms x x x "${other:+        ms       x}"
    evict=yes
    for count in "$@"; do
        declare -A times=()
        make_shapes "$count"
        run_rounds "$count" "$rounds_csv"
        for shape in "${shapes[@]}"; do
            declare -A median=()
            for tool in "${tools[@]}"; do median[$tool]=$(median_ms "${times[$shape.$tool]}"); done
            local per_ahead per_relist per_jdupes ahead_per_relist per_other='' other_per_ahead=''
            per_ahead=$(median_ratio "${times[$shape.icomatch]}" "${times[$shape.ahead]}")
            per_relist=$(median_ratio "${times[$shape.icomatch]}" "${times[$shape.relist]}")
            per_jdupes=$(median_ratio "${times[$shape.icomatch]}" "${times[$shape.jdupes]}")
            ahead_per_relist=$(median_ratio "${times[$shape.ahead]}" "${times[$shape.relist]}")
            if [ -n "$other" ]; then
                per_other=$(median_ratio "${times[$shape.icomatch]}" "${times[$shape.other]}")
                other_per_ahead=$(median_ratio "${times[$shape.other]}" "${times[$shape.ahead]}")
            fi
            printf '%7d %-6s %10s %10s %10s %10s %7s %7s %7s %10s %7s\n' "$count" "$shape" \
                "${median[icomatch]}" "${median[relist]}" "${median[jdupes]}" "${median[ahead]}" \
                "$per_ahead" "$per_relist" "$per_jdupes" "${median[other]:-}" "$per_other"
            echo "$count,$shape,${median[icomatch]},${median[relist]},${median[jdupes]},${median[ahead]},$per_ahead,$per_relist,$per_jdupes,$ahead_per_relist${other:+,${median[other]:-},$per_other,$other_per_ahead}" >>"$csv"
        done
        cd "$work"
        rm -rf "${work:?}/$count"
    done
    evict=
    gnuplot <<PLOT
set terminal svg size 900,900 font "sans,12" background "white"
set output "$out_dir/cold_times.svg"
$(plot_settings "$@")
set linetype 1 lc rgb "#d62728" lw 2
set linetype 2 lc rgb "#1f77b4"
set linetype 3 lc rgb "#ff7f0e"
set linetype 4 lc rgb "#9467bd"
set linetype 5 lc rgb "#7f7f7f"
set multiplot layout 2,2 title "Cold runs (the directory's files dropped from the page cache first), median of $rounds interleaved rounds"
tools = "icomatch relist jdupes ahead${other:+ other}"
ratios = "icomatch${other:+ other}"
do for [shape in "one mixed"] {
    set title (shape eq "one" ? "all 766 bytes" : "seven icon lengths")
    set logscale y
    set ylabel "ms"
    plot for [i = 1:words(tools)] "$csv" \
        using "icons":(strcol("shape") eq shape ? column(word(tools, i) . "_ms") : NaN) \
        with linespoints lt i title word(tools, i)
}
do for [shape in "one mixed"] {
    set title (shape eq "one" ? "all 766 bytes, against ahead" : "seven icon lengths, against ahead")
    unset logscale y
    set yrange [0:*]
    # Room above the highest point, so that none sits on the frame.
    set offsets 0, 0, graph 0.08, 0
    set ylabel "x ahead, the read-ahead floor"
    plot for [i = 1:words(ratios)] "$csv" \
        using "icons":(strcol("shape") eq shape ? column(word(ratios, i) . "_per_ahead_x") : NaN) \
        with linespoints lt (i == 1 ? 1 : 5) title word(ratios, i), \
        1 with lines lc 4 dt 2 title "ahead"
}
unset multiplot
PLOT
    echo
    echo "wrote $csv and $out_dir/cold_times.svg"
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
# DELAYS, in rounds of their own; the warm sizes are then left with none.
share_sizes() {
    local count delay delay_index round tool
    local csv=$out_dir/share.csv rounds_csv=$out_dir/share_rounds.csv
    local tools=(icomatch relist ahead jdupes uring)
    [ -z "$other" ] || tools+=(other)
    local delays windows window windows_csv=$out_dir/share_windows.csv
    IFS=, read -ra delays <<<"$share_delays"
    IFS=, read -ra windows <<<"$share_windows"
    for window in "${windows[@]}"; do tools+=("uring@$window"); done
    [ ${#windows[@]} -eq 0 ] || echo "delay_ms,icons,rounds,window_files,uring_ms,per_uring_64_x" >"$windows_csv"
    share_packages
    trap 'share_stop; rm -rf "$work"' EXIT
    share_start "${delays[@]}"
    echo "delay_ms,icons,round,tool,time_us" >"$rounds_csv"
    echo "delay_ms,icons,rounds,icomatch_ms,relist_ms,ahead_ms,jdupes_ms,uring_ms,icomatch_per_uring_x,relist_per_uring_x,ahead_per_uring_x,jdupes_per_uring_x,icomatch_per_jdupes_x,icomatch_per_relist_x,icomatch_per_ahead_x${other:+,other_ms,other_per_uring_x,other_per_jdupes_x,icomatch_per_other_x}" >"$csv"
    echo
    echo "$rounds interleaved rounds on a share (sshfs through a relay that holds every chunk DELAY ms each way), mixed lengths, remounted and the served pages dropped before every run"
    printf '\n%5s %7s %10s %10s %10s %10s %10s %7s %7s %s\n' delay icons icomatch relist ahead jdupes uring \
        /uring /jdupes "${other:+     other  /uring /jdupes}"
    printf '%5s %7s %10s %10s %10s %10s %10s %7s %7s %s\n' ms '' ms ms ms ms ms x x "${other:+        ms       x       x}"
    for count in "${sizes[@]}"; do
        declare -A times=()
        share_source=$work/share/$count
        mkdir -p "$share_source"
        "$build/bench/make_icons" "$share_source" "$count" mixed
        for ((round = 0; round < rounds; round++)); do
            for delay_index in "${!delays[@]}"; do
                delay=${delays[delay_index]}
                share_port=${share_relay_port[$delay]}
                time_round "$delay" $((100 * round + delay_index + 1)) "$delay,$count" "$round" "$rounds_csv"
            done
        done
        cd "$work"
        fusermount3 -u "$share_mount_point"
        for delay in "${delays[@]}"; do
            declare -A median=() per_uring=()
            for tool in "${tools[@]}"; do
                median[$tool]=$(median_ms "${times[$delay.$tool]}")
                per_uring[$tool]=$(median_ratio "${times[$delay.$tool]}" "${times[$delay.uring]}")
            done
            local per_jdupes per_relist per_ahead other_per_jdupes='' per_other=''
            per_jdupes=$(median_ratio "${times[$delay.icomatch]}" "${times[$delay.jdupes]}")
            per_relist=$(median_ratio "${times[$delay.icomatch]}" "${times[$delay.relist]}")
            per_ahead=$(median_ratio "${times[$delay.icomatch]}" "${times[$delay.ahead]}")
            if [ -n "$other" ]; then
                other_per_jdupes=$(median_ratio "${times[$delay.other]}" "${times[$delay.jdupes]}")
                per_other=$(median_ratio "${times[$delay.icomatch]}" "${times[$delay.other]}")
            fi
            printf '%5s %7d %10s %10s %10s %10s %10s %7s %7s %10s %7s %7s\n' "$delay" "$count" \
                "${median[icomatch]}" "${median[relist]}" "${median[ahead]}" "${median[jdupes]}" \
                "${median[uring]}" "${per_uring[icomatch]}" "$per_jdupes" "${median[other]:-}" \
                "${per_uring[other]:-}" "$other_per_jdupes"
            echo "$delay,$count,$rounds,${median[icomatch]},${median[relist]},${median[ahead]},${median[jdupes]},${median[uring]},${per_uring[icomatch]},${per_uring[relist]},${per_uring[ahead]},${per_uring[jdupes]},$per_jdupes,$per_relist,$per_ahead${other:+,${median[other]:-},${per_uring[other]:-},$other_per_jdupes,$per_other}" >>"$csv"
        done
        for delay in "${delays[@]}"; do
            for window in "${windows[@]}"; do
                printf '%5s %7d   io_uring floor, %4d files in flight: %10s ms, %5s x 64 in flight\n' \
                    "$delay" "$count" "$window" "$(median_ms "${times[$delay.uring@$window]}")" \
                    "$(median_ratio "${times[$delay.uring@$window]}" "${times[$delay.uring]}")"
                echo "$delay,$count,$rounds,$window,$(median_ms "${times[$delay.uring@$window]}"),$(median_ratio "${times[$delay.uring@$window]}" "${times[$delay.uring]}")" >>"$windows_csv"
            done
        done
        rm -rf "$share_source"
    done
    share_source=
    share_stop
    share_plot "$csv"
    echo
    echo "wrote $csv, $rounds_csv and $out_dir/share.svg"
}

# One panel for each row of the share's CSV (a delay and a size), a bar for
# each tool, labelled with its median time and its time as a multiple of the
# io_uring floor's (the median of the rounds' ratios).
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
        {
            echo "icomatch $(cell icomatch_ms) $(cell icomatch_per_uring_x) 1"
            [ -z "$other" ] ||
                echo "\"${ICOMATCH_BENCH_OTHER_LABEL:-other}\" $(cell other_ms) $(cell other_per_uring_x) 2"
            echo "relist $(cell relist_ms) $(cell relist_per_uring_x) 3"
            echo "ahead $(cell ahead_ms) $(cell ahead_per_uring_x) 4"
            echo "jdupes $(cell jdupes_ms) $(cell jdupes_per_uring_x) 5"
            echo "io_uring $(cell uring_ms) 1.00 6"
        } >"$bars"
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
set multiplot layout 1,$panels title "Icons on a share (sshfs over loopback, a relay holding every chunk), nothing cached on either side, median of $rounds interleaved rounds\\nlabels: seconds, and times the io_uring floor (the rounds' median ratio)\\nrelist: one file at a time; ahead: 32 files open and hinted; io_uring: 64 files in flight through io_uring"
$plot_commands
unset multiplot
PLOT
}

mkdir -p "$out_dir"
# Absolute, since the rounds run inside the directories they time.
out_dir=$(cd "$out_dir" && pwd)
echo "icomatch benchmark: $(nproc) cores, $(date -u +%F)"
if [ -n "$cold" ] && [ ${#sizes[@]} -gt 0 ]; then
    cold_sizes "${sizes[@]}"
    sizes=()
fi
if [ -n "$share" ]; then
    share_sizes
    sizes=()
fi
# The other binary's time, when there is one, comes last, after the columns
# the plot reads.
other_column=
[ -z "$other" ] || other_column=",other_ms,icomatch_per_other_x"

if [ ${#sizes[@]} -gt 0 ]; then
    csv=$out_dir/times.csv
    rounds_csv=$out_dir/rounds.csv
    echo "icons,shape,round,tool,time_us" >"$rounds_csv"
    echo "icons,shape,icomatch_ms,floor_ms,keep_ms,relist_ms,jdupes_ms,fdupes_ms,icomatch_per_floor_x,keep_per_floor_x,relist_per_floor_x,jdupes_per_floor_x,fdupes_per_floor_x,icomatch_per_relist_x,icomatch_per_jdupes_x,peak_kib,allowed_kib$other_column" >"$csv"
    echo
    echo "$rounds interleaved rounds at each size"
    printf '\n%7s %-6s %10s %10s %10s %10s %10s %10s %7s %7s %7s %10s %10s %s\n' icons shape icomatch floor \
        keep relist jdupes fdupes /floor /relist /jdupes 'peak' 'allowed' "${other:+     other  /other}"
    printf '%7s %-6s %10s %10s %10s %10s %10s %10s %7s %7s %7s %10s %10s %s\n' '' '' ms ms ms ms ms ms x x x \
        KiB KiB "${other:+        ms       x}"
fi
for count in "${sizes[@]}"; do
    make_shapes "$count"

    # times[shape.tool] holds one elapsed time in microseconds per round.
    declare -A times=()
    declare -A icomatch_peak=()
    for shape in "${shapes[@]}"; do
        cd "$work/$count/$shape"
        warm_up
        icomatch_peak[$shape]=${peak[icomatch]}
    done
    run_rounds "$count" "$rounds_csv"

    for shape in "${shapes[@]}"; do
        cd "$work/$count/$shape"
        declare -A median=()
        for tool in "${tools[@]}"; do median[$tool]=$(median_ms "${times[$shape.$tool]}"); done
        read -r files bytes < <(directory_size)
        peak_kib=${icomatch_peak[$shape]}
        allowed=$(allowed_kib "$files" "$bytes")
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
            "$per_relist" "$per_jdupes" "$peak_kib" "$allowed" "${median[other]:-}" "$per_other"
        echo "$count,$shape,${median[icomatch]},${median[floor]},${median[keep]},${median[relist]},${median[jdupes]},${median[fdupes]},${ratio[icomatch]},${ratio[keep]},${ratio[relist]},${ratio[jdupes]},${ratio[fdupes]},$per_relist,$per_jdupes,$peak_kib,$allowed${other:+,${median[other]:-},$per_other}" >>"$csv"
    done
    rm -rf "${work:?}/$count"
done

# The cliff shapes: each made, timed and reported on its own, since one
# round of one of them can take a minute.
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

if [ ${#cliffs[@]} -gt 0 ]; then
    cliffs_csv=$out_dir/cliffs.csv
    cliff_rounds_csv=$out_dir/cliff_rounds.csv
    echo "shape,round,tool,time_us" >"$cliff_rounds_csv"
    echo "shape,files,bytes,rounds,icomatch_ms,floor_ms,keep_ms,relist_ms,jdupes_ms,fdupes_ms,icomatch_per_relist_x,floor_per_relist_x,keep_per_relist_x,jdupes_per_relist_x,fdupes_per_relist_x,icomatch_per_jdupes_x,peak_kib,relist_peak_kib,allowed_kib${other:+,other_ms,icomatch_per_other_x,other_per_relist_x}" >"$cliffs_csv"
    echo
    echo "cliff shapes, interleaved rounds of their own"
    printf '\n%-11s %6s %6s %3s %10s %10s %10s %10s %10s %10s %7s %7s %10s %10s %10s %s\n' shape files size rounds \
        icomatch floor keep relist jdupes fdupes /relist /jdupes 'peak' 'relist pk' 'allowed' \
        "${other:+     other  /other}"
    printf '%-11s %6s %6s %3s %10s %10s %10s %10s %10s %10s %7s %7s %10s %10s %10s %s\n' '' '' MB '' ms ms ms ms \
        ms ms x x KiB KiB KiB "${other:+        ms       x}"
fi
# The cliff shapes hold up to gigabytes: each run starts on compacted memory.
settle=yes
for cliff_index in "${!cliffs[@]}"; do
    cliff=${cliffs[cliff_index]}
    cliff_round_count=${cliff_rounds[cliff_index]}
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
    declare -A times=()
    warm_up
    for ((round = 0; round < cliff_round_count; round++)); do
        time_round "$cliff" $((1000 * (cliff_index + 1) + round)) "$cliff" "$round" "$cliff_rounds_csv"
    done
    declare -A median=()
    declare -A ratio=()
    for tool in "${tools[@]}"; do
        median[$tool]=$(median_ms "${times[$cliff.$tool]}")
        ratio[$tool]=$(median_ratio "${times[$cliff.$tool]}" "${times[$cliff.relist]}")
    done
    per_jdupes=$(median_ratio "${times[$cliff.icomatch]}" "${times[$cliff.jdupes]}")
    per_other=
    [ -z "$other" ] || per_other=$(median_ratio "${times[$cliff.icomatch]}" "${times[$cliff.other]}")
    read -r files bytes < <(directory_size)
    allowed=$(allowed_kib "$files" "$bytes")
    printf '%-11s %6d %6d %3d %10s %10s %10s %10s %10s %10s %7s %7s %10d %10d %10d %10s %7s\n' "$cliff" "$files" \
        $((bytes / 1000000)) "$cliff_round_count" "${median[icomatch]}" "${median[floor]}" "${median[keep]}" \
        "${median[relist]}" "${median[jdupes]}" "${median[fdupes]}" "${ratio[icomatch]}" "$per_jdupes" \
        "${peak[icomatch]}" "${peak[relist]}" "$allowed" "${median[other]:-}" "$per_other"
    echo "$cliff,$files,$bytes,$cliff_round_count,${median[icomatch]},${median[floor]},${median[keep]},${median[relist]},${median[jdupes]},${median[fdupes]},${ratio[icomatch]},${ratio[floor]},${ratio[keep]},${ratio[jdupes]},${ratio[fdupes]},$per_jdupes,${peak[icomatch]},${peak[relist]},$allowed${other:+,${median[other]:-},$per_other,${ratio[other]:-}}" >>"$cliffs_csv"
    cd "$work"
    rm -rf "${work:?}/cliff"
done

# Time against the number of icons, one panel per shape; below, each tool's
# time as a multiple of the floor's (the median of the rounds' ratios).
# Columns are read by their names in the CSV's header, rows by their shape.
if [ ${#sizes[@]} -gt 0 ]; then
    gnuplot <<PLOT
set terminal svg size 900,900 font "sans,12" background "white"
set output "$out_dir/times.svg"
$(plot_settings "${sizes[@]}")
# One colour per tool, the same in every panel; icomatch stands out.
set linetype 1 lc rgb "#d62728" lw 2
set linetype 2 lc rgb "#2ca02c"
set linetype 3 lc rgb "#17becf"
set linetype 4 lc rgb "#1f77b4"
set linetype 5 lc rgb "#ff7f0e"
set linetype 6 lc rgb "#7f7f7f"
set multiplot layout 2,2 title "Whole runs, median of $rounds interleaved rounds (files in the page cache)"
tools = "icomatch floor keep relist jdupes fdupes"
ratios = "icomatch keep relist jdupes fdupes"
do for [shape in "one mixed"] {
    set title (shape eq "one" ? "all 766 bytes" : "seven icon lengths")
    set logscale y
    set ylabel "ms"
    plot for [i = 1:words(tools)] "$csv" \
        using "icons":(strcol("shape") eq shape ? column(word(tools, i) . "_ms") : NaN) \
        with linespoints lt i title word(tools, i)
}
do for [shape in "one mixed"] {
    set title (shape eq "one" ? "all 766 bytes, against the floor" : "seven icon lengths, against the floor")
    unset logscale y
    set yrange [0:*]
    # Room above the highest point, so that none sits on the frame.
    set offsets 0, 0, graph 0.08, 0
    set ylabel "x floor"
    plot for [i = 1:words(ratios)] "$csv" \
        using "icons":(strcol("shape") eq shape ? column(word(ratios, i) . "_per_floor_x") : NaN) \
        with linespoints lt (i == 1 ? 1 : i + 1) title word(ratios, i)
}
unset multiplot
PLOT
    echo
    echo "wrote $csv and $out_dir/times.svg"
fi

# Each cliff shape's times as multiples of relist's (medians of the rounds'
# ratios), one cluster of bars per shape, on a log scale: relist is the line
# at 1.
if [ ${#cliffs[@]} -gt 0 ]; then
    gnuplot <<PLOT
set terminal svg size 900,480 font "sans,12" background "white"
set output "$out_dir/cliffs.svg"
set datafile separator ","
set datafile columnheaders
set title "Cliff shapes: time against relist (the floor of list twice, hold every file)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 noborder
set logscale y
set yrange [0.05:*]
set ylabel "x relist"
set grid ytics
set key outside right top
set linetype 1 lc rgb "#d62728"
set linetype 2 lc rgb "#2ca02c"
set linetype 3 lc rgb "#17becf"
set linetype 4 lc rgb "#ff7f0e"
set linetype 5 lc rgb "#7f7f7f"
set linetype 6 lc rgb "#9467bd"
tools = "icomatch floor keep jdupes fdupes${other:+ other}"
plot for [i = 1:words(tools)] "$cliffs_csv" \
    using (column(word(tools, i) . "_per_relist_x")):xtic(strcol("shape")) title word(tools, i), \
    1 with lines lc rgb "#1f77b4" dt 2 title "relist"
PLOT
    echo
    echo "wrote $cliffs_csv and $out_dir/cliffs.svg"
fi
