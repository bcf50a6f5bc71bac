// The whole way through by keyboard alone, on the real application and the
// real MKVToolNix: Ctrl+O and the desktop's chooser (handed a folder, as the
// test build's chooser takes it), the review, a language moved in the filter
// bar and seen in the rows, Remux, and the results window's reasons.
//
// PAGE_SHOTS=1 also writes pictures of every stage to build/page-shots/real-keys-*.png.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { test } from "node:test";
import { makeSandbox, mapState, startDriven, textOf, waitFor } from "./driver.mjs";
import { makeSources } from "./media.mjs";

const run = promisify(execFile);

// WebDriver's key codes
const ENTER = "\uE007";
const CONTROL = "\uE009";
const RELEASE = "\uE000";
const F4 = "\uE034";

const shotsFolder = fileURLToPath(new URL("../../build/page-shots/", import.meta.url));

async function shot(stage) {
  if (!process.env.PAGE_SHOTS) return;
  mkdirSync(shotsFolder, { recursive: true });
  const picture = join(shotsFolder, `real-keys-${stage}.png`);
  await run("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-i", process.env.DISPLAY, "-frames:v", "1", picture]);
}

/** Each track as "type:language", in the file's order, as mkvmerge reads it now. */
async function tracksOnDisk(path) {
  const { stdout } = await run("mkvmerge", ["-J", path]);
  return JSON.parse(stdout).tracks.map((track) => `${track.type}:${track.properties.language}`);
}

const inPage = (browser, script, ...args) => browser.executeAsync(script, ...args);
const textsOf = (browser, selector) =>
  inPage(browser, "arguments[1]([...document.querySelectorAll(arguments[0])].map((e) => e.textContent))", selector);
const activeId = (browser) => inPage(browser, "arguments[0](document.activeElement?.id ?? null)");

/** Keys typed where the keyboard is now: the focused element's own. */
async function pressKeys(browser, keys) {
  const selector = await inPage(
    browser,
    `const at = document.activeElement;
     if (!at || at === document.body) return arguments[0](null);
     at.dataset.keysHere = "1";
     arguments[0]("[data-keys-here]");`,
  );
  assert.ok(selector, "something has the keyboard focus");
  await browser.type(selector, keys);
  await inPage(browser, "document.querySelector('[data-keys-here]')?.removeAttribute('data-keys-here'); arguments[0]()");
}

/** The one window that is not `known`, once it is there. */
async function switchToNewWindow(browser, known, what) {
  const handle = await waitFor(async () => (await browser.windowHandles()).find((h) => !known.includes(h)), 15000, what);
  await browser.switchToWindow(handle);
  return handle;
}

/**
 * One folder, three episodes with English then German audio:
 *   S01E05.mkv          named as its episode already
 *   Show.S01E05.mkv     the same episode again: its name clashes
 *   Show.S01E06.mkv     to be renamed S01E06.mkv
 */
async function makeLibrary(root) {
  const scratch = join(root, "scratch");
  const media = join(root, "Show");
  mkdirSync(scratch);
  mkdirSync(media);
  const { base } = await makeSources(scratch);
  for (const name of ["S01E05.mkv", "Show.S01E05.mkv", "Show.S01E06.mkv"])
    await run("mkvmerge", ["--quiet", "-o", join(media, name), "--language", "1:eng", base, "-D", "--language", "1:ger", base]).catch(
      (error) => {
        if (error.code !== 1) throw error; // 1: a warning, the same source twice
      },
    );
  return media;
}

test("by keyboard alone: Ctrl+O, the chooser, a language moved, Remux, and a failure's reason", async (t) => {
  const sandbox = makeSandbox();
  const media = await makeLibrary(sandbox.root);
  const app = await startDriven(sandbox, "index.html");
  t.after(app.stop);
  const { browser } = app;
  const main = await browser.windowHandle();
  await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
  await waitFor(() => textOf(browser, ".drop-zone-title"), 10000, "the idle view");
  assert.equal(await activeId(browser), "open-folders", "the keyboard starts on Open folders");

  // The test build's chooser answers with the folder instead of asking the desktop.
  const handed = await inPage(
    browser,
    `window.__tarnwick.request({ kind: "automation", op: "choose", paths: [arguments[0]] }).then(() => arguments[1](null), (e) => arguments[1](String(e)));`,
    media,
  );
  assert.equal(handed, null);
  await pressKeys(browser, `${CONTROL}o${RELEASE}`);
  assert.equal(await waitFor(() => textOf(browser, ".scan-count"), 20000, "the scan result"), "3 files found");
  assert.equal(await activeId(browser), "review-btn");
  await shot("1-found");

  const known = await browser.windowHandles();
  await pressKeys(browser, ENTER);
  await switchToNewWindow(browser, known, "the Stream Selector");
  await waitFor(() => textOf(browser, ".track-chip"), 30000, "the track chips");
  assert.deepEqual(await textsOf(browser, ".cell-episode"), ["S01E05", "S01E05", "S01E06"]);

  // The clash is marked before Remux, and counted beside it.
  const rowClasses = () => inPage(browser, "arguments[0]([...document.querySelectorAll('.streams-row')].map((row) => row.className))");
  assert.deepEqual(await rowClasses(), ["streams-row row-clash", "streams-row row-clash", "streams-row"]);
  assert.equal(await textOf(browser, "#remux-note"), "Remux skips 1 file: same name as another");

  // German first: F4 on its filter chip, then Move left; every row shows the new order at once.
  const audioOrder = () =>
    inPage(
      browser,
      "arguments[0]([...document.querySelectorAll('.streams-row')].map((row) => [...row.querySelectorAll('.track-chip[data-track-type=audio] .track-lang')].map((c) => c.textContent).join(' ')))",
    );
  assert.deepEqual(await audioOrder(), ["EN DE", "EN DE", "EN DE"]);
  await browser.type('.filter-chip[data-filter-type="audio"][data-filter-ietf="de"]', F4);
  await waitFor(() => textOf(browser, ".flag-picker-move"), 5000, "the picker");
  await browser.type('.flag-picker-move[data-step="-1"]', ENTER);
  assert.deepEqual(await audioOrder(), ["DE EN", "DE EN", "DE EN"]);
  await shot("2-moved");

  await browser.type("#btn-remux", ENTER);
  await browser.switchToWindow(main);
  await waitFor(() => textOf(browser, ".status-text"), 60000, "the outcome");
  assert.equal(await textOf(browser, ".status-text"), "2 done, 1 failed");
  await shot("3-outcome");

  // The results window, opened from its button by Enter, gives the failed file's reason on its row.
  const before = await browser.windowHandles();
  await browser.type("#icon-summary", ENTER);
  await switchToNewWindow(browser, before, "the results window");
  await waitFor(() => textOf(browser, ".reason-row"), 15000, "the reasons");
  assert.deepEqual(await textsOf(browser, ".reason-row"), ['skipped: "S01E05.mkv" already exists in this folder']);
  await shot("4-results");

  // On disk: German first in the files done, the skipped one untouched under its name.
  assert.deepEqual(await tracksOnDisk(join(media, "S01E05.mkv")), ["video:und", "audio:ger", "audio:eng"]);
  assert.deepEqual(await tracksOnDisk(join(media, "S01E06.mkv")), ["video:und", "audio:ger", "audio:eng"]);
  assert.deepEqual(await tracksOnDisk(join(media, "Show.S01E05.mkv")), ["video:und", "audio:eng", "audio:ger"]);
});
