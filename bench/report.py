#!/usr/bin/env python3
"""The bench's one report path, and the tables of the documents.

    python3 bench/report.py summarize MODE DIR [LABEL]
        From DIR's rounds of MODE (warm, cold, share, cliffs), write DIR's
        summary CSV and print its table; LABEL names the "other" binary.
    python3 bench/report.py tables [--check] FILE...
        Rewrite every table between <!-- bench:CSV COLUMNS --> and
        <!-- /bench:CSV --> in FILE from that CSV; with --check, change
        nothing and fail when a table, or a committed summary CSV, is not
        what its data gives.

bench/run.sh calls both; bench/check_tables.py is the check CI runs. What
each mode times and what each floor is: bench/README.md.
"""

import csv
import io
import os
import re
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# For each mode: its rounds file, the summary file written from it, the
# columns that name a row, and the floor every tool's time is divided by.
MODES = {
    "warm": ("rounds.csv", "times.csv", ["icons", "shape"], "relist"),
    "cold": ("cold_rounds.csv", "cold_times.csv", ["icons", "shape"], "ahead"),
    "share": ("share_rounds.csv", "share.csv", ["delay_ms", "icons"], "uring"),
    "cliffs": ("cliff_rounds.csv", "cliffs.csv", ["shape"], "relist"),
}

# What icomatch may hold, as the manual page's "Memory" bounds it: every
# file's bytes, 128 bytes a file, and 8 MiB.
RECORD_BYTES = 128
FIXED_KIB = 8192

# The tools in the order of every summary's columns: icomatch and the build
# it is held against, the floors from least work to most, the other finders.
TOOL_ORDER = ["icomatch", "other", "readonce", "keep", "relist", "ahead", "uring", "jdupes", "fdupes"]

DOCUMENTS = ["README.md", "CONTRIBUTING.md", "bench/README.md"]
# What a table says while its CSV is not committed: a mode not yet measured
# with the current build.
NOT_MEASURED = "Not measured with the current build: the command above, with `-u`, writes this table."
BEGIN = re.compile(r"^<!-- bench:(\S+) (\S+) -->$")


def read_csv(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def tool_rank(tool):
    """A tool's place in TOOL_ORDER; uring@N, the io_uring floor with N
    files in flight, after uring, by N; icomatch@VARIANT (bench/run.sh -V)
    after icomatch, by its name."""
    name, _, window = tool.partition("@")
    return (TOOL_ORDER.index(name), int(window) if window.isdigit() else 0, window)


def ratio_column(tool, base):
    return f"{tool}_per_{base}_x"


def summarize(mode, directory, label):
    """Returns the summary rows of MODE's rounds in DIRECTORY: for each row
    key, the rounds, each tool's median time in ms, every tool's time per
    the mode's floor and icomatch's per every other tool (each the median of
    the rounds' own ratios, since both ran within seconds of each other), and
    when the bench wrote peaks beside the rounds, each tool's peak memory
    and what icomatch may hold. Columns are in a fixed order."""
    rounds_name, _, keys, base = MODES[mode]
    rounds_path = os.path.join(directory, rounds_name)
    times = {}  # key -> tool -> round -> microseconds
    for row in read_csv(rounds_path):
        key = tuple(row[name] for name in keys)
        times.setdefault(key, {}).setdefault(row["tool"], {})[row["round"]] = int(row["time_us"])
    peaks = {}
    peaks_path = rounds_path.replace(".csv", "_peaks.csv")
    if os.path.exists(peaks_path):
        for row in read_csv(peaks_path):
            peaks.setdefault(tuple(row[name] for name in keys), {})[row["tool"]] = row
    rows = []
    for key, by_tool in times.items():
        tools = sorted(by_tool, key=tool_rank)
        row = dict(zip(keys, key))
        row["rounds"] = str(len(by_tool["icomatch"]))
        for tool in tools:
            row[f"{tool}_ms"] = f"{statistics.median(by_tool[tool].values()) / 1000:.1f}"
        pairs = [(tool, base) for tool in tools if tool != base]
        pairs += [("icomatch", tool) for tool in tools if tool not in ("icomatch", base) and "@" not in tool]
        # Each variant of this build against the build itself, and against
        # relist, which reads one file after another.
        pairs += [(tool, under) for tool in tools if tool.startswith("icomatch@")
                  for under in ("icomatch", "relist") if under in tools]
        for tool, under in pairs:
            ratios = [by_tool[tool][r] / by_tool[under][r] for r in by_tool[tool] if r in by_tool[under]]
            row[ratio_column(tool, under)] = f"{statistics.median(ratios):.2f}"
        if key in peaks:
            first = next(iter(peaks[key].values()))
            row["files"], row["bytes"] = first["files"], first["bytes"]
            for tool in tools:
                if tool in peaks[key]:
                    row[f"{tool}_peak_kib"] = peaks[key][tool]["peak_kib"]
            allowed = (int(first["bytes"]) + RECORD_BYTES * int(first["files"])) // 1024 + FIXED_KIB
            row["allowed_kib"] = str(allowed)
        if "other" in tools:
            row["other_is"] = label
        rows.append(row)
    return rows


def csv_text(rows):
    columns = []
    for row in rows:
        columns += [name for name in row if name not in columns]
    text = io.StringIO()
    writer = csv.DictWriter(text, columns, lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)
    return text.getvalue()


def heading(column, rows):
    """A column's name for a person: "icomatch / relist" for a ratio,
    "jdupes (ms)" for a time, with "other" named as the rows name it."""
    other = rows[0].get("other_is", "other") if rows else "other"
    match = re.fullmatch(r"(.+)_per_(.+)_x", column)
    if match:
        text = f"{match[1]} / {match[2]}"
    else:
        match = re.fullmatch(r"(.+)_(ms|kib)", column)
        text = f"{match[1]} ({'ms' if match[2] == 'ms' else 'KiB'})" if match else column
    return re.sub(r"\bother\b", other, text.replace("_", " "))


def cell(column, value):
    if column.endswith("_x"):
        return f"{value}x"
    if column in ("icons", "files", "bytes") or column.endswith("_kib"):
        return f"{int(value):,}"
    return value


def markdown_table(rows, columns):
    """The rows' named columns as a Markdown table; a column no row has is
    an error, so that a table cannot quietly lose one."""
    for column in columns:
        if not any(column in row for row in rows):
            raise ValueError(f"no column {column}")
    lines = ["| " + " | ".join(heading(column, rows) for column in columns) + " |"]
    lines.append("|" + "---|" * len(columns))
    for row in rows:
        lines.append("| " + " | ".join(cell(column, row[column]) if column in row else "" for column in columns) + " |")
    return lines


def report(mode, directory, label):
    """The one report of every mode: summarizes DIRECTORY's rounds, writes
    the summary CSV beside them and prints every column as a table."""
    rows = summarize(mode, directory, label)
    path = os.path.join(directory, MODES[mode][1])
    with open(path, "w") as file:
        file.write(csv_text(rows))
    columns = [name for name in rows[0] if name != "other_is"]
    print("\n".join(markdown_table(rows, columns)))
    print(f"\nwrote {path}")


def render(text, origin):
    """TEXT with every marked table written from its CSV (a path from the
    repository's root), or NOT_MEASURED while there is none; ORIGIN names
    the document in errors."""
    lines = text.split("\n")
    out = []
    index = 0
    while index < len(lines):
        line = lines[index]
        out.append(line)
        index += 1
        match = BEGIN.match(line)
        if not match:
            continue
        name, columns = match[1], match[2].split(",")
        end = f"<!-- /bench:{name} -->"
        try:
            stop = lines.index(end, index)
        except ValueError:
            raise ValueError(f"{origin}: {line} has no {end}")
        path = os.path.join(ROOT, name)
        try:
            table = markdown_table(read_csv(path), columns) if os.path.exists(path) else [NOT_MEASURED]
        except ValueError as error:
            raise ValueError(f"{name}: {error}")
        out += [""] + table + ["", end]
        index = stop + 1
    return "\n".join(out)


def stale_summaries():
    """The committed summary CSVs that differ from what their committed
    rounds give."""
    results = os.path.join(ROOT, "bench", "results")
    stale = []
    for mode, (rounds_name, summary_name, _, _) in MODES.items():
        summary_path = os.path.join(results, summary_name)
        if not os.path.exists(os.path.join(results, rounds_name)):
            if os.path.exists(summary_path):
                stale.append(f"bench/results/{summary_name}: no {rounds_name} beside it")
            continue
        if not os.path.exists(summary_path):
            stale.append(f"bench/results/{rounds_name}: no {summary_name} beside it")
            continue
        committed = read_csv(summary_path)
        label = committed[0].get("other_is", "") if committed else ""
        with open(summary_path) as file:
            committed_text = file.read()
        if committed_text != csv_text(summarize(mode, results, label)):
            stale.append(f"bench/results/{summary_name}: not what {rounds_name} gives")
    return stale


def tables(check, files):
    failures = [] if not check else stale_summaries()
    for name in files:
        path = os.path.join(ROOT, name) if not os.path.isabs(name) else name
        with open(path) as file:
            text = file.read()
        try:
            written = render(text, name)
        except (OSError, ValueError) as error:
            failures.append(f"{name}: {error}")
            continue
        if written == text:
            continue
        if check:
            for old, new in zip(text.split("\n"), written.split("\n")):
                if old != new:
                    failures.append(f"{name}: table differs from its CSV:\n  has   {old}\n  CSV   {new}")
                    break
            else:
                failures.append(f"{name}: a table has more or fewer rows than its CSV")
        else:
            with open(path, "w") as file:
                file.write(written)
            print(f"rewrote the tables of {name}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures and check:
        print("run bench/run.sh -u for the mode whose results are stale, or bench/report.py tables FILE", file=sys.stderr)
    return 1 if failures else 0


def main(arguments):
    if len(arguments) >= 3 and arguments[0] == "summarize" and arguments[1] in MODES:
        report(arguments[1], arguments[2], arguments[3] if len(arguments) > 3 else "other")
        return 0
    if arguments and arguments[0] == "tables":
        check = arguments[1:2] == ["--check"]
        return tables(check, arguments[2 if check else 1 :] or DOCUMENTS)
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
