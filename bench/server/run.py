#!/usr/bin/env python3
"""The server's figures, each against a baseline in the same run:

  - a command's round trip on loopback (POST /api/request over one kept-alive
    connection) against the same command through the JSON-lines harness
    (`tarnwick-cli invoke`'s pipe): median and 99th percentile;
  - a processing run (remuxes of generated episodes, one audio track dropped)
    watched by fifty browsers' sockets against the same run watched by none.

Builds a release tarnwick-cli in build/bench first. Usage:
    bench/server/run.py [--calls N] [--rounds N] [--files N] [--seconds S] [--watchers N]
The Stream Selector over HTTP is bench/server/streams.mjs.
"""
import argparse
import base64
import http.client
import importlib.util
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, path):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, path))
    module = importlib.util.module_from_spec(found)
    sys.modules[name] = module
    found.loader.exec_module(module)
    return module


# The release build and the harness driver (bench/cli/run.py imports it as "run"),
# then the episodes and their planned selections.
process_bench = load("run", "../process/run.py")
cli_bench = load("cli_bench", "../cli/run.py")

CLI = process_bench.CLI
PASSWORD = "bench password"


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


class Server:
    """tarnwick-cli serve on 127.0.0.1 with one admin, signed in."""

    def __init__(self, work, library):
        self.home = tempfile.mkdtemp(dir=work)
        users = os.path.join(self.home, "users.json")
        subprocess.run([CLI, "user", "add", "ann", "--role", "admin", "--users", users],
                       input=PASSWORD + "\n", text=True, check=True, capture_output=True)
        env = dict(os.environ, XDG_DATA_HOME=self.home, XDG_CACHE_HOME=os.path.join(self.home, "cache"))
        self.process = subprocess.Popen(
            [CLI, "serve", "--listen", "127.0.0.1:0", "--library", library, "--users", users],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line = self.process.stderr.readline()
        self.port = int(re.search(r":(\d+)/$", line.strip()).group(1))
        self.origin = f"http://127.0.0.1:{self.port}"
        self.connection = http.client.HTTPConnection("127.0.0.1", self.port)
        self.connection.request("POST", "/api/signin", body=f"name=ann&password={PASSWORD.replace(' ', '+')}",
                                headers={"Origin": self.origin})
        answer = self.connection.getresponse()
        answer.read()
        self.cookie = answer.getheader("Set-Cookie").split(";")[0]
        self.connection.request("GET", "/api/session", headers={"Cookie": self.cookie})
        self.token = json.loads(self.connection.getresponse().read())["token"]

    def request(self, message, page=0):
        self.connection.request("POST", "/api/request", body=json.dumps(message), headers={
            "Cookie": self.cookie, "Origin": self.origin, "X-Tarnwick-Token": self.token,
            "X-Tarnwick-Page": str(page), "Content-Type": "application/json"})
        return json.loads(self.connection.getresponse().read())

    def socket(self):
        return Socket(self)

    def close(self):
        self.connection.close()
        self.process.terminate()
        self.process.wait()


class Socket:
    """A page's WebSocket, read as a browser would: every push, until closed."""

    def __init__(self, server):
        self.raw = socket.create_connection(("127.0.0.1", server.port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.raw.sendall((f"GET /api/socket HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\nUpgrade: websocket\r\n"
                          f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                          f"Origin: {server.origin}\r\nCookie: {server.cookie}\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.raw.recv(4096)
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(head.decode())
        self.page = self.next()["page"]

    def _take(self, count):
        while len(self.buffer) < count:
            chunk = self.raw.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def next(self):
        """The next text message (a server's frames are never masked)."""
        first, second = self._take(2)
        length = second & 0x7F
        if length == 126:
            length = int.from_bytes(self._take(2), "big")
        elif length == 127:
            length = int.from_bytes(self._take(8), "big")
        payload = self._take(length)
        if first & 0x0F == 0x8:
            raise EOFError
        if first & 0x0F in (0x9, 0xA):  # a ping or pong: not a push
            return self.next()
        return json.loads(payload)

    def drain(self):
        try:
            while True:
                self.next()
        except (EOFError, OSError):
            pass

    def close(self):
        try:
            self.raw.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.raw.close()


def round_trips(work, calls):
    library = os.path.join(work, "empty-library")
    os.makedirs(library, exist_ok=True)
    server = Server(work, library)
    message = {"kind": "invoke", "cmd": "get_probe_failures", "args": {}}
    http_times = []
    for _ in range(calls):
        start = time.perf_counter()
        server.request(message)
        http_times.append(time.perf_counter() - start)
    server.close()
    harness = process_bench.Cli(os.path.join(work, "harness-home"))
    pipe_times = []
    for _ in range(calls):
        start = time.perf_counter()
        harness.send("get_probe_failures")
        harness.proc.stdout.readline()
        pipe_times.append(time.perf_counter() - start)
    harness.close()
    print(f"a command's round trip on loopback, {calls} calls of get_probe_failures (ms)")
    for name, times in (("HTTP POST /api/request", http_times), ("harness pipe (invoke)", pipe_times)):
        print(f"  {name:24} median {statistics.median(times) * 1e3:6.3f}   p99 {percentile(times, 0.99) * 1e3:6.3f}")


def timed_run(server, folder, selections, watchers):
    """From the start of `process` to its "done", with `watchers` sockets reading every push."""
    watching = [server.socket() for _ in range(watchers)]
    readers = [threading.Thread(target=w.drain) for w in watching]
    for reader in readers:
        reader.start()
    page = server.socket()
    server.request({"kind": "invoke", "cmd": "scan", "args": {"paths": [folder]}}, page.page)
    server.request({"kind": "invoke", "cmd": "probe_files", "args": {"onEvent": {"$channel": 1}}}, page.page)
    while not (page_message := page.next()).get("kind") == "channel" or page_message["message"]["type"] != "done":
        pass
    server.request({"kind": "invoke", "cmd": "set_selections", "args": {"selections": selections}}, page.page)
    start = time.perf_counter()
    answer = server.request({"kind": "invoke", "cmd": "process", "args": {"onEvent": {"$channel": 2}}}, page.page)
    if "err" in answer:
        raise RuntimeError(answer)
    while True:
        push = page.next()
        if push.get("kind") == "channel" and push["id"] == 2 and push["message"]["type"] == "done":
            done = push["message"]
            break
    elapsed = time.perf_counter() - start
    if done["error_count"]:
        raise RuntimeError(f"run failed: {done}")
    page.close()
    for w in watching:
        w.close()
    for reader in readers:
        reader.join()
    return elapsed


def watched_runs(work, rounds, files, seconds, watchers):
    source = os.path.join(work, "source")
    os.makedirs(source)
    cli_bench.make_library(source, files, seconds)
    times = {0: [], watchers: []}
    for round_number in range(rounds):
        order = (0, watchers) if round_number % 2 == 0 else (watchers, 0)
        for count in order:
            library = os.path.join(work, f"library-{count}")
            shutil.rmtree(library, ignore_errors=True)
            shutil.copytree(source, library)
            selections = cli_bench.planned_selections(library, os.path.join(work, "plan-home"))
            server = Server(work, library)
            times[count].append(timed_run(server, library, selections, count))
            server.close()
    none, many = statistics.median(times[0]), statistics.median(times[watchers])
    print(f"a processing run of {files} files, {rounds} rounds (median seconds)")
    print(f"  watched by none        {none:7.3f}   {[round(t, 3) for t in times[0]]}")
    print(f"  watched by {watchers:3} sockets {many:7.3f}   {[round(t, 3) for t in times[watchers]]}")
    print(f"  ratio                  {many / none:7.3f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--files", type=int, default=4)
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--watchers", type=int, default=50)
    args = parser.parse_args()
    process_bench.build()
    with tempfile.TemporaryDirectory() as work:
        round_trips(work, args.calls)
        watched_runs(work, args.rounds, args.files, args.seconds, args.watchers)


if __name__ == "__main__":
    main()
