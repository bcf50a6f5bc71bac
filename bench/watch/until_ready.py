#!/usr/bin/env python3
"""Starts a watcher, waits until it says it is ready, then stops it.

    until_ready.py CLI watch [ARGS...] FOLDER...

Prints the time from start to the "ready" event and the watcher's peak
resident memory then (VmHWM), and fails unless SIGTERM ends it with 0.
--json is added; what it prints for the files is read and dropped.
"""
import json
import signal
import subprocess
import sys
import time


def peak_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def main():
    cli, verb, *rest = sys.argv[1:]
    start = time.perf_counter()
    child = subprocess.Popen([cli, verb, "--json", *rest], stdout=subprocess.PIPE, text=True)
    for line in child.stdout:
        if '"ready"' not in line:  # the files' events: read past without parsing
            continue
        event = json.loads(line).get("event", {})
        if event.get("type") == "ready":
            ready = time.perf_counter() - start
            print(f"  ready after {ready:.3f} s, {event['folders']} folders watched, "
                  f"peak RSS {peak_mib(child.pid):.1f} MiB")
            break
    else:
        sys.exit("the watcher ended before it was ready")
    child.send_signal(signal.SIGTERM)
    child.stdout.read()
    if child.wait() != 0:
        sys.exit(f"the watcher ended with {child.returncode}")


main()
