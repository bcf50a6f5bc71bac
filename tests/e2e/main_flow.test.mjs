// The product's pages on the real application and the real MKVToolNix: a
// dropped folder of real media is scanned and read, tracks are chosen in the
// Stream Selector, and the files on disk are rewritten accordingly.
//
// PAGE_SHOTS=1 also writes pictures of every stage to build/page-shots/real-flow-*.png.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { test } from "node:test";
import { drop, makeSandbox, mapState, startDriven, textOf, waitFor } from "./driver.mjs";
import { makeMediaFolder, makeSources } from "./media.mjs";

const run = promisify(execFile);

/** An empty media folder `name` in the sandbox, and the sources to mux its files from (in "scratch"). */
async function sourcesAndFolder(sandbox, name) {
  const scratch = join(sandbox.root, "scratch");
  const media = join(sandbox.root, name);
  mkdirSync(scratch);
  mkdirSync(media);
  return { scratch, media, ...(await makeSources(scratch)) };
}

/** Each track as "type:language:name", as mkvmerge reads the file now. */
async function tracksOnDisk(path) {
  const { stdout } = await run("mkvmerge", ["-J", path]);
  return JSON.parse(stdout).tracks.map(
    (track) => `${track.type}:${track.properties.language}:${track.properties.track_name ?? ""}`,
  );
}

const digest = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

const shotsFolder = fileURLToPath(new URL("../../build/page-shots/", import.meta.url));

/** The whole X screen, which also shows whether the window is up (ffmpeg, which the tests have anyway). */
async function shot(stage) {
  if (!process.env.PAGE_SHOTS) return;
  mkdirSync(shotsFolder, { recursive: true });
  const picture = join(shotsFolder, `real-flow-${stage}.png`);
  await run("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-i", process.env.DISPLAY, "-frames:v", "1", picture]);
}

const attributeOf = (browser, selector, name) =>
  browser.executeAsync("arguments[2](document.querySelector(arguments[0])?.getAttribute(arguments[1]) ?? null)", selector, name);

/** All texts the elements `selector` finds in the page. */
const textsOf = (browser, selector) =>
  browser.executeAsync("arguments[1]([...document.querySelectorAll(arguments[0])].map((e) => e.textContent))", selector);

/** Switches to the one window that is not `known`, once it is there. */
async function switchToNewWindow(browser, known, what) {
  const handle = await waitFor(
    async () => (await browser.windowHandles()).find((candidate) => !known.includes(candidate)),
    15000,
    what,
  );
  await browser.switchToWindow(handle);
  return handle;
}

/** Drop, scan, "Review streams", the gauge to 100 %, then the Stream Selector's table. */
async function reviewStreams(browser, media, count = 4) {
  await drop(browser, [media]);
  const found = count === 1 ? "1 file found" : `${count} files found`;
  assert.equal(await waitFor(() => textOf(browser, ".scan-count"), 20000, "the scan result"), found);
  // a new scan has closed the windows of the last batch
  const known = await browser.windowHandles();
  await shot("2-found");
  await browser.click("#review-btn");
  assert.equal(await waitFor(() => textOf(browser, ".processing-title"), 10000, "the progress view"), "Reading streams…");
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
  assert.equal(await textOf(browser, "#status-files"), `${count} / ${count} files`);

  // The main window steps aside for the Stream Selector, which shows itself once loaded.
  await switchToNewWindow(browser, known, "the Stream Selector");
  await waitFor(() => textOf(browser, ".track-chip"), 15000, "the track chips");
  await waitFor(async () => (await mapState("Tarnwick - Stream Selector")) === "IsViewable", 10000, "the Stream Selector to show");
  assert.notEqual(await mapState(), "IsViewable", "the main window stays hidden meanwhile");
}

/**
 * The real pointer moved to the element's centre in the window (plus the
 * window's place on the screen), then `then` (further xdotool words).
 */
async function pointerTo(browser, selector, windowTitle, ...then) {
  const centre = await browser.executeAsync(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     arguments[1]({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });`,
    selector,
  );
  const { stdout } = await run("xdotool", ["search", "--name", `^${windowTitle}$`, "getwindowgeometry", "--shell"]);
  const at = (name) => Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(stdout)[1]);
  await run("xdotool", ["mousemove", String(at("X") + centre.x), String(at("Y") + centre.y), ...then]);
}

/**
 * A real click of another button than the left one with the pointer
 * (WebDriver's own turns into a left click in this engine). Button 2 is the
 * middle one, 3 the right one.
 */
const pointerClick = (browser, selector, windowTitle, button) =>
  pointerTo(browser, selector, windowTitle, "click", String(button));

const SELECTOR_TITLE = "Tarnwick - Stream Selector";

const chipOf = (file, trackId) => `.track-chip[data-input-path$="/${file}"][data-track-id="${trackId}"]`;
const classOf = (browser, selector) => attributeOf(browser, selector, "class");

test("tracks chosen in the Stream Selector are what the files keep; Back changes nothing", async (t) => {
  const sandbox = makeSandbox();
  const media = await makeMediaFolder(sandbox.root);
  const untouched = join(media, "S01E01.mkv");
  const untouchedDigest = digest(untouched);
  const app = await startDriven(sandbox, "index.html");
  t.after(app.stop);
  const { browser } = app;
  const main = await browser.windowHandle();
  await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
  await waitFor(() => textOf(browser, ".drop-zone-title"), 10000, "the idle view");
  await shot("1-idle");

  await reviewStreams(browser, media);
  assert.deepEqual(await textsOf(browser, ".cell-episode"), ["S01E01", "a", "c", "b"]);
  assert.equal(await classOf(browser, chipOf("S01E01.mkv", 1)), "track-chip selected");
  assert.equal(await classOf(browser, chipOf("a.mkv", 1)), "track-chip selected chip-needs-sync");

  // Drop the German audio of a.mkv, every English subtitle, and confirm the renamed-away "Stereo".
  await browser.click(chipOf("a.mkv", 2));
  await browser.click('.filter-chip[data-filter-type="subtitles"][data-filter-ietf="en"]');
  await pointerClick(browser, chipOf("a.mkv", 1), SELECTOR_TITLE, 3);
  await waitFor(async () => (await classOf(browser, chipOf("a.mkv", 1))).includes("chip-staged"), 5000, "the staged chip");
  assert.equal(await classOf(browser, chipOf("a.mkv", 2)), "track-chip deselected");
  assert.equal(await classOf(browser, chipOf("b.mkv", 2)), "track-chip deselected chip-needs-sync");
  assert.equal(await classOf(browser, chipOf("a.mkv", 1)), "track-chip selected chip-staged");
  await shot("3-selector");

  await browser.click("#btn-remux");
  await browser.switchToWindow(main);
  await waitFor(async () => (await browser.windowHandles()).length === 1, 10000, "the Stream Selector to close");
  await waitFor(() => attributeOf(browser, "#icon-summary", "id"), 60000, "the outcome");
  assert.equal(await textOf(browser, ".drop-zone-title"), "Done");
  assert.equal(await textOf(browser, ".status-text"), "3 done");
  await shot("4-outcome");

  await browser.click("#icon-summary");
  await switchToNewWindow(browser, [main], "the results window");
  assert.deepEqual(
    (await waitFor(async () => {
      const names = await textsOf(browser, ".cell-file");
      return names.length > 0 && names;
    }, 10000, "the results")).sort(),
    ["a", "b", "c"],
  );
  await shot("5-results");
  await browser.switchToWindow(main);

  // What mkvmerge now reads from the files.
  assert.deepEqual(await tracksOnDisk(join(media, "a.mkv")), ["video:und:a", "audio:eng:", "subtitles:fre:French"]);
  assert.deepEqual(await tracksOnDisk(join(media, "season 1", "b.mkv")), ["video:und:b", "audio:ger:"]);
  assert.equal(existsSync(join(media, "c.mp4")), false);
  assert.deepEqual((await tracksOnDisk(join(media, "c.mkv"))).map((track) => track.split(":")[0]), ["video", "audio"]);
  assert.equal(digest(untouched), untouchedDigest, "a file with nothing to change is left as it was");

  // Review again, then leave with Back: the main window offers the files found again and nothing on disk changes.
  const before = ["S01E01.mkv", "a.mkv", "c.mkv", "season 1/b.mkv"].map((name) => digest(join(media, name)));
  await reviewStreams(browser, media);
  await browser.click("#btn-back");
  await browser.switchToWindow(main);
  await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window to come back");
  await waitFor(async () => (await browser.windowHandles()).length === 1, 10000, "the Stream Selector to close");
  assert.match(await textOf(browser, ".scan-count"), /^[0-9]+ files found$/);
  assert.deepEqual(["S01E01.mkv", "a.mkv", "c.mkv", "season 1/b.mkv"].map((name) => digest(join(media, name))), before);
  await shot("6-back");
});

/** Tags of a file as mkvextract writes them, as text. */
async function tagsOnDisk(path) {
  const { stdout } = await run("mkvextract", [path, "tags", "-"]);
  return stdout;
}

test("languages, roles, a title, a year and a new name chosen in the Stream Selector are what the files get", async (t) => {
  const sandbox = makeSandbox();
  const { media, base, subtitles } = await sourcesAndFolder(sandbox, "films");
  await run("mkvmerge", ["--quiet", "-o", join(media, "x.mkv"), "--language", "1:eng", base, "--language", "0:fre", subtitles]);
  await run("mkvmerge", ["--quiet", "-o", join(media, "y.mkv"), "--language", "1:eng", base]);

  const app = await startDriven(sandbox, "index.html");
  t.after(app.stop);
  const { browser } = app;
  const main = await browser.windowHandle();
  await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
  await reviewStreams(browser, media, 2);

  // The French subtitle of x.mkv becomes Italian, forced; every English audio track becomes German.
  await pointerClick(browser, chipOf("x.mkv", 2), SELECTOR_TITLE, 2);
  await waitFor(() => attributeOf(browser, ".flag-picker:not([hidden])", "class"), 5000, "the flag picker");
  await browser.click('.flag-picker-item[data-ietf="it"]');
  await pointerClick(browser, chipOf("x.mkv", 2), SELECTOR_TITLE, 2);
  await browser.click('.flag-picker-role[data-role="forced"]');
  await pointerClick(browser, '.filter-chip[data-filter-type="audio"][data-filter-ietf="en"]', SELECTOR_TITLE, 2);
  await browser.click('.flag-picker-item[data-ietf="de"]');
  assert.equal(await attributeOf(browser, chipOf("y.mkv", 1), "data-language"), "de");

  // A title and a year for x.mkv; y.mkv renamed on the spot.
  await browser.click('.cell-meta[data-file-idx="0"][data-meta-field="title"]');
  await browser.type(".meta-input", "The X Files\uE007");
  await browser.click('.cell-meta[data-file-idx="0"][data-meta-field="date"]');
  await browser.type(".meta-input", "1999\uE007");
  await browser.click('.cell-episode[data-file-idx="1"]');
  await browser.type(".meta-input", "Why Not\uE007");
  await waitFor(async () => (await textOf(browser, '.cell-episode[data-file-idx="1"]')) === "Why Not", 10000, "the rename");
  assert.ok(existsSync(join(media, "Why Not.mkv")), "renamed at once, before Remux");
  await shot("7-edited");

  await browser.click("#btn-remux");
  await browser.switchToWindow(main);
  await waitFor(() => attributeOf(browser, "#icon-summary", "id"), 60000, "the outcome");
  assert.equal(await textOf(browser, ".status-text"), "2 done");
  assert.equal(await attributeOf(browser, "#icon-error", "id"), null);

  const x = join(media, "x.mkv");
  const why = join(media, "Why Not.mkv");
  assert.deepEqual(await tracksOnDisk(x), ["video:und:The X Files", "audio:ger:", "subtitles:ita:Italian [Forced]"]);
  assert.deepEqual(await tracksOnDisk(why), ["video:und:Why Not", "audio:ger:"]);
  const { stdout } = await run("mkvmerge", ["-J", x]);
  const identified = JSON.parse(stdout);
  assert.equal(identified.container.properties.title, "The X Files");
  assert.equal(identified.tracks[2].properties.forced_track, true);
  assert.equal(identified.tracks[1].properties.language_ietf, "de");
  const tags = await tagsOnDisk(x);
  assert.match(tags, /<Name>TITLE<\/Name>\s*<String>The X Files<\/String>/);
  assert.match(tags, /<Name>DATE_RELEASED<\/Name>\s*<String>1999<\/String>/);
  assert.equal(existsSync(join(media, "y.mkv")), false);
});

test("by keyboard alone: a track made its type's default is the only default the file gets", async (t) => {
  const sandbox = makeSandbox();
  const { scratch, media, base } = await sourcesAndFolder(sandbox, "films");
  const second = join(scratch, "second.mka");
  await run("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=500:sample_rate=8000:duration=1",
    "-c:a", "aac", "-b:a", "32k", second]);
  // two audio tracks, both marked default
  await run("mkvmerge", ["--quiet", "-o", join(media, "x.mkv"), "--language", "1:eng", "--default-track-flag", "1:1", base,
    "--language", "0:ger", "--default-track-flag", "0:1", second]);

  const app = await startDriven(sandbox, "index.html");
  t.after(app.stop);
  const { browser } = app;
  const main = await browser.windowHandle();
  await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
  await reviewStreams(browser, media, 1);

  assert.match(await classOf(browser, chipOf("x.mkv", 2)), /chip-needs-sync/, "a second default needs sync");
  await browser.type(chipOf("x.mkv", 2), "\uE034"); // F4
  await waitFor(() => attributeOf(browser, ".flag-picker:not([hidden])", "class"), 5000, "the flag picker");
  // the default line is the picker's last choice: Down arrows from the current language reach it
  await browser.type(".flag-picker-item.current", "\uE015".repeat(12));
  assert.equal(await browser.executeAsync("arguments[0](document.activeElement.textContent)"), "Default");
  await browser.type(".flag-picker-default", "\uE007"); // Enter
  assert.equal(await attributeOf(browser, chipOf("x.mkv", 1), "data-default"), "false");
  assert.equal(await attributeOf(browser, chipOf("x.mkv", 2), "data-default"), "true");

  await browser.click("#btn-remux");
  await browser.switchToWindow(main);
  await waitFor(() => attributeOf(browser, "#icon-summary", "id"), 60000, "the outcome");
  assert.equal(await attributeOf(browser, "#icon-error", "id"), null);
  const { stdout } = await run("mkvmerge", ["-J", join(media, "x.mkv")]);
  const defaults = JSON.parse(stdout).tracks.map((track) => `${track.type}:${track.properties.language}:${track.properties.default_track}`);
  assert.deepEqual(defaults.slice(1), ["audio:eng:false", "audio:ger:true"]);
});

test("a tidy library without original flags needs nothing; with the setting on, the flags are set in place", async (t) => {
  const sandbox = makeSandbox();
  const { media, base, subtitles } = await sourcesAndFolder(sandbox, "tidy");
  // named, tagged and flagged by every rule, as most libraries are: no original flag
  for (const name of ["S01E01", "S01E02"])
    await run("mkvmerge", ["--quiet", "-o", join(media, `${name}.mkv`), "--track-name", `0:${name}`, "--language", "1:eng", base,
      "--language", "0:eng", "--track-name", "0:English", subtitles]);
  const inodes = () => ["S01E01", "S01E02"].map((name) => statSync(join(media, `${name}.mkv`)).ino);
  const before = inodes();

  const app = await startDriven(sandbox, "index.html");
  t.after(app.stop);
  const { browser } = app;
  const main = await browser.windowHandle();
  await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
  await reviewStreams(browser, media, 2);
  assert.equal(await browser.executeAsync("arguments[0](document.querySelectorAll('.chip-needs-sync').length)"), 0);
  assert.equal(await attributeOf(browser, "#btn-remux", "disabled"), "", "Remux counts no file");

  await browser.click("#opt-mark-original");
  assert.match(await classOf(browser, chipOf("S01E01.mkv", 1)), /chip-needs-sync/);
  assert.match(await classOf(browser, chipOf("S01E02.mkv", 2)), /chip-needs-sync/);
  assert.equal(await attributeOf(browser, "#btn-remux", "disabled"), null);
  await browser.click("#btn-remux");
  await browser.switchToWindow(main);
  await waitFor(() => attributeOf(browser, "#icon-summary", "id"), 60000, "the outcome");
  assert.equal(await textOf(browser, ".status-text"), "2 done");
  for (const name of ["S01E01", "S01E02"]) {
    const { stdout } = await run("mkvmerge", ["-J", join(media, `${name}.mkv`)]);
    const flags = JSON.parse(stdout).tracks.map((track) => `${track.type}:${track.properties.flag_original ?? false}`);
    assert.deepEqual(flags, ["video:false", "audio:true", "subtitles:true"], name);
  }
  assert.deepEqual(inodes(), before, "edited in place");
});

/** Contrast (WCAG) between an element's text, or `side` border, and the background it sits on. */
const contrastOf = (browser, selector, side = null) =>
  browser.executeAsync(
    `const [selector, side, done] = arguments;
     const element = document.querySelector(selector);
     const rgb = (text) => text.match(/[\\d.]+/g).map(Number);
     let back = element;
     while (rgb(getComputedStyle(back).backgroundColor)[3] === 0) back = back.parentElement;
     const luminance = (colour) => {
       const [r, g, b] = colour.slice(0, 3).map((c) => c / 255).map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
       return 0.2126 * r + 0.7152 * g + 0.0722 * b;
     };
     const fore = getComputedStyle(element)[side ? \`border\${side}Color\` : "color"];
     const [light, dark] = [luminance(rgb(fore)), luminance(rgb(getComputedStyle(back).backgroundColor))].sort((a, b) => b - a);
     done((light + 0.05) / (dark + 0.05));`,
    selector,
    side,
  );

test("in dark mode: a backslash stays in its name, the name it has is no rename, and every control reads", async (t) => {
  const sandbox = makeSandbox();
  const { media, base } = await sourcesAndFolder(sandbox, "concerts");
  // Linux: one name, not the folder "AC" and the file "DC Live.mkv".
  const name = "AC\\DC Live";
  const file = join(media, `${name}.mkv`);
  await run("mkvmerge", ["--quiet", "-o", file, "--language", "1:eng", base]);
  const before = digest(file);

  // The desktop asks for the dark look, as GTK lets a session do.
  const app = await startDriven({ ...sandbox, env: { ...sandbox.env, GTK_THEME: "Adwaita:dark" } }, "index.html");
  t.after(app.stop);
  const { browser } = app;
  const main = await browser.windowHandle();
  await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
  await reviewStreams(browser, media, 1);
  assert.equal(await browser.executeAsync("arguments[0](matchMedia('(prefers-color-scheme: dark)').matches)"), true);
  assert.deepEqual(await textsOf(browser, ".cell-episode"), [name]);

  // Remux (on: the video track is not named after the file), the header, the outline of Back.
  assert.equal(await attributeOf(browser, "#btn-remux", "disabled"), null);
  for (const [selector, side, least] of [["#btn-remux", null, 4.5], [".th.col-file", null, 4.5], ["#btn-back", "Top", 3]]) {
    const ratio = await contrastOf(browser, selector, side);
    assert.ok(ratio >= least, `${selector}: ${ratio.toFixed(2)} < ${least}`);
  }

  await pointerTo(browser, ".cell-episode", SELECTOR_TITLE);
  await waitFor(async () => (await textsOf(browser, ".track-tooltip .tooltip-val")).includes(`${name}.mkv`), 5000, "the output name");
  await browser.click(".cell-episode");
  assert.equal(await browser.executeAsync("arguments[0](document.querySelector('.meta-input').value)"), name);
  await browser.type(".meta-input", "\uE007");
  await waitFor(async () => (await textOf(browser, ".cell-episode")) === name, 10000, "the name back in its cell");
  await shot("8-dark-renamed");
  assert.equal(await textOf(browser, ".toast"), null, "no failure told");
  assert.deepEqual(readdirSync(media), [`${name}.mkv`]);
  assert.equal(digest(file), before);

  await browser.click("#btn-back");
  await browser.switchToWindow(main);
  await waitFor(async () => (await browser.windowHandles()).length === 1, 10000, "the Stream Selector to close");
  assert.deepEqual(readdirSync(media), [`${name}.mkv`]);
});

