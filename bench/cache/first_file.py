#!/usr/bin/env python3
"""The watcher's first file: from its close to the end of its tidying.

    first_file.py [-n ROUNDS] MASTER LABEL=CLI:CACHE_HOME...

Each round starts, for every LABEL in turn, a fresh `CLI watch --json
--keep-audio en` on an empty folder, with XDG_CACHE_HOME=CACHE_HOME, waits
until it is ready, copies MASTER (an episode with audio besides English, so
that it is remuxed) into the folder and times from the copy's close to the
watcher's "finished" event; then stops it. Prints each label's median and
range, and the ratio of each label's median to the first label's.
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time


def first_file_seconds(cli, cache_home, master):
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, XDG_CACHE_HOME=cache_home, TARNWICK_PROBE_CACHE="on")
        child = subprocess.Popen([cli, "watch", "--json", "--keep-audio", "en", folder], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, env=env)
        events = (json.loads(line).get("event", {}) for line in child.stdout)
        next(e for e in events if e.get("type") == "ready")
        path = os.path.join(folder, "episode.mkv")
        with open(master, "rb") as source, open(path, "wb") as target:
            shutil.copyfileobj(source, target)
        closed = time.perf_counter()
        finished = next(e for e in events if e.get("type") == "finished" and e.get("path") == path)
        seconds = time.perf_counter() - closed
        if finished.get("outcome") != "ok":
            raise SystemExit(f"{cli}: the first file was not tidied: {finished}")
        child.send_signal(signal.SIGTERM)
        child.stdout.read()
        child.wait()
        return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-n", "--rounds", type=int, default=5)
    parser.add_argument("master")
    parser.add_argument("configs", nargs="+")
    options = parser.parse_args()
    configs = []
    for config in options.configs:
        label, rest = config.split("=", 1)
        cli, cache_home = rest.split(":", 1)
        configs.append((label, cli, cache_home))
    times = {label: [] for label, _, _ in configs}
    for _ in range(options.rounds):
        for label, cli, cache_home in configs:
            times[label].append(first_file_seconds(cli, cache_home, options.master))
    first = statistics.median(times[configs[0][0]])
    for label, _, _ in configs:
        runs = times[label]
        median = statistics.median(runs)
        print(f"  {label}: {median * 1000:.0f} ms median ({min(runs) * 1000:.0f}-{max(runs) * 1000:.0f} ms), "
              f"{median / first:.2f} x {configs[0][0]}")


main()
