#!/usr/bin/env node
// The Stream Selector in the real application (WebKitGTK under a virtual X
// server), on 2,000 and 20,000 generated files × 8 tracks and, in the same
// run, on 20. The files are seeded through the test variant's own command.
//   bench/streams/run-webkit.sh [SIZES…]      (default: 20 2000 20000)
// STREAMS_BENCH_TRIALS="flags-off …" adds flicks with a change of style (measure.js).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { inPage, makeSandbox, startDriven, testPage, waitFor } from "../../tests/e2e/driver.mjs";

const measure = readFileSync(new URL("./measure.js", import.meta.url), "utf8");
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function call(browser, body, ...args) {
  const answer = await inPage(browser, body, ...args);
  if (!answer.ok) throw new Error(JSON.stringify(answer.value));
  return answer.value;
}

const run = (browser, what) =>
  browser.executeAsync(`(${measure})(arguments[0]).then(arguments[1], (error) => arguments[1]({ error: String(error) }))`, what);

/** Resident memory of the application's web process (its windows share one), in MB. */
function webProcessMb(appPid) {
  const lines = execFileSync("ps", ["-e", "-o", "pid=,ppid=,rss=,comm="], { encoding: "utf8" }).trim().split("\n");
  const rows = lines.map((line) => line.trim().split(/\s+/)).map(([pid, ppid, rss, comm]) => ({ pid, ppid, rss: Number(rss), comm }));
  const ours = new Set([String(appPid)]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const row of rows) if (ours.has(row.ppid) && !ours.has(row.pid)) ours.add(row.pid), (grew = true);
  }
  return rows.filter((row) => ours.has(row.pid) && row.comm.startsWith("WebKitWebProces")).reduce((sum, row) => sum + row.rss, 0) / 1024;
}

/** Opens the Stream Selector on `files` generated files; gives the wall-clock time it was asked for. */
async function openSelector(browser, main, files) {
  await call(browser, (e2e, count) => e2e.invoke("e2e_seed_library", { files: count, tracks: 8 }), files);
  const asked = Date.now();
  await call(browser, (e2e) =>
    e2e.createWindow("streams", { url: "streams.html", title: "Tarnwick - Stream Selector", width: 1000, height: 620, visible: false }),
  );
  const handle = await waitFor(async () => (await browser.windowHandles()).find((h) => h !== main), 15000, "the selector");
  await browser.switchToWindow(handle);
  return asked;
}

async function closeSelector(browser, main) {
  await browser.switchToWindow(main);
  await call(browser, (e2e) => new e2e.AppWindow("streams").close());
  await waitFor(async () => (await browser.windowHandles()).length === 1, 10000, "the selector to close");
}

/** One flick: frames dropped, and a frame's time with its script and its style and layout. */
const scrollText = (scroll) =>
  `${scroll.dropped} dropped in ${scroll.frames} (frame ${scroll.frameMs.toFixed(1)} ms: script ${scroll.scriptMs.toFixed(1)} ms, ` +
  `style and layout ${scroll.layoutMs.toFixed(1)} ms)`;

/** The median of three flicks by frames dropped, with each round's figure. */
const scrollFigures = (scrolls) => {
  const middle = [...scrolls].sort((a, b) => a.dropped - b.dropped)[Math.floor(scrolls.length / 2)];
  return `${scrollText(middle)} [rounds ${scrolls.map((scroll) => scroll.dropped).join(" / ")}]`;
};

/** Flicks with a change of style in force, each beside the table's own (measure.js names them). */
const TRIALS = (process.env.STREAMS_BENCH_TRIALS ?? "").split(" ").filter(Boolean);

const sandbox = makeSandbox();
const app = await startDriven(sandbox, testPage());
try {
  const { browser } = app;
  // scrolling 2,000 rows frame by frame takes longer than WebDriver's default 30 s
  await browser.client.setTimeouts(undefined, undefined, 600_000);
  const main = await browser.windowHandle();
  const rows = [];
  const sizes = process.argv.slice(2).map(Number);
  for (const files of sizes.length > 0 ? sizes : [20, 2000, 20000]) {
    const painted = [];
    const opened = [];
    const complete = [];
    const received = [];
    let figures;
    for (let round = 0; round < 3; round++) {
      const asked = await openSelector(browser, main, files);
      const load = await run(browser, "load");
      opened.push(load.timeOrigin + load.ms - asked);
      process.stderr.write(
        `${files} files, round ${round + 1}: painted at ${load.ms?.toFixed(0)} ms, whole table at ${load.completeMs?.toFixed(0)} ms ` +
          `(first files asked at ${load.askedMs?.toFixed(0)} ms, in at ${load.arrivedMs?.toFixed(0)} ms), web process ${webProcessMb(app.app.pid()).toFixed(0)} MB\n`,
      );
      painted.push(load.ms);
      complete.push(load.completeMs);
      received.push(load.receivedMs);
      if (round === 2) {
        const memory = { loaded: webProcessMb(app.app.pid()) };
        const filter = await run(browser, "filter");
        const chip = await run(browser, "chip");
        memory.clicked = webProcessMb(app.app.pid());
        await run(browser, "scroll");
        memory.scrolled = webProcessMb(app.app.pid());
        figures = { filter, chip, memory, dom: await run(browser, "dom"), transport: await run(browser, "transport") };
      }
      await closeSelector(browser, main);
    }
    const written = await call(browser, (e2e) => e2e.invoke("e2e_time_probe_json"));
    const { filter, chip, dom, memory, transport } = figures;
    rows.push(
      `${String(files).padStart(5)} files: table painted ${median(painted).toFixed(0)} ms (${median(opened).toFixed(0)} ms from the window's opening; ` +
        `first files in at ${median(received).toFixed(0)} ms, ` +
        `whole table ${median(complete).toFixed(0)} ms), ` +
        `filter click ${filter.ms.toFixed(1)} ms (work ${filter.workMs.toFixed(1)} ms), ` +
        `chip click ${chip.ms.toFixed(1)} ms (work ${chip.workMs.toFixed(1)} ms), ` +
        `${dom.nodes} elements (${dom.rows} rows), ` +
        `web process ${memory.loaded.toFixed(0)} MB loaded, ${memory.clicked.toFixed(0)} MB after the clicks, ${memory.scrolled.toFixed(0)} MB after scrolling\n` +
        `        file list of ${transport.megabytes.toFixed(1)} MB: records to text ${written.ms.toFixed(0)} ms, ` +
        `text in the page ${transport.textMs.toFixed(0)} ms (a small answer ${transport.smallMs.toFixed(1)} ms), parse ${transport.parseMs.toFixed(0)} ms`,
    );
  }
  // Scrolling after the figures above, whose web process the flicks and the
  // floor's static copies would weigh on: in each round the table, each trial
  // and then the floor, on one opening of the window.
  rows.push("Scrolling (a flick of 600 frames; median of three rounds by frames dropped)");
  for (const files of sizes.length > 0 ? sizes : [20, 2000, 20000]) {
    const flicks = { table: [] };
    for (let round = 0; round < 3; round++) {
      await openSelector(browser, main, files);
      await run(browser, "load");
      for (const what of ["scroll", ...TRIALS.map((trial) => `scroll:${trial}`)])
        (flicks[what === "scroll" ? "table" : `with ${what.slice("scroll:".length)}`] ??= []).push(await run(browser, what));
      const floor = await run(browser, "floor");
      (flicks["static floor, placed"] ??= []).push(floor.placed);
      (flicks["static floor, in flow"] ??= []).push(floor.flow);
      process.stderr.write(
        `${files} files, round ${round + 1} (${floor.rows} rows in the floor):\n` +
          Object.entries(flicks).map(([what, list]) => `  ${what}: ${scrollText(list.at(-1))}\n`).join(""),
      );
      await closeSelector(browser, main);
    }
    rows.push(`${String(files).padStart(5)} files:\n${Object.entries(flicks).map(([what, list]) => `        ${what}: ${scrollFigures(list)}`).join("\n")}`);
  }
  console.log(`\nStream Selector in the application (WebKitGTK; from the start of the page's load)\n${rows.join("\n")}\n`);
} finally {
  await app.browser.delete().catch(() => {});
  app.stop();
}
