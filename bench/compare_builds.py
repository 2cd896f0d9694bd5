#!/usr/bin/env python3
"""Times several builds of icomatch against the floors on one directory, in
interleaved rounds: the way to choose between builds that differ in one
constant or one path (a threshold, a loader left out).

    bench/compare_builds.py [-r ROUNDS] [-C] [-m] [-d DIR | -s SHAPE -n COUNT]
                            [-e VAR=VALUE]... LABEL=BINARY...

Each LABEL=BINARY is an icomatch to time, the first the one the others are
held against. relist, ahead and uring (bench/README.md, "The floors") run
in the same rounds. -s/-n make the directory with make_icons (removed afterwards);
-d times an existing one. -C drops the directory's files from the page cache
before every timed run (cold); -m compacts free memory before each
(root only). -e sets a variable in the environment of the
builds only (LD_PRELOAD and ICOMATCH_FAULTS, to refuse the ring). Every run
must end with status 0 and the same standard output as the first build's,
or the comparison stops: a faster wrong answer is no answer.

Prints, for each program, the median time over the rounds and the medians
of each round's own ratios to relist and to the first build. Needs the
bench build (bench/run.sh makes it: build-bench/).
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build-bench", "bench")
FLOORS = {
    "relist": [os.path.join(BENCH, "read_floor"), "--keep", "--relist"],
    "ahead": [os.path.join(BENCH, "read_floor"), "--keep", "--relist", "--ahead", "32"],
    "uring": [os.path.join(BENCH, "uring_floor")],
}


def run(command, directory, env):
    """One timed run: (seconds, standard output, status)."""
    start = time.perf_counter()
    done = subprocess.run(command, cwd=directory, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start, done.stdout, done.returncode


def evict(directory):
    subprocess.run([os.path.join(BENCH, "read_floor"), "--evict"], cwd=directory, check=True)


def settle():
    """Compacts free memory (as root), as bench/run.sh does before each run of
    a cliff shape: a program that takes gigabytes otherwise pays for what
    the one before it left in small pieces."""
    with open("/proc/sys/vm/compact_memory", "w", encoding="ascii") as knob:
        knob.write("1")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-r", "--rounds", type=int, default=9)
    parser.add_argument("-C", "--cold", action="store_true")
    parser.add_argument("-m", "--settle", action="store_true")
    parser.add_argument("-d", "--directory")
    parser.add_argument("-s", "--shape")
    parser.add_argument("-n", "--count", type=int)
    parser.add_argument("-e", "--env", action="append", default=[])
    parser.add_argument("builds", nargs="+", metavar="LABEL=BINARY")
    args = parser.parse_args()
    builds = {}
    for item in args.builds:
        label, _, binary = item.partition("=")
        if not binary or label in builds or label in FLOORS:
            parser.error(f"{item}: LABEL=BINARY, each label once, neither relist nor ahead")
        builds[label] = [os.path.abspath(binary)]
    build_env = dict(os.environ)
    for item in args.env:
        name, _, value = item.partition("=")
        build_env[name] = value

    made = None
    directory = args.directory
    if directory is None:
        if not args.shape or not args.count:
            parser.error("give -d DIR, or -s SHAPE and -n COUNT")
        made = tempfile.mkdtemp(prefix="compare_builds.")
        directory = made
        subprocess.run([os.path.join(BENCH, "make_icons"), directory, str(args.count), args.shape],
                       check=True)
    try:
        programs = dict(builds)
        programs.update(FLOORS)
        first = next(iter(builds))
        # Untimed: brings a warm directory into the page cache, and gives the
        # output every build must print.
        _, expected, status = run(builds[first], directory, build_env)
        if status != 0:
            sys.exit(f"{first} ended with status {status} in {directory}")
        times = {label: [] for label in programs}
        for round_number in range(args.rounds):
            order = list(programs)
            random.Random(round_number).shuffle(order)
            for label in order:
                if args.cold:
                    evict(directory)
                if args.settle:
                    settle()
                env = build_env if label in builds else os.environ
                seconds, output, status = run(programs[label], directory, env)
                if label in builds and (status != 0 or output != expected):
                    sys.exit(f"{label}: status {status}, output "
                             f"{'as' if output == expected else 'unlike'} {first}'s")
                times[label].append(seconds)
        print(f"{args.rounds} rounds, {'cold' if args.cold else 'warm'}, {directory if made is None else args.shape + ' ' + str(args.count)}")
        print(f"{'program':<16}{'median ms':>11}{'/ relist':>10}{'/ ' + first:>14}")
        for label, series in times.items():
            to_relist = statistics.median(t / r for t, r in zip(series, times["relist"]))
            to_first = statistics.median(t / f for t, f in zip(series, times[first]))
            print(f"{label:<16}{1000 * statistics.median(series):>11.1f}{to_relist:>9.2f}x{to_first:>13.2f}x")
    finally:
        if made is not None:
            shutil.rmtree(made)


if __name__ == "__main__":
    main()
