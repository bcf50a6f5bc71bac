#!/usr/bin/env python3
"""Remux and in-place edit costs on a generated ~200 MB file.

(1) A remux through tarnwick-cli against the same mkvmerge command run bare
    (at the tools' idle priority, and at normal priority), in the same run.
(2) An in-place edit through tarnwick-cli against the remux of the same file.

Builds a release harness in build/bench first (or times the one --harness
names, with its own mkvtoolnix folder beside it). Usage:
    bench/process/run.py [--rounds N] [--seconds S] [--harness PATH] [--compare PATH]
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

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.join(ROOT, "build", "bench")
CLI = os.path.join(BUILD, "backend", "tarnwick-cli")


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DTARNWICK_SANITIZE=OFF", "-DTARNWICK_BUILD_TESTS=OFF", "-DTARNWICK_BUILD_SHELL=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--parallel", "2", "--target", "tarnwick-cli"], check=True,
                   stdout=subprocess.DEVNULL)


def make_source(path, seconds):
    # High-bitrate video and two AAC tracks: about 200 MB for 140 seconds, with
    # packets of realistic sizes (mkvmerge's cost goes with their number).
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", f"testsrc2=size=1280x720:rate=25:duration={seconds}",
                    "-f", "lavfi", "-i", f"anoisesrc=r=48000:d={seconds}",
                    "-map", "0", "-map", "1", "-map", "1", "-c:v", "mpeg4", "-q:v", "1",
                    "-c:a", "aac", "-b:a", "128k", path], check=True)


class Cli:
    path = CLI
    def __init__(self, data_home, path=None):
        env = dict(os.environ, XDG_DATA_HOME=data_home, XDG_CACHE_HOME=os.path.join(data_home, "cache"))
        self.proc = subprocess.Popen([path or Cli.path, "invoke"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                     text=True, bufsize=1)

    def send(self, cmd, args=None):
        self.proc.stdin.write(json.dumps({"cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()

    def until_done(self, channel):
        for line in self.proc.stdout:
            value = json.loads(line)
            if value.get("channel") == channel and value["event"]["type"] == "done":
                return value["event"]
        raise RuntimeError("harness ended early")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def timed_cli_run(folder, data_home, selection, harness=None):
    """Seconds from `process` to its "done" event; identification not counted."""
    cli = Cli(data_home, harness)
    cli.send("scan", {"paths": [folder]})
    cli.send("probe_files", {"onEvent": {"$channel": 1}})
    cli.until_done(1)
    cli.send("set_selections", {"selections": [selection]})
    start = time.perf_counter()
    cli.send("process", {"onEvent": {"$channel": 2}})
    done = cli.until_done(2)
    elapsed = time.perf_counter() - start
    cli.close()
    if done["error_count"] or done["warning_count"]:
        raise RuntimeError(f"run failed: {done}")
    return elapsed


def selection(path, kept, **changes):
    value = {"probe_index": 0, "input_path": path, "episode_stem": None, "title": "", "title_staged": False,
             "date": None, "selected_track_ids": kept, "track_edits": []}
    value.update(changes)
    return value


def timed_bare(source, folder, idle):
    # The command line the harness gives mkvmerge for the remux selection.
    output = os.path.join(folder, "a.tarnwick-bare.tmp.mkv")
    command = ["mkvmerge", "-o", output, "--title", "", "--video-tracks", "0", "--audio-tracks", "1",
               "--no-subtitles", source]
    if idle:
        command = ["nice", "-n", "19", "ionice", "-c", "3"] + command
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    os.replace(output, source)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=140)
    parser.add_argument("--harness")
    parser.add_argument("--compare", help="a second harness whose remux is timed in the same rounds")
    options = parser.parse_args()
    if options.harness:
        Cli.path = os.path.abspath(options.harness)
    else:
        build()
    work = tempfile.mkdtemp(prefix="tarnwick-bench-")
    try:
        source = os.path.join(work, "source.mkv")
        make_source(source, options.seconds)
        folder = os.path.join(work, "media")
        os.mkdir(folder)
        data_home = os.path.join(work, "data")
        os.mkdir(data_home)
        target = os.path.join(folder, "a.mkv")
        size_mb = os.path.getsize(source) / 1048576
        times = {"bare idle": [], "bare normal": [], "remux": [], "edit": []}
        if options.compare:
            times["remux compared"] = []
        for _ in range(options.rounds):
            for name in times:
                shutil.copyfile(source, target)
                subprocess.run(["sync"])
                if name == "remux":
                    times[name].append(timed_cli_run(folder, data_home, selection(target, [0, 1])))
                elif name == "remux compared":
                    times[name].append(timed_cli_run(folder, data_home, selection(target, [0, 1]),
                                                     os.path.abspath(options.compare)))
                elif name == "edit":
                    times[name].append(timed_cli_run(folder, data_home, selection(
                        target, [0, 1, 2], title="Bench", title_staged=True)))
                else:
                    times[name].append(timed_bare(target, folder, name == "bare idle"))
                os.remove(target)
        print(f"file: {size_mb:.0f} MB, rounds: {options.rounds}")
        for name, values in times.items():
            print(f"  {name:12s} median {statistics.median(values):7.3f} s  best {min(values):7.3f} s"
                  f"   all: {', '.join(f'{v:.3f}' for v in values)}")
        # Each round times every variant back to back, so the ratio within a
        # round shares the machine's state; their median is the steadiest figure.
        paired = lambda name: statistics.median(r / b for r, b in zip(times[name], times["bare idle"]))
        print(f"paired: (1) median of the rounds' remux / bare idle: {paired('remux'):.3f} (target <= 1.03)")
        if options.compare:
            print(f"paired: the compared harness's remux / bare idle: {paired('remux compared'):.3f}")
        # On a shared machine the best of several rounds is the steadier figure.
        for label, pick in (("median", statistics.median), ("best", min)):
            t = {name: pick(values) for name, values in times.items()}
            print(f"{label}: (1) remux via tarnwick-cli / bare mkvmerge at the same idle priority: "
                  f"{t['remux'] / t['bare idle']:.3f} (target <= 1.03), / bare at normal priority: "
                  f"{t['remux'] / t['bare normal']:.3f}; (2) in-place edit / remux: {t['edit'] / t['remux']:.4f}")
            if options.compare:
                print(f"{label}: the compared harness's remux / bare mkvmerge at idle priority: "
                      f"{t['remux compared'] / t['bare idle']:.3f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
