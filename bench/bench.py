#!/usr/bin/env python3
"""Measures cyfry against the floor: the same dialogue in raw system calls.

Usage: bench.py [--short] PROGRAM

Builds the floor (floor.c beside this file) with the C compiler, then prints
one table: a run's median wall time on empty input, peak memory, and the
throughput on 100 MB of digits and on 100 MB of blanks before a number,
each with its ratio to the floor. A last row measures a C++ program that
only starts the standard streams (streams.cpp): the start-up cost that any
program reading std::cin carries. Ratios are medians of paired runs, the
program and the floor one right after the other, in alternating order.
It only measures and prints; no figure makes it fail.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GNU_TIME = "/usr/bin/time"  # Debian's time, not the shell's keyword
MB = 1000 * 1000


def build(folder, source):
    """Compiles `source` from beside this file, statically, into `folder`."""
    name, suffix = os.path.splitext(source)
    if suffix == ".c":
        compiler = os.environ.get("CC") or shutil.which("cc") or "gcc"
    else:
        compiler = os.environ.get("CXX") or shutil.which("c++") or "g++"
    binary = os.path.join(folder, name)
    subprocess.run([compiler, "-O2", "-static", "-o", binary,
                    os.path.join(HERE, source)], check=True)
    return binary


def timed_run(program, stdin_path):
    """Wall seconds of one run of `program`, its output thrown away."""
    stdin = os.open(stdin_path, os.O_RDONLY)
    stdout = os.open(os.devnull, os.O_WRONLY)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, stdin, 0),
                   (os.POSIX_SPAWN_DUP2, stdout, 1)]
        start = time.perf_counter()
        pid = os.posix_spawn(program, [program], {}, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        seconds = time.perf_counter() - start
    finally:
        os.close(stdin)
        os.close(stdout)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed on %s" % (program, stdin_path))
    return seconds


def peak_kib(program, stdin_path):
    """Peak resident KiB of one run, as GNU time measures it: from a small
    process of its own, since a child's peak starts out at the size of
    whoever forked it."""
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run([GNU_TIME, "-f", "%M", program], stdin=stdin,
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, check=True)
    return int(result.stderr)


def paired(program, floor, stdin_path, runs):
    """Median times of both and the median ratio of paired runs."""
    times = {program: [], floor: []}
    ratios = []
    timed_run(program, stdin_path)  # warm the page cache and the binaries
    timed_run(floor, stdin_path)
    for i in range(runs):
        order = (program, floor) if i % 2 == 0 else (floor, program)
        pair = {}
        for which in order:
            pair[which] = timed_run(which, stdin_path)
            times[which].append(pair[which])
        ratios.append(pair[program] / pair[floor])
    return (statistics.median(times[program]), statistics.median(times[floor]),
            statistics.median(ratios))


def write_input(path, size, fill, tail):
    chunk = (fill * (MB // len(fill) + 1))[:MB]
    with open(path, "wb") as out:
        left = size
        while left > 0:
            out.write(chunk[:min(left, MB)])
            left -= MB
        out.write(tail)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", help="the cyfry binary to measure")
    parser.add_argument("--short", action="store_true",
                        help="a quick pass with small inputs, to check the "
                        "benchmark itself works")
    args = parser.parse_args()
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("%s is not installed (Debian package time); it measures "
                 "the peak memory" % GNU_TIME)
    program = os.path.abspath(args.program)
    start_runs, stream_runs, size = (20, 3, 1 * MB) if args.short \
        else (1000, 15, 100 * MB)

    with tempfile.TemporaryDirectory(prefix="cyfry-bench-") as folder:
        floor = build(folder, "floor.c")
        streams = build(folder, "streams.cpp")
        digits = os.path.join(folder, "digits")
        blanks = os.path.join(folder, "blanks")
        write_input(digits, size, b"1234567890", b"\n")
        write_input(blanks, size, b" " * 63 + b"\n", b"42\n")

        cases = [("one run, empty input (%d pairs)" % start_runs, os.devnull,
                  start_runs, program)]
        for name, path in (("digits", digits), ("blanks, then 42", blanks)):
            label = "%d MB of %s (%d pairs)" % (size // MB, name, stream_runs)
            cases.append((label, path, stream_runs, program))
        cases.append(("reference: streams started, nothing done",
                      os.devnull, start_runs, streams))
        table = [("case", "program", "floor", "time ratio", "program peak",
                  "floor peak")]
        for label, path, runs, measured in cases:
            mine, base, ratio = paired(measured, floor, path, runs)
            if path == os.devnull:
                figures = ["%.0f us" % (t * 1e6) for t in (mine, base)]
            else:
                figures = ["%.0f MB/s" % (size / MB / t) for t in (mine, base)]
            peaks = ["%.1f MiB" % (peak_kib(which, path) / 1024)
                     for which in (measured, floor)]
            table.append((label, *figures, "%.2f x" % ratio, *peaks))

    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    for n, row in enumerate(table):
        print("| " + " | ".join(cell.ljust(w) for cell, w in
                                zip(row, widths)) + " |")
        if n == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")


if __name__ == "__main__":
    main()
