#!/usr/bin/env python3
"""Times get_probe_results in a running harness holding many probed files:
from the request to the whole reply read back, against Python's own
json.dumps of the same results (the yardstick), in the same run.

    reply_time.py HARNESS FOLDER [ROUNDS]
"""
import json
import statistics
import subprocess
import sys
import time


def main():
    harness, folder = sys.argv[1:3]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    cli = subprocess.Popen([harness, "invoke"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def send(value):
        cli.stdin.write((json.dumps(value) + "\n").encode())
        cli.stdin.flush()

    send({"cmd": "scan", "args": {"paths": [folder]}})
    send({"cmd": "probe_files", "args": {"onEvent": {"$channel": 1}}})
    for line in cli.stdout:
        value = json.loads(line)
        if value.get("channel") == 1 and value["event"]["type"] == "done":
            break
    ours, theirs, size = [], [], 0
    for _ in range(rounds):
        start = time.perf_counter()
        send({"cmd": "get_probe_results"})
        line = cli.stdout.readline()
        ours.append(time.perf_counter() - start)
        results = json.loads(line)["ok"]
        size = len(line) - len(b'{"reply":"get_probe_results","ok":}\n')
        start = time.perf_counter()
        json.dumps(results, separators=(",", ":"), ensure_ascii=False)
        theirs.append(time.perf_counter() - start)
    cli.stdin.close()
    cli.wait()
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"get_probe_results for {len(results)} files: {size} bytes of JSON")
    print(f"  reply (serialize, write, read back): median {a:.3f} s   all: {', '.join(f'{v:.3f}' for v in ours)}")
    print(f"  Python json.dumps of the same:       median {b:.3f} s   all: {', '.join(f'{v:.3f}' for v in theirs)}")
    print(f"  ratio {a / b:.2f}")


main()
