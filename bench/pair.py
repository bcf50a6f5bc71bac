#!/usr/bin/env python3
"""Times two commands in turn and prints their figures and ratio.

    bench/pair.py [-n RUNS] A_COMMAND B_COMMAND

Each command is a shell command line. After one warm-up run of each, A and B
run alternately RUNS times; every run is timed as a whole process (wall time,
and peak resident memory from the system's accounting of the finished
child). Medians are quoted, with the range, and the ratio A ÷ B of the
medians and the median of the run-by-run ratios (which holds when the
machine's speed drifts during the rounds).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(command):
    start = time.perf_counter()
    child = subprocess.Popen(["sh", "-c", command], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"exit status {child.returncode}: {command}")
    return wall, usage.ru_maxrss / 1024  # KiB -> MiB


def describe(name, runs):
    walls = [wall for wall, _ in runs]
    peaks = [peak for _, peak in runs]
    print(f"  {name}: {statistics.median(walls):.3f} s median ({min(walls):.3f}-{max(walls):.3f}), "
          f"peak RSS {statistics.median(peaks):.1f} MiB median ({min(peaks):.1f}-{max(peaks):.1f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-n", "--runs", type=int, default=5)
    parser.add_argument("a")
    parser.add_argument("b")
    options = parser.parse_args()
    run_once(options.a)
    run_once(options.b)
    a_runs, b_runs = [], []
    for _ in range(options.runs):
        a_runs.append(run_once(options.a))
        b_runs.append(run_once(options.b))
    describe("A", a_runs)
    describe("B", b_runs)
    medians = statistics.median(w for w, _ in a_runs) / statistics.median(w for w, _ in b_runs)
    paired = statistics.median(a[0] / b[0] for a, b in zip(a_runs, b_runs))
    print(f"  ratio A/B: {medians:.3f} (medians), {paired:.3f} (median of paired runs)")


if __name__ == "__main__":
    main()
