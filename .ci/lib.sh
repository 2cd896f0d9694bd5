# Sourced by every CI script: the shared preamble and helpers. Strict mode,
# the working directory at the repository's root, no questions from apt, a
# scratch directory removed on exit (with whatever a script adds through
# at_exit), and the helpers below.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

export DEBIAN_FRONTEND=noninteractive
# Parallel jobs: every core, unless ICOMATCH_CI_JOBS says how many.
jobs=${ICOMATCH_CI_JOBS:-$(nproc)}
scratch=$(mktemp -d)
# What the bundled samples print on standard output, in examples/.
samples_expected=$PWD/examples/expected-output.txt

exit_hooks=()
# at_exit COMMAND: run COMMAND (one string, evaluated) when the script ends,
# before the scratch directory goes; hooks run in the reverse of their order.
at_exit() { exit_hooks+=("$1"); }
run_exit_hooks() {
    local i
    for ((i = ${#exit_hooks[@]} - 1; i >= 0; i--)); do
        eval "${exit_hooks[i]}" || true
    done
    rm -rf "$scratch"
}
trap run_exit_hooks EXIT

# The run's start, in seconds since the epoch, shared with the scripts it
# starts, so that every heading says how far into the run it stands.
if [ -z "${ICOMATCH_CI_START:-}" ]; then
    ICOMATCH_CI_START=$(date +%s)
    export ICOMATCH_CI_START
fi

# minutes SECONDS: SECONDS as M:SS.
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# clock: the time of day (UTC) and the time since the run started.
clock() {
    local now
    now=$(date +%s)
    printf '%s UTC, %s into the run' "$(date -u -d "@$now" +%H:%M:%S)" \
        "$(minutes $((now - ICOMATCH_CI_START)))"
}

# stage TITLE COMMAND...: a headed step of a gate, stamped with the clock at
# its start and its length at its end; its failure fails the gate. COMMAND
# runs outside any condition, so that a shell function it names stops at its
# own first failure. A stage inside another (in a script a stage runs, as
# each gate's script is) is headed "----" where the outer one is "====".
stage() {
    local title=$1 start mark='===='
    local depth=${ICOMATCH_CI_STAGE_DEPTH:-0}
    [ "$depth" -eq 0 ] || mark='----'
    start=$(date +%s)
    printf '\n%s %s  [%s]\n' "$mark" "$title" "$(clock)"
    shift
    printf '+ %s\n' "$*"
    ICOMATCH_CI_STAGE_DEPTH=$((depth + 1)) "$@"
    printf -- '%s %s: done in %s\n' "$mark" "$title" "$(minutes $(($(date +%s) - start)))"
}

# fail MESSAGE...: says why on standard error and ends the script (in .ci/run,
# the gate that called it).
fail() {
    printf '%s\n' "$*" >&2
    exit 1
}

# need_packages PACKAGE...: installs those of the Debian packages that are not
# installed yet. The package lists are refreshed once, and only when something
# is missing, so a gate whose tools are all in place touches no network. The
# refresh is remembered in the environment, for the scripts a gate starts.
need_packages() {
    local package missing=()
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    # Another apt run may hold the lock for a while: wait for it, not fail.
    local lock=(-o DPkg::Lock::Timeout=600)
    if [ -z "${ICOMATCH_CI_APT_UPDATED:-}" ]; then
        stage "packages: update" apt-get "${lock[@]}" update -qq
        export ICOMATCH_CI_APT_UPDATED=1
        if declare -F remember >/dev/null; then remember ICOMATCH_CI_APT_UPDATED 1; fi
    fi
    stage "packages: install" apt-get "${lock[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# A run of the tool on a few files takes well under a second, even under an
# emulator: one that has not ended in this many seconds hangs.
run_limit=60

# expect_run TITLE DIR EXPECTED COMMAND...: COMMAND, run in DIR with no
# standard input, prints exactly the bytes of the file EXPECTED on standard
# output, nothing on standard error, and ends with status 0 within run_limit
# seconds. On a failure it shows the status (137: killed for hanging), the
# first lines that differ and the start of standard error.
expect_run() {
    local title=$1 dir=$2 expected=$3 status=0
    shift 3
    printf '\n---- %s\n+ (cd %s && %s)\n' "$title" "$dir" "$*"
    (cd "$dir" && timeout -s KILL "$run_limit" "$@") </dev/null >"$scratch/out" 2>"$scratch/err" ||
        status=$?
    if ! cmp -s "$scratch/out" "$expected" || [ -s "$scratch/err" ] || [ "$status" -ne 0 ]; then
        echo "status $status; standard output against the expected (first differences):"
        diff "$expected" "$scratch/out" | head -20 || true
        echo "standard error:"
        head -c 2000 "$scratch/err"
        return 1
    fi
    cat "$scratch/out"
}

# contains_block FILE EXPECTED: whether FILE holds the lines of EXPECTED, each
# indented four spaces, one after another (as a Markdown or plain-text code
# block shows them). Carriage returns at line ends are ignored.
contains_block() {
    [ -s "$2" ] || fail "$2 is empty"
    awk 'NR == FNR { sub(/\r$/, ""); want[n++] = "    " $0; next }
        { sub(/\r$/, ""); line[m++] = $0 }
        END {
            for (i = 0; i + n <= m; i++) {
                for (j = 0; j < n && line[i + j] == want[j]; j++) {}
                if (j == n) exit 0
            }
            exit 1
        }' "$2" "$1"
}

# slowest_cases BUILD: the five slowest tests of the last ctest run in BUILD,
# in seconds, so that a case creeping up on its limit shows in the log.
slowest_cases() {
    local log=$1/Testing/Temporary/LastTest.log
    [ -f "$log" ] || return 0
    echo "slowest tests (seconds):"
    awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 } /^Test time = / { print $4, name }' "$log" |
        sort -rn | sed -n '1,5s/^/  /p' # sed reads to the end: no early close to kill sort
}
