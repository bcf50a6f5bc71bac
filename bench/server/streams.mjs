// The Stream Selector over HTTP: 20,000 files the server holds (copies of one
// small real file, identified by the server), its page opened in
// headless Chromium from the release tarnwick-cli serve: the first rows painted
// and the whole table, from the start of the page's load, and the bytes of the
// file list on the wire as sent and as gzip would send them (a reverse proxy's
// compression); and a small command's round trip from the page. The desktop's
// figures are bench/streams/run-webkit.sh's.
//
//   node bench/server/streams.mjs [FILES]     (after bench/release-cli.sh)
import { spawn, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";
import { makeMediaFolder } from "../../tests/e2e/media.mjs";

const root = fileURLToPath(new URL("../../", import.meta.url));
const cli = join(root, "build/bench/backend/tarnwick-cli");
const files = Number(process.argv[2] ?? 20000);
const measure = readFileSync(new URL("../streams/measure.js", import.meta.url), "utf8");
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const work = mkdtempSync(join(tmpdir(), "tarnwick-bench-server-"));
const library = join(work, "library");
// Copies of one real file of four tracks (17 KB), identified by the server's
// own probe run: folders of 100 episodes.
mkdirSync(join(work, "sample"));
const sample = join(await makeMediaFolder(join(work, "sample")), "a.mkv");
for (let made = 0; made < files; made++) {
  const season = join(library, `Show ${String(Math.floor(made / 100)).padStart(4, "0")}`, "Season 1");
  if (made % 100 === 0) mkdirSync(season, { recursive: true });
  copyFileSync(sample, join(season, `Show S01E${String(made % 100).padStart(3, "0")}.mkv`));
}
const cache = join(work, "cache");
const users = join(work, "users.json");
spawnSync(cli, ["user", "add", "ann", "--role", "admin", "--users", users], { input: "bench password\n" });
const server = spawn(cli, ["serve", "--listen", "127.0.0.1:0", "--library", library, "--users", users], {
  env: { ...process.env, XDG_DATA_HOME: work, XDG_CACHE_HOME: cache },
  stdio: ["ignore", "ignore", "pipe"],
});
const origin = await new Promise((resolve) => {
  let log = "";
  server.stderr.on("data", (chunk) => {
    log += chunk;
    const found = /listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(log);
    if (found) resolve(found[1]);
  });
});

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
});
try {
  const context = await browser.newContext({ viewport: { width: 1000, height: 620 } });
  const host = await context.newPage();
  await host.goto(origin + "/signin.html");
  await host.fill('input[name="name"]', "ann");
  await host.fill('input[name="password"]', "bench password");
  await host.click('button[type="submit"]');
  await host.waitForURL(origin + "/server.html");
  await host.waitForFunction(() => window.__tarnwick !== undefined);
  // The server identifies the library as a browser's Review does.
  await host.evaluate(async (folder) => {
    const bridge = window.__tarnwick;
    await bridge.request({ kind: "invoke", cmd: "scan", args: { paths: [folder] } });
    const done = new Promise((resolve) =>
      bridge.subscribe((push) => push.kind === "channel" && push.id === 901 && push.message.type === "done" && resolve()));
    await bridge.request({ kind: "invoke", cmd: "probe_files", args: { onEvent: { $channel: 901 } } });
    await done;
  }, library);

  // A small command's round trip from the page, through the bridge's HTTP transport.
  const trips = await host.evaluate(async () => {
    const times = [];
    for (let i = 0; i < 500; i++) {
      const start = performance.now();
      await window.__tarnwick.request({ kind: "invoke", cmd: "get_probe_failures", args: {} });
      times.push(performance.now() - start);
    }
    return times.sort((a, b) => a - b);
  });
  console.log(`a command's round trip from the page over HTTP (500 calls of get_probe_failures): ` +
    `median ${trips[250].toFixed(2)} ms, p99 ${trips[495].toFixed(2)} ms`);

  const painted = [], complete = [];
  let sent = 0, zipped = 0;
  for (let round = 0; round < 3; round++) {
    const page = await context.newPage();
    const bodies = [];
    page.on("response", async (response) => {
      if (!response.url().endsWith("/api/request") || !response.request().postData()?.includes("get_probe_rows")) return;
      bodies.push(await response.body());
    });
    await page.goto(origin + "/streams.html?label=streams");
    const load = await page.evaluate(`(${measure})("load")`);
    painted.push(load.ms);
    complete.push(load.completeMs);
    await page.waitForTimeout(200);
    sent = bodies.reduce((sum, body) => sum + body.length, 0);
    zipped = bodies.reduce((sum, body) => sum + gzipSync(body).length, 0);
    await page.close();
  }
  console.log(
    `${files} files over HTTP, Chromium: first rows painted ${median(painted).toFixed(0)} ms, whole table ${median(complete).toFixed(0)} ms ` +
      `(rounds: ${painted.map((v) => v.toFixed(0)).join(", ")} / ${complete.map((v) => v.toFixed(0)).join(", ")})\n` +
      `  file list on the wire: ${(sent / 1048576).toFixed(1)} MB as sent, ${(zipped / 1024).toFixed(0)} KB with gzip`,
  );
} finally {
  await browser.close();
  server.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
