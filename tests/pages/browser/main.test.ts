import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import {
  calls,
  commandCalls,
  destroyWindow,
  drag,
  drop,
  emitted,
  isVisible,
  openPage,
  sendEvent,
  sendOnChannel,
  settle,
  useBrowser,
  windowExists,
  windowOps,
  type FakeSetup,
} from "./harness";

useBrowser();

const HOLD = "hold" as const;
const CIRCUMFERENCE = 2 * Math.PI * 42;

function mainSetup(extra: Partial<FakeSetup> = {}): FakeSetup {
  return {
    label: "main",
    ...extra,
    commands: { scan: HOLD, probe_files: HOLD, get_streams_pos: { value: null }, process: HOLD, ...extra.commands },
  };
}

const text = (page: Page, selector: string): Promise<string | null> =>
  page.locator(selector).first().textContent({ timeout: 10_000 });

const count = (page: Page, selector: string): Promise<number> => page.locator(selector).count();

async function scanTo(page: Page, found: number): Promise<void> {
  await drop(page, ["/media/show"]);
  await settle(page, "scan", { value: { count: found } });
  await page.locator(".scan-count").waitFor();
}

/** From a fresh page to the end of identification, which starts the hand-off. */
async function toProbeDone(page: Page): Promise<void> {
  await scanTo(page, 3);
  await page.click("#review-btn");
  await sendOnChannel(page, "probe_files", { type: "done" });
}

/** From a fresh page to the Stream Selector being open (main window hidden). */
async function toStreamSelector(page: Page): Promise<void> {
  await toProbeDone(page);
  await expect.poll(() => windowExists(page, "streams")).toBe(true);
}

/** From a fresh page through processing to the outcome view of `done`. */
async function toOutcome(page: Page, done: Record<string, number>): Promise<void> {
  await toStreamSelector(page);
  await sendEvent(page, "streams:ready");
  await sendEvent(page, "streams:process", { total: done.total });
  await sendOnChannel(page, "process", { type: "done", ...done });
  await page.locator(".status-buttons").waitFor();
}

describe("the desktop's chooser, a way in without a drag", () => {
  const chooserCalls = (page: Page) =>
    calls(page).then((list) => list.filter((call) => call.kind === "choose").map((call) => (call as { folders?: boolean }).folders));

  test("the keyboard starts on Open folders; Ctrl+O chooses folders, several at once, and scans them as a drop", async () => {
    const page = await openPage("index.html", mainSetup({ chosen: ["/media/Bright Harbor", "/media/Films"] }));
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("open-folders");
    await page.keyboard.press("Control+o");
    await expect.poll(() => commandCalls(page, "scan").then((list) => list.map((call) => call.args))).toEqual([
      { paths: ["/media/Bright Harbor", "/media/Films"] },
    ]);
    expect(await chooserCalls(page)).toEqual([true]);
    await settle(page, "scan", { value: { count: 12 } });
    expect(await text(page, ".scan-count")).toBe("12 files found");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("review-btn");
  });

  test("Ctrl+Shift+O and the Open files button choose files", async () => {
    const page = await openPage("index.html", mainSetup({ chosen: ["/media/a.mkv"] }));
    await page.keyboard.press("Control+Shift+O");
    await expect.poll(() => commandCalls(page, "scan").then((list) => list.length)).toBe(1);
    await settle(page, "scan", { value: { count: 0 } });
    await page.click("#open-files");
    await expect.poll(() => commandCalls(page, "scan").then((list) => list.length)).toBe(2);
    expect(await chooserCalls(page)).toEqual([false, false]);
  });

  test("a cancelled chooser changes nothing; a failing one says so", async () => {
    let page = await openPage("index.html", mainSetup({ chosen: [] }));
    await page.click("#open-folders");
    await expect.poll(() => chooserCalls(page)).toEqual([true]);
    expect(await commandCalls(page, "scan")).toEqual([]);
    expect(await text(page, ".drop-zone-title")).toBe("Tarnwick");
    page = await openPage("index.html", mainSetup({ chosen: { error: "no portal" } }));
    await page.keyboard.press("Control+o");
    expect(await text(page, ".drop-zone-hint")).toBe("The file chooser failed: no portal");
  });

  test("no chooser while a scan runs", async () => {
    const page = await openPage("index.html", mainSetup({ chosen: ["/media"] }));
    await drop(page, ["/media/show"]);
    await page.keyboard.press("Control+o");
    await page.waitForTimeout(100);
    expect(await chooserCalls(page)).toEqual([]);
  });
});

describe("start", () => {
  test("shows the idle view and reports window-ready once", async () => {
    const page = await openPage("index.html", mainSetup());
    expect(await text(page, ".drop-zone-title")).toBe("Tarnwick");
    expect(await text(page, ".drop-zone-hint")).toBe("Drag and drop folders or files here");
    expect(await page.getAttribute("#about-btn", "title")).toBe("About Tarnwick");
    await expect.poll(() => emitted(page)).toEqual([{ event: "window-ready", payload: null, target: null }]);
  });
});

describe("drop and scan", () => {
  test.each([
    [3, "3 files found", true],
    [1, "1 file found", true],
    [0, "No supported files found", false],
  ])("a scan finding %i shows %j", async (found, label, hasButton) => {
    const page = await openPage("index.html", mainSetup());
    await drop(page, ["/media/b", "/media/a.mkv"]);
    expect(await text(page, ".scan-label")).toBe("Scanning…");
    await settle(page, "scan", { value: { count: found } });
    expect(await text(page, ".scan-count")).toBe(label);
    expect(await count(page, "#review-btn")).toBe(hasButton ? 1 : 0);
    expect(await count(page, "#drop-zone .drop-zone-hint")).toBe(hasButton ? 0 : 1);
    expect((await commandCalls(page, "scan"))[0]?.args).toEqual({ paths: ["/media/b", "/media/a.mkv"] });
  });

  test.each([
    ["its own failure", { error: "walk failed: permission denied" }, "walk failed: permission denied"],
    ["a refused argument", { refused: "invalid args `paths` for command `scan`" }, "invalid args `paths` for command `scan`"],
  ])("a scan failing with %s shows the error view, and the next drop works", async (_name, outcome, message) => {
    const page = await openPage("index.html", mainSetup());
    await drop(page, ["/x"]);
    await settle(page, "scan", outcome);
    expect(await text(page, ".scan-error-title")).toBe("Error");
    expect(await text(page, ".drop-zone-hint")).toBe(message);
    expect(await count(page, "#about-btn")).toBe(0);
    await drop(page, ["/y"]);
    expect(await commandCalls(page, "scan")).toHaveLength(2);
  });

  test("dragging over the drop zone highlights it until the files leave or drop", async () => {
    const page = await openPage("index.html", mainSetup());
    const highlighted = () => page.locator("#drop-zone.drag-over").count();
    await drag(page, "enter", ["/a"]);
    expect(await highlighted()).toBe(0);
    await drag(page, "over");
    expect(await highlighted()).toBe(1);
    await drag(page, "leave");
    expect(await highlighted()).toBe(0);
    await drag(page, "over");
    await drag(page, "drop", []);
    expect(await highlighted()).toBe(0);
    expect(await commandCalls(page, "scan")).toHaveLength(0); // nothing dropped, nothing scanned
  });

  test("drops are ignored, without highlight, while scanning, identifying, selecting and processing", async () => {
    const page = await openPage("index.html", mainSetup());
    await drop(page, ["/first"]);
    await drop(page, ["/while-scanning"]);
    await settle(page, "scan", { value: { count: 3 } });
    await page.click("#review-btn");
    await drop(page, ["/while-identifying"]);
    await sendOnChannel(page, "probe_files", { type: "file_done", done: 1, total: 3, pct: 33.3 });
    await sendOnChannel(page, "probe_files", { type: "done" });
    await expect.poll(() => windowExists(page, "streams")).toBe(true);
    await drop(page, ["/while-selecting"]);
    await sendEvent(page, "streams:process", { total: 3 });
    await page.locator(".processing-title").filter({ hasText: "Processing" }).waitFor();
    await drag(page, "over");
    await drop(page, ["/while-processing"]);
    expect(await count(page, ".drag-over")).toBe(0);
    expect((await commandCalls(page, "scan")).map((c) => c.args)).toEqual([{ paths: ["/first"] }]);
  });

  test("a drop on the outcome view closes the last batch's result windows before scanning", async () => {
    const page = await openPage("index.html", mainSetup({ windows: ["summary", "errors"] }));
    await toOutcome(page, { total: 1, error_count: 1, warning_count: 0, probe_failure_count: 0 });
    await drop(page, ["/next"]);
    expect(await text(page, ".scan-label")).toBe("Scanning…");
    await expect.poll(() => commandCalls(page, "scan").then((c) => c.length)).toBe(2);
    const closed = (await windowOps(page, "close")).map((c) => c.label);
    expect(closed.filter((label) => label !== "streams").sort()).toEqual(["errors", "summary"]);
    expect(await windowExists(page, "summary")).toBe(false);
  });
});

describe("identification", () => {
  test("the gauge starts empty at 00% and follows file_done", async () => {
    const page = await openPage("index.html", mainSetup());
    await scanTo(page, 3);
    await page.click("#review-btn");
    expect(await text(page, ".processing-title")).toBe("Reading streams…");
    expect(await text(page, "#gauge-pct")).toBe("00%");
    expect(await text(page, "#status-files")).toBe("0 / 3 files");
    expect(await page.getAttribute("#gauge-arc", "stroke-dasharray")).toBe("263.894");
    expect(await page.getAttribute("#gauge-arc", "stroke-dashoffset")).toBe("263.894");

    await sendOnChannel(page, "probe_files", { type: "file_done", done: 1, total: 3, pct: 42.7 });
    expect(await text(page, "#gauge-pct")).toBe("42%");
    expect(await text(page, "#status-files")).toBe("1 / 3 files");
    const offset = Number(await page.getAttribute("#gauge-arc", "stroke-dashoffset"));
    expect(offset).toBeCloseTo(CIRCUMFERENCE * (1 - 0.427), 6);

    await sendOnChannel(page, "probe_files", { type: "file_done", done: 3, total: 3, pct: 100 });
    expect(await text(page, "#gauge-pct")).toBe("100%");
    expect(Number(await page.getAttribute("#gauge-arc", "stroke-dashoffset"))).toBe(0);
  });

  test("a failing probe_files shows its error and frees the window", async () => {
    const page = await openPage("index.html", mainSetup());
    await scanTo(page, 2);
    await page.click("#review-btn");
    await settle(page, "probe_files", { error: "no tools" });
    expect(await text(page, ".drop-zone-hint")).toBe("Stream probe failed: no tools");
    await drop(page, ["/again"]);
    expect(await commandCalls(page, "scan")).toHaveLength(2);
  });
});

describe("hand-off to the Stream Selector", () => {
  test("hides the main window and opens the Stream Selector hidden at the saved position", async () => {
    const page = await openPage("index.html", mainSetup({ commands: { get_streams_pos: { value: [120, -40] } } }));
    await toStreamSelector(page);
    expect(await isVisible(page, "main")).toBe(false);
    const [create] = await windowOps(page, "create", "streams");
    expect(create?.options).toEqual({
      url: "streams.html",
      title: "Tarnwick - Stream Selector",
      width: 1000,
      height: 620,
      minWidth: 700,
      minHeight: 420,
      resizable: true,
      maximizable: false,
      minimizable: false,
      visible: false,
      x: 120,
      y: -40,
    });
  });

  test("a Stream Selector that never reports ready is closed after 10 s and the idle view returns", async () => {
    const page = await openPage("index.html", mainSetup(), { clock: true });
    await page.clock.runFor(100); // first paint
    await toStreamSelector(page);
    await page.clock.runFor(9_800);
    expect(await isVisible(page, "main")).toBe(false);
    expect(await windowExists(page, "streams")).toBe(true);
    await page.clock.runFor(300);
    await expect.poll(() => isVisible(page, "main")).toBe(true);
    await expect.poll(() => windowExists(page, "streams")).toBe(false);
    expect(await text(page, ".drop-zone-title")).toBe("Tarnwick");
    // the Stream Selector's destruction after the timeout does not end the application
    expect(await windowOps(page, "close", "main")).toHaveLength(0);
    await drop(page, ["/again"]);
    expect(await commandCalls(page, "scan")).toHaveLength(2);
  });

  test("a Stream Selector that reports ready is left open", async () => {
    const page = await openPage("index.html", mainSetup(), { clock: true });
    await page.clock.runFor(100);
    await toStreamSelector(page);
    await sendEvent(page, "streams:ready");
    await page.clock.runFor(15_000);
    expect(await isVisible(page, "main")).toBe(false);
    expect(await windowExists(page, "streams")).toBe(true);
  });

  test("once the selector has handed over, the ready timeout no longer interrupts processing", async () => {
    const page = await openPage("index.html", mainSetup(), { clock: true });
    await page.clock.runFor(100);
    await toStreamSelector(page);
    await sendEvent(page, "streams:process", { total: 2 }); // without a "streams:ready" first
    await page.clock.runFor(15_000);
    expect(await text(page, ".processing-title")).toBe("Processing 2 files…");
    await drop(page, ["/still-busy"]);
    expect(await commandCalls(page, "scan")).toHaveLength(1);
  });

  test("Back returns to the files found, whose streams can be reviewed again; a later close does not end the app", async () => {
    const page = await openPage("index.html", mainSetup());
    await toStreamSelector(page);
    await sendEvent(page, "streams:ready");
    await sendEvent(page, "streams:back");
    await expect.poll(() => isVisible(page, "main")).toBe(true);
    await expect.poll(() => windowExists(page, "streams")).toBe(false);
    expect(await text(page, ".scan-count")).toBe("3 files found");
    expect(await windowOps(page, "close", "main")).toHaveLength(0);
    // the scan is kept: no drop again, straight to the streams
    await page.click("#review-btn");
    await expect.poll(() => commandCalls(page, "probe_files").then((list) => list.length)).toBe(2);
    expect(await commandCalls(page, "scan")).toHaveLength(1);
  });

  test("closing the Stream Selector by its own close control ends the application", async () => {
    const page = await openPage("index.html", mainSetup());
    await toStreamSelector(page);
    await sendEvent(page, "streams:ready");
    await destroyWindow(page, "streams");
    await expect.poll(() => windowOps(page, "close", "main").then((c) => c.length)).toBe(1);
  });

  test("a Stream Selector that cannot be created brings the idle view back", async () => {
    const page = await openPage("index.html", mainSetup({ createFails: { streams: "webview failed" } }));
    await toProbeDone(page);
    await expect.poll(() => windowOps(page, "create", "streams").then((c) => c.length)).toBe(1);
    await expect.poll(() => isVisible(page, "main")).toBe(true);
    expect(await text(page, ".drop-zone-title")).toBe("Tarnwick");
  });

  test("a failing get_streams_pos shows the error and the main window again", async () => {
    const page = await openPage("index.html", mainSetup({ commands: { get_streams_pos: { error: "locked" } } }));
    await toProbeDone(page);
    await expect.poll(() => text(page, ".drop-zone-hint")).toBe("Failed to open stream selection: locked");
    expect(await isVisible(page, "main")).toBe(true);
    expect(await windowExists(page, "streams")).toBe(false);
  });
});

describe("processing", () => {
  test.each([
    [1, "Processing 1 file…", "0 / 1 files"],
    [4, "Processing 4 files…", "0 / 4 files"],
  ])("streams:process with %i shows the gauge, runs process and ends on the outcome", async (total, title, status) => {
    const page = await openPage("index.html", mainSetup());
    await toStreamSelector(page);
    await sendEvent(page, "streams:ready");
    await sendEvent(page, "streams:process", { total });
    expect(await text(page, ".processing-title")).toBe(title);
    expect(await text(page, "#status-files")).toBe(status);
    expect(await text(page, "#gauge-pct")).toBe("00%");
    await expect.poll(() => isVisible(page, "main")).toBe(true);
    await expect.poll(() => windowExists(page, "streams")).toBe(false);
    await sendOnChannel(page, "process", { type: "progress", done: 0, total, overall_pct: 12.5 });
    expect(await text(page, "#gauge-pct")).toBe("12%");
    await sendOnChannel(page, "process", { type: "done", total, error_count: 0, warning_count: 0, probe_failure_count: 0 });
    expect(await text(page, ".drop-zone-title")).toBe("Done");
  });

  test("a failing process shows its error text alone", async () => {
    const page = await openPage("index.html", mainSetup());
    await toStreamSelector(page);
    await sendEvent(page, "streams:process", { total: 1 });
    await settle(page, "process", { error: "worker could not start" });
    expect(await text(page, ".drop-zone-hint")).toBe("worker could not start");
  });
});

describe("outcome", () => {
  test.each([
    // total, errors, warnings, probe failures → title, status bar, [button id, hover text]...
    [3, 3, 0, 0, "Failed", "0 done, 3 failed", [["icon-summary", "View results"], ["icon-error", "3 errors"]]],
    [3, 2, 0, 0, "Done", "1 done, 2 failed", [["icon-summary", "View results"], ["icon-error", "2 errors"]]],
    [3, 0, 0, 1, "Done", "3 done", [["icon-summary", "View results"], ["icon-error", "1 error"]]],
    [0, 0, 0, 0, "Done", "Nothing to change", [["icon-summary", "View results"]]],
    [1, 0, 1, 0, "Done", "1 done", [["icon-summary", "View results"], ["icon-warning", "1 warning"]]],
    [
      12, 1, 2, 2, "Done", "11 done, 1 failed",
      [["icon-summary", "View results"], ["icon-warning", "2 warnings"], ["icon-error", "3 errors"]],
    ],
  ] as const)("total %i, errors %i, warnings %i, probe failures %i: %s", async (total, E, W, P, title, status, buttons) => {
    const page = await openPage("index.html", mainSetup());
    await toOutcome(page, { total, error_count: E, warning_count: W, probe_failure_count: P });
    expect(await text(page, ".drop-zone-title")).toBe(title);
    expect(await text(page, ".status-bar")).toBe(status);
    const shown = await page.$$eval(".status-buttons button", (list) => list.map((b) => [b.id, b.getAttribute("title")]));
    expect(shown).toEqual(buttons);
  });

  test("status buttons open their windows once, then focus them", async () => {
    const page = await openPage("index.html", mainSetup());
    await toOutcome(page, { total: 2, error_count: 1, warning_count: 1, probe_failure_count: 0 });
    for (const id of ["#icon-summary", "#icon-warning", "#icon-error"]) await page.click(id);
    await expect.poll(() => windowOps(page, "create").then((c) => c.length)).toBe(4); // streams + three
    const created = Object.fromEntries(
      (await windowOps(page, "create")).filter((c) => c.label !== "streams").map((c) => [c.label, c.options]),
    );
    const child = { resizable: true, maximizable: false, minimizable: false, visible: false };
    expect(created).toEqual({
      summary: { url: "summary.html", title: "Results — Tarnwick", width: 700, height: 480, minWidth: 500, minHeight: 300, ...child },
      warnings: { url: "message.html?kind=warning", title: "Warnings — Tarnwick", width: 720, height: 480, minWidth: 400, minHeight: 280, ...child },
      errors: { url: "message.html?kind=error", title: "Errors — Tarnwick", width: 720, height: 480, minWidth: 400, minHeight: 280, ...child },
    });
    await page.click("#icon-summary");
    await expect.poll(() => windowOps(page, "focus", "summary").then((c) => c.length)).toBe(1);
    expect(await windowOps(page, "create")).toHaveLength(4);
  });
});

describe("About and keys", () => {
  test("About shows the version; Escape closes the box first, then the window", async () => {
    const page = await openPage("index.html", mainSetup({ version: "2.5.1" }));
    // two quick presses open one box
    await page.evaluate(() => {
      document.getElementById("about-btn")!.click();
      document.getElementById("about-btn")!.click();
    });
    await page.locator(".about-row").first().waitFor();
    const rows = await page.$$eval(".about-row", (list) =>
      list.map((row) => [row.querySelector(".about-label")?.textContent, row.querySelector(".about-value")?.textContent]),
    );
    expect(rows[0]).toEqual(["Version", "v2.5.1"]);
    expect(rows).toHaveLength(3);
    expect(await count(page, ".about-backdrop")).toBe(1);

    await page.keyboard.press("Escape");
    expect(await count(page, ".about-backdrop")).toBe(0);
    expect(await windowOps(page, "close", "main")).toHaveLength(0);
    await page.keyboard.press("Escape");
    await expect.poll(() => windowOps(page, "close", "main").then((c) => c.length)).toBe(1);
  });

  test.each([".about-modal", ".about-backdrop"])("a click on %s closes the About box", async (target) => {
    const page = await openPage("index.html", mainSetup());
    await page.click("#about-btn");
    await page.click(target, { position: { x: 5, y: 5 } });
    expect(await count(page, ".about-backdrop")).toBe(0);
  });

  test("the context menu is suppressed", async () => {
    const page = await openPage("index.html", mainSetup());
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      return !document.querySelector("#drop-zone")!.dispatchEvent(event);
    });
    expect(prevented).toBe(true);
  });
});

test("a hostile error text is shown as characters and runs nothing", async () => {
  const hostile = `<img src=x onerror="window.__pwned=1">Tom & Jerry "s01e01"`;
  const page = await openPage("index.html", mainSetup());
  await drop(page, ["/x"]);
  await settle(page, "scan", { error: hostile });
  expect(await text(page, ".drop-zone-hint")).toBe(hostile);
  expect(await count(page, "img")).toBe(0);
  expect(await page.evaluate(() => (window as any).__pwned)).toBeUndefined();
});
