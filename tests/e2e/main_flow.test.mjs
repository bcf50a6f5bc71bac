// The product's main page on the real application and the real MKVToolNix:
// a dropped folder of real media is scanned, its streams are read, and the
// hand-off to a stream selection window that never reports ready ends back
// on the idle view.
//
// PAGE_SHOTS=1 also writes pictures of every stage to build/page-shots/real-flow-*.png.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { test } from "node:test";
import { makeSandbox, mapState, startDriven, waitFor } from "./driver.mjs";

const run = promisify(execFile);

/** Three small files the scan takes (two Matroska, one MP4) and one it skips. */
async function makeMediaFolder(root) {
  const scratch = join(root, "scratch");
  const media = join(root, "media");
  mkdirSync(scratch);
  mkdirSync(join(media, "season 1"), { recursive: true });
  const base = join(scratch, "base.mkv");
  const subtitles = join(scratch, "sub.srt");
  await run("ffmpeg", [
    "-nostdin", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=1",
    "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000:duration=1",
    "-map", "0", "-map", "1",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k",
    base,
  ]);
  writeFileSync(subtitles, "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n2\n00:00:00,500 --> 00:00:01,000\nWorld\n");
  await run("mkvmerge", ["--quiet", "-o", join(media, "a.mkv"), "--language", "1:eng", base, "--language", "0:fre", subtitles]);
  await run("mkvmerge", ["--quiet", "-o", join(media, "season 1", "b.mkv"), "--language", "1:ger", base]);
  await run("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-i", base, "-c", "copy", join(media, "c.mp4")]);
  writeFileSync(join(media, "notes.txt"), "not media");
  return media;
}

const shotsFolder = fileURLToPath(new URL("../../build/page-shots/", import.meta.url));

/** The whole X screen, which also shows whether the window is up. */
async function shot(stage) {
  if (!process.env.PAGE_SHOTS) return;
  mkdirSync(shotsFolder, { recursive: true });
  await run("import", ["-window", "root", join(shotsFolder, `real-flow-${stage}.png`)]);
}

/** The text of the first element `selector` finds in the page, or null. */
const textOf = (browser, selector) =>
  browser.executeAsync("arguments[1](document.querySelector(arguments[0])?.textContent ?? null)", selector);

const attributeOf = (browser, selector, name) =>
  browser.executeAsync("arguments[2](document.querySelector(arguments[0])?.getAttribute(arguments[1]) ?? null)", selector, name);

/** Runs a backend command from the page; gives its result. */
async function invoke(browser, cmd, args = {}) {
  const answer = await browser.executeAsync(
    `const done = arguments[2];
     window.__tarnwick.request({ kind: "invoke", cmd: arguments[0], args: arguments[1] })
       .then((value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
    cmd,
    args,
  );
  assert.ok(answer.ok, `${cmd}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

/** Plays a file drop on the main window, as the pointer would deliver it. */
async function drop(browser, paths) {
  const failure = await browser.executeAsync(
    `const done = arguments[1];
     window.__tarnwick.request({ kind: "automation", op: "drop", paths: arguments[0] }).then(() => done(null), (error) => done(String(error)));`,
    paths,
  );
  assert.equal(failure, null);
}

test("a dropped folder is scanned, its streams read to 100 %, and a selector that never gets ready gives the idle view back", async (t) => {
  const sandbox = makeSandbox();
  const media = await makeMediaFolder(sandbox.root);
  const app = await startDriven(sandbox, "index.html");
  t.after(app.stop);
  const { browser } = app;
  await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
  await waitFor(() => textOf(browser, ".drop-zone-title"), 10000, "the idle view");
  await shot("1-idle");

  await drop(browser, [media]);
  const found = await waitFor(() => textOf(browser, ".scan-count"), 20000, "the scan result");
  assert.equal(found, "3 files found");
  await shot("2-found");

  // Every reading the gauge shows on its way, until the real probe run ends.
  await browser.click("#review-btn");
  assert.equal(await waitFor(() => textOf(browser, ".processing-title"), 10000, "the progress view"), "Reading streams…");
  await shot("3-reading");
  const readings = [];
  await waitFor(
    async () => {
      const pct = await textOf(browser, "#gauge-pct");
      if (pct !== readings.at(-1)) readings.push(pct);
      return pct === "100%";
    },
    30000,
    "the gauge to reach 100 %",
  );
  const percents = readings.filter((text) => text !== null).map((text) => parseInt(text, 10));
  assert.deepEqual(percents, [...percents].sort((a, b) => a - b), `the gauge went back: ${readings}`);
  assert.equal(await textOf(browser, "#status-files"), "3 / 3 files");
  assert.equal(Number(await attributeOf(browser, "#gauge-arc", "stroke-dashoffset")), 0);

  // Then the main window steps aside for the stream selection window.
  await waitFor(async () => (await mapState()) !== "IsViewable", 10000, "the main window to hide");
  const hiddenAt = Date.now();

  // What the real mkvmerge made of the files, as the stream selection page would read it.
  const [files, failures] = await Promise.all(["get_probe_results", "get_probe_failures"].map((cmd) => invoke(browser, cmd)));
  assert.deepEqual(failures, []);
  const tracksByFile = Object.fromEntries(
    files.map((file) => [relative(media, file.path), file.tracks.map((track) => `${track.track_type}:${track.language}`)]),
  );
  assert.deepEqual(tracksByFile, {
    "a.mkv": ["video:und", "audio:en", "subtitles:fr"],
    "season 1/b.mkv": ["video:und", "audio:de"],
    "c.mp4": ["video:und", "audio:und"],
  });

  // The stream selection window exists, unseen; no page of its own ever reports ready.
  await waitFor(async () => (await browser.windowHandles()).length === 2, 10000, "the stream selection window");
  await shot("4-selecting");

  await waitFor(async () => (await mapState()) === "IsViewable", 30000, "the main window to come back");
  const seconds = (Date.now() - hiddenAt) / 1000;
  assert.ok(seconds >= 9 && seconds < 30, `the main window came back after ${seconds} s`);
  assert.equal(await textOf(browser, ".drop-zone-title"), "Tarnwick");
  assert.equal(await textOf(browser, ".drop-zone-hint"), "Drag and drop folders or files here");
  await waitFor(async () => (await browser.windowHandles()).length === 1, 10000, "the stream selection window to close");
  await shot("5-idle-again");

  // Nothing is left busy: the next drop is scanned again.
  await drop(browser, [join(media, "season 1")]);
  assert.equal(await waitFor(() => textOf(browser, ".scan-count"), 20000, "the second scan result"), "1 file found");
});
