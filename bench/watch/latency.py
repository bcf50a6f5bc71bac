#!/usr/bin/env python3
"""From a file's close to the start of its processing, in a running watcher.

    latency.py CLI [FILES]

Copies a small generated episode into a watched folder FILES times, one
after another (each once the one before is finished), and gives the median
and range of the time from the copy's close to the watcher's "started"
event for it (target: median < 1 s beyond the settle time, 5 s by default:
a file is taken only once it has been left alone that long), and to its
"finished" event.
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def make_episode(path):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=size=64x64:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
                    "-c:v", "mpeg4", "-c:a", "aac", path], check=True)


def main():
    cli = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    with tempfile.TemporaryDirectory() as work:
        master = os.path.join(work, "master.mkv")
        folder = os.path.join(work, "watched")
        os.mkdir(folder)
        make_episode(master)
        child = subprocess.Popen([cli, "watch", "--json", folder], stdout=subprocess.PIPE, text=True)
        events = (json.loads(line).get("event", {}) for line in child.stdout)
        next(e for e in events if e.get("type") == "ready")
        delays = []
        totals = []
        for n in range(count):
            path = os.path.join(folder, f"episode {n}.mkv")
            with open(master, "rb") as source, open(path, "wb") as target:
                shutil.copyfileobj(source, target)
            closed = time.perf_counter()
            next(e for e in events if e.get("type") == "started" and e.get("path") == path)
            delays.append(time.perf_counter() - closed)
            next(e for e in events if e.get("type") == "finished" and e.get("path") == path)
            totals.append(time.perf_counter() - closed)
        child.send_signal(signal.SIGTERM)
        child.stdout.read()
        child.wait()
    print(f"  close to start of processing: median {statistics.median(delays) * 1000:.0f} ms "
          f"({min(delays) * 1000:.0f}-{max(delays) * 1000:.0f} ms) over {count} files")
    print(f"  close to the end of processing: median {statistics.median(totals) * 1000:.0f} ms "
          f"({min(totals) * 1000:.0f}-{max(totals) * 1000:.0f} ms)")


main()
