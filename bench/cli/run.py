#!/usr/bin/env python3
"""`tarnwick-cli tidy` against the harness doing the same work, in the same run.

Both sides start from fresh copies of the same generated files and do the same
thing: identify them, then remux each with one audio track dropped. The harness
side is driven as the window drives the backend (scan, probe_files,
set_selections with the selections tidy planned, process); the tidy side is one
command. Prints each side's median and their ratio.

Builds a release tarnwick-cli in build/bench first. Usage:
    bench/cli/run.py [--rounds N] [--files N] [--seconds S]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "process"))
import run as process_bench  # noqa: E402  the harness driver and the release build

CLI = process_bench.CLI
RULES = ["--keep-audio", "en"]


def make_library(folder, files, seconds):
    first = os.path.join(folder, "S01E01.mkv")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", f"testsrc2=size=640x360:rate=25:duration={seconds}",
                    "-f", "lavfi", "-i", f"anoisesrc=r=48000:d={seconds}",
                    "-map", "0", "-map", "1", "-map", "1", "-c:v", "mpeg4", "-q:v", "2",
                    "-c:a", "aac", "-b:a", "128k", "-metadata:s:a:0", "language=eng",
                    "-metadata:s:a:1", "language=jpn", first], check=True)
    for n in range(2, files + 1):
        shutil.copyfile(first, os.path.join(folder, f"S01E{n:02d}.mkv"))


def env_for(home):
    return dict(os.environ, XDG_DATA_HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"))


def timed_tidy(folder, home):
    start = time.perf_counter()
    run = subprocess.run([CLI, "tidy", *RULES, folder], env=env_for(home), stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if run.returncode != 0:
        raise RuntimeError(f"tidy exited with {run.returncode}")
    return elapsed


def planned_selections(folder, home):
    out = subprocess.run([CLI, "plan", "--json", *RULES, folder], env=env_for(home), check=True,
                         capture_output=True, text=True).stdout
    return [entry["selection"] for entry in json.loads(out)["files"]]


def timed_harness(folder, home, selections):
    """Identification and processing, as tidy does them."""
    start = time.perf_counter()
    cli = process_bench.Cli(home)
    cli.send("scan", {"paths": [folder]})
    cli.send("probe_files", {"onEvent": {"$channel": 1}})
    cli.until_done(1)
    cli.send("set_selections", {"selections": selections})
    cli.send("process", {"onEvent": {"$channel": 2}})
    done = cli.until_done(2)
    cli.close()
    elapsed = time.perf_counter() - start
    if done["error_count"] or done["warning_count"]:
        raise RuntimeError(f"run failed: {done}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--files", type=int, default=4)
    parser.add_argument("--seconds", type=int, default=30)
    args = parser.parse_args()
    process_bench.build()
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source")
        os.mkdir(source)
        make_library(source, args.files, args.seconds)
        size_mb = sum(os.path.getsize(os.path.join(source, f)) for f in os.listdir(source)) / 1048576
        tidy_times, harness_times = [], []
        for round_number in range(args.rounds):
            # Alternate which side goes first, so neither always meets a warm cache.
            for side in (("tidy", "harness") if round_number % 2 == 0 else ("harness", "tidy")):
                folder = os.path.join(work, side)
                home = os.path.join(work, side + "-home")
                shutil.rmtree(folder, ignore_errors=True)
                shutil.rmtree(home, ignore_errors=True)
                shutil.copytree(source, folder)
                os.mkdir(home)
                if side == "tidy":
                    tidy_times.append(timed_tidy(folder, home))
                else:
                    selections = planned_selections(folder, os.path.join(work, "plan-home"))
                    harness_times.append(timed_harness(folder, home, selections))
        tidy, harness = statistics.median(tidy_times), statistics.median(harness_times)
        print(f"{args.files} files, {size_mb:.0f} MB, {args.rounds} rounds (median seconds)")
        print(f"  tarnwick-cli tidy   {tidy:7.3f}   {[round(t, 3) for t in tidy_times]}")
        print(f"  harness run         {harness:7.3f}   {[round(t, 3) for t in harness_times]}")
        print(f"  ratio tidy/harness  {tidy / harness:7.3f}")


if __name__ == "__main__":
    main()
