#!/usr/bin/env python3
"""Three harnesses identifying overlapping folders at once, from an empty
probe cache; afterwards, what the cache holds.

    three_at_once.py [-n ROUNDS] CLI FOLDER_A FOLDER_B FOLDER_C

Harness 1 identifies A and B, harness 2 B and C, harness 3 C and A, all
started together. Then, per round: the entries the cache holds against the
files there are, whether SQLite finds the database sound (PRAGMA
integrity_check), and a fourth run over all three folders: its hits and
misses (`cache stats`). A JSON cache of earlier versions is counted instead
(its entries; no check or fourth run).
"""
import argparse
import json
import os
import sqlite3
import subprocess
import tempfile


def probe_script(folders):
    lines = [{"cmd": "scan", "args": {"paths": folders}},
             {"cmd": "probe_files", "args": {"onEvent": {"$channel": 1}}}, {"wait": 1}]
    return "".join(json.dumps(line) + "\n" for line in lines)


def media_count(folders):
    return sum(1 for folder in folders for name in os.listdir(folder) if name.endswith((".mkv", ".mp4")))


def one_round(cli, folders, cache_home):
    env = dict(os.environ, XDG_CACHE_HOME=cache_home, TARNWICK_PROBE_CACHE="on")
    pairs = [[folders[0], folders[1]], [folders[1], folders[2]], [folders[2], folders[0]]]
    children = [subprocess.Popen([cli, "invoke"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True, env=env)
                for _ in pairs]
    for child, pair in zip(children, pairs):
        child.stdin.write(probe_script(pair))
        child.stdin.close()
    for child in children:
        child.wait()
    cache = os.path.join(cache_home, "tarnwick")
    database = os.path.join(cache, "probe-cache.sqlite")
    if not os.path.exists(database):
        with open(os.path.join(cache, "probe-cache.json")) as source:
            return f"{len(json.load(source)['entries'])} entries (JSON cache)"
    with sqlite3.connect(database) as db:
        entries = db.execute("SELECT count(*) FROM entries").fetchone()[0]
        sound = db.execute("PRAGMA integrity_check").fetchone()[0]
    subprocess.run([cli, "invoke"], input=probe_script(folders), stdout=subprocess.DEVNULL, text=True, env=env,
                   check=True)
    stats = json.loads(subprocess.run([cli, "cache", "stats", "--json"], capture_output=True, text=True, env=env,
                                      check=True).stdout)
    last = stats["runs"][0]
    return f"{entries} entries, integrity_check {sound}; a fourth run: {last['hits']} hits, {last['misses']} misses"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-n", "--rounds", type=int, default=3)
    parser.add_argument("cli")
    parser.add_argument("folders", nargs=3)
    options = parser.parse_args()
    print(f"  files: {media_count(options.folders)}")
    for n in range(options.rounds):
        with tempfile.TemporaryDirectory() as cache_home:
            print(f"  round {n + 1}: {one_round(options.cli, options.folders, cache_home)}")


main()
