#!/usr/bin/env python3
"""Fails when a table of README.md, CONTRIBUTING.md or bench/README.md is
not what the CSV it names gives, or a committed summary CSV is not what its
rounds give; says which, and how to write them again. CI runs it in the
format gate: python3 bench/check_tables.py"""

import sys

import report

if __name__ == "__main__":
    sys.exit(report.tables(True, report.DOCUMENTS))
