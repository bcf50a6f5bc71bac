// The real server on loopback, its real pages in Chromium, the real
// MKVToolNix: an admin signs in, opens a folder of the library, drops a
// language in the Stream Selector and remuxes; a viewer in a second browser
// watches the run and is refused every change; the files on disk say what
// was done.
//
// Pictures of the pages go to build/page-shots/server-*.png.

import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { chromium, type Browser, type BrowserContext, type Frame, type Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { makeMediaFolder } from "../e2e/media.mjs";
import { ADMIN, VIEWER, scratch, startServer, type Served } from "./harness";

const run = promisify(execFile);
const shots = fileURLToPath(new URL("../../build/page-shots/", import.meta.url));

let served: Served;
let browser: Browser;
const problems: string[] = [];

beforeAll(async () => {
  const media = await makeMediaFolder(scratch());
  served = await startServer([], { library: media });
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
  mkdirSync(shots, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  expect(await served?.stop()).toBe(0);
});

/** A browser of its own, signed in as `who`, on the host page; script errors and policy violations are kept. */
async function signedIn(who: { name: string; password: string }, shot?: string): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.on("pageerror", (error) => problems.push(`${who.name}: ${error.message}`));
  page.on("console", (message) => {
    if (message.text().includes("Content Security Policy")) problems.push(`${who.name}: ${message.text()}`);
  });
  await page.goto(served.origin + "/");
  await expect.poll(() => page.url()).toBe(served.origin + "/signin.html");
  await page.fill('input[name="name"]', who.name);
  await page.fill('input[name="password"]', who.password);
  if (shot) await page.screenshot({ path: join(shots, shot) });
  await page.click('button[type="submit"]');
  await expect.poll(() => page.url()).toBe(served.origin + "/server.html");
  await expect.poll(() => page.textContent("#who")).toBe(`${who.name} (${who.name === ADMIN.name ? "admin" : "viewer"})`);
  return { context, page };
}

/** The frame of the page labelled `label` in the tab. */
async function frameOf(page: Page, label: string): Promise<Frame> {
  let found: Frame | undefined;
  await expect
    .poll(() => (found = page.frames().find((frame) => new URL(frame.url()).searchParams.get("label") === label)) !== undefined)
    .toBe(true);
  return found!;
}

async function audioLanguages(path: string): Promise<string[]> {
  const { stdout } = await run("mkvmerge", ["-J", path]);
  return JSON.parse(stdout)
    .tracks.filter((track: { type: string }) => track.type === "audio")
    .map((track: { properties: { language: string } }) => track.properties.language);
}

const chipOf = (file: string, trackId: number) => `.track-chip[data-input-path$="/${file}"][data-track-id="${trackId}"]`;

test("a failed sign-in says so and opens nothing", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(served.origin + "/signin.html");
  await page.fill('input[name="name"]', ADMIN.name);
  await page.fill('input[name="password"]', "not the password");
  await page.click('button[type="submit"]');
  await expect.poll(() => page.isVisible("#signin-failed")).toBe(true);
  expect((await context.cookies()).length).toBe(0);
  await context.close();
});

test("signed in, a folder of the library is opened, reviewed, a language dropped and remuxed; a viewer watches", async () => {
  const admin = await signedIn(ADMIN, "server-1-signin.png");
  const viewer = await signedIn(VIEWER);
  // The main page's Open folders: the libraries' folder browser in place of the desktop's chooser.
  const main = await frameOf(admin.page, "main");
  await expect.poll(() => main.textContent(".drop-zone-title")).toBe("Tarnwick");
  await main.click("#open-folders");
  await admin.page.click('input[aria-label="Pick media"]');
  await admin.page.screenshot({ path: join(shots, "server-2-library.png") });
  await admin.page.click("#library-open");
  await expect.poll(() => main.textContent(".scan-count")).toBe("4 files found");

  // Review: the Stream Selector as a dialog of the tab.
  await main.click("#review-btn");
  const streams = await frameOf(admin.page, "streams");
  await expect.poll(() => streams.locator(".cell-episode").allTextContents(), { timeout: 30_000 }).toEqual(["S01E01", "a", "c", "b"]);
  await expect.poll(() => admin.page.isVisible('section[data-label="streams"]')).toBe(true);
  await streams.click(chipOf("a.mkv", 2));
  await expect.poll(() => streams.getAttribute(chipOf("a.mkv", 2), "class")).toBe("track-chip deselected");
  await admin.page.screenshot({ path: join(shots, "server-3-streams.png") });

  // The viewer's browser is refused the same change, from the page's own bridge.
  const viewerMain = await frameOf(viewer.page, "main");
  const refused = await viewerMain.evaluate((path) =>
    window.__tarnwick.request({ kind: "invoke", cmd: "scan", args: { paths: [path] } }).then(
      () => "ran",
      (error: unknown) => JSON.stringify(error),
    ), served.library);
  expect(refused).toMatch(/a viewer may look but not change anything/);

  await streams.click("#btn-remux");
  await expect.poll(() => main.textContent(".drop-zone-title"), { timeout: 60_000 }).toBe("Done");
  await expect.poll(() => admin.page.isVisible('section[data-label="streams"]')).toBe(false);
  // The run, as the second browser saw it.
  await expect.poll(() => viewer.page.textContent("#run-status")).toBe("Processing done");
  await admin.page.screenshot({ path: join(shots, "server-4-outcome.png") });
  await viewer.page.screenshot({ path: join(shots, "server-6-viewer.png") });

  // The results, as a dialog.
  await main.click("#icon-summary");
  const summary = await frameOf(admin.page, "summary");
  await expect.poll(async () => (await summary.locator(".cell-file").allTextContents()).includes("a")).toBe(true);
  await admin.page.screenshot({ path: join(shots, "server-5-results.png") });

  // On disk: a.mkv kept only its English audio.
  expect(await audioLanguages(join(served.library, "a.mkv"))).toEqual(["eng"]);
  expect(await audioLanguages(join(served.library, "season 1", "b.mkv"))).toEqual(["ger"]);

  // A viewer reads the table and the results of what the admin opened.
  await viewer.page.click("#view-streams");
  const viewerStreams = await frameOf(viewer.page, "streams");
  await expect.poll(() => viewerStreams.locator(".cell-episode").allTextContents(), { timeout: 30_000 }).toEqual(["S01E01", "a", "c", "b"]);
  await viewer.page.click("#view-results");
  const viewerSummary = await frameOf(viewer.page, "summary");
  await expect.poll(async () => (await viewerSummary.locator(".cell-file").allTextContents()).sort()).toEqual(["a", "b", "c"]);
  await viewer.page.screenshot({ path: join(shots, "server-7-viewer-results.png") });

  // A browser that comes later sees where the run stands.
  const late = await signedIn(VIEWER);
  await expect.poll(() => late.page.textContent("#run-status")).toBe("Processing done");

  // Signed out, the tab is back at the sign-in page and its cookie opens nothing.
  await admin.page.click("#sign-out");
  await expect.poll(() => admin.page.url()).toBe(served.origin + "/signin.html");
  const after = await admin.page.request.get(served.origin + "/api/session");
  expect(after.status()).toBe(401);

  for (const { context } of [admin, viewer, late]) await context.close();
  expect(problems).toEqual([]);
});

test("Open files picks files inside the libraries' folders; Cancel opens nothing", async () => {
  const admin = await signedIn(ADMIN);
  const main = await frameOf(admin.page, "main");
  await main.click("#open-files");
  await admin.page.click('.library-folder:text("media")');
  await expect.poll(() => admin.page.locator(".library-list input").evaluateAll((boxes) => boxes.map((box) => box.getAttribute("aria-label"))))
    .toEqual(["Pick S01E01.mkv", "Pick a.mkv", "Pick c.mkv"]);
  await admin.page.click("#library-cancel");
  expect(await admin.page.isVisible("#library")).toBe(false);
  await main.click("#open-files");
  await admin.page.click('.library-folder:text("media")');
  await admin.page.click('.library-folder:text("season 1")');
  await admin.page.click('input[aria-label="Pick b.mkv"]');
  await admin.page.click("#library-open");
  await expect.poll(() => main.textContent(".scan-count")).toBe("1 file found");
  await admin.context.close();
  expect(problems).toEqual([]);
});
