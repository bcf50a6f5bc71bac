// The application in the desktop session: paths from the command line, one
// instance per session, and notifications of long runs (a stand-in for the
// desktop's notification service listens on the test's session bus).
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { describe, test } from "node:test";
import { appPath, drop, makeSandbox, mapState, startDriven, textOf, waitFor } from "./driver.mjs";
import { makeMediaFolder } from "./media.mjs";

const run = promisify(execFile);
const dragSource = process.env.TARNWICK_E2E_DRAG_SOURCE;
const notificationService = process.env.TARNWICK_E2E_NOTIFICATION_SERVICE;
const SELECTOR_TITLE = "Tarnwick - Stream Selector";

/** A folder holding `names` as empty files, which a scan counts by name alone. */
function folderOf(root, name, names) {
  const folder = join(root, name);
  mkdirSync(folder, { recursive: true });
  for (const file of names) writeFileSync(join(folder, file), "");
  return folder;
}

const focusedWindowName = async () => (await run("xdotool", ["getwindowfocus", "getwindowname"]).catch(() => ({ stdout: "" }))).stdout.trim();
const focus = (title) => run("xdotool", ["search", "--name", `^${title}$`, "windowfocus", "--sync"]);
const clickInPage = (browser, selector) =>
  browser.executeAsync("document.querySelector(arguments[0]).click(); arguments[1]()", selector);

describe("paths on the command line", () => {
  test("are scanned once the main window is ready; a second launch hands its paths to the first window and ends", async (t) => {
    const sandbox = makeSandbox();
    const first = folderOf(sandbox.root, "first", ["a.mkv", "b.mp4"]);
    const other = folderOf(sandbox.root, "other", ["c.mkv", "d.mkv", "e.mp4"]);
    const app = await startDriven(sandbox, "index.html", "run", ["--unique", first]);
    t.after(app.stop);
    const { browser } = app;
    await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
    assert.equal(await waitFor(() => textOf(browser, ".scan-count"), 20000, "the first scan"), "2 files found");

    const second = spawn(appPath, [other], { env: sandbox.env, stdio: "ignore" });
    const status = await new Promise((resolve) => second.on("exit", (code) => resolve(code)));
    assert.equal(status, 0);
    await waitFor(async () => (await textOf(browser, ".scan-count")) === "3 files found", 20000, "the second scan in the first window");
    assert.equal(app.app.status(), null, "the first instance runs on");
  });
});

describe("a second launch that cannot hand over", () => {
  const visibleMainWindows = async () =>
    (await run("xdotool", ["search", "--onlyvisible", "--name", "^Tarnwick$"]).catch(() => ({ stdout: "" }))).stdout.trim().split("\n").filter(Boolean).length;

  /** The second launch with `env`; its own main window, once it shows, and what it said. */
  async function secondAlone(env, folder) {
    const second = spawn(appPath, [folder], { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    second.stderr.on("data", (chunk) => (stderr += chunk));
    try {
      // GLib alone would wait 25 s for the first one's answer
      await waitFor(async () => (await visibleMainWindows()) === 2, 10000, "the second launch's own window");
      assert.equal(second.exitCode, null, "the second launch runs on");
    } finally {
      second.kill("SIGTERM");
      await new Promise((resolve) => (second.exitCode === null ? second.on("exit", resolve) : resolve()));
    }
    return stderr;
  }

  test("beside a first one that does not answer, it opens a window of its own and says why", async (t) => {
    const sandbox = makeSandbox();
    const app = await startDriven(sandbox, "index.html", "run", ["--unique"]);
    t.after(app.stop);
    await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
    const first = app.app.pid();
    process.kill(first, "SIGSTOP");
    t.after(() => process.kill(first, "SIGCONT"));
    const said = await secondAlone(sandbox.env, folderOf(sandbox.root, "other", ["c.mkv"]));
    assert.match(said, /the Tarnwick already running does not answer; this one opens a window of its own/);
  });

  test("without a session bus, it opens a window of its own", async (t) => {
    const sandbox = makeSandbox();
    const app = await startDriven(sandbox, "index.html", "run", ["--unique"]);
    t.after(app.stop);
    await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
    const { DBUS_SESSION_BUS_ADDRESS, ...noBus } = sandbox.env;
    await secondAlone(noBus, folderOf(sandbox.root, "other", ["c.mkv"]));
  });
});

describe("notifications", () => {
  test("a run that ends while no window of ours has the focus is announced; a click brings its window forward", async (t) => {
    const sandbox = makeSandbox();
    const log = join(sandbox.root, "notifications.jsonl");
    const service = spawn(notificationService, [log], { stdio: ["ignore", "pipe", "inherit"] });
    const source = spawn(dragSource, [], { stdio: "ignore" });
    t.after(() => {
      service.kill();
      source.kill();
    });
    await new Promise((resolve, reject) => {
      service.stdout.on("data", (chunk) => String(chunk).includes("ready") && resolve());
      service.on("exit", () => reject(new Error("the notification service ended")));
    });
    const notifications = () => (existsSync(log) ? readFileSync(log, "utf8").trim().split("\n").filter(Boolean).map((line) => JSON.parse(line)) : []);
    const media = await makeMediaFolder(sandbox.root);
    const app = await startDriven(sandbox, "index.html", "run", ["--notify-after-ms=0"]);
    t.after(app.stop);
    const { browser } = app;
    const main = await browser.windowHandle();
    // Bounded waits, generous for a machine busy with other tests.
    await waitFor(async () => (await mapState()) === "IsViewable", 30000, "the main window");
    await waitFor(async () => (await mapState("drag source")) === "IsViewable", 30000, "the other window");

    // Read while the main window has the focus: no notification.
    await drop(browser, [media]);
    assert.equal(await waitFor(() => textOf(browser, ".scan-count"), 20000, "the scan result"), "4 files found");
    await focus("Tarnwick");
    await clickInPage(browser, "#review-btn");
    const selector = await waitFor(async () => (await browser.windowHandles()).find((handle) => handle !== main), 30000, "the Stream Selector");
    await waitFor(async () => (await mapState(SELECTOR_TITLE)) === "IsViewable", 15000, "the Stream Selector to show");
    assert.deepEqual(notifications(), []);
    await browser.switchToWindow(selector);
    await clickInPage(browser, "#btn-back");
    await browser.switchToWindow(main);
    await waitFor(async () => (await browser.windowHandles()).length === 1, 10000, "the Stream Selector to close");

    // Read while another program has the focus: announced, and a click presents the Stream Selector.
    await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window again");
    await drop(browser, [media]);
    assert.equal(await waitFor(() => textOf(browser, ".scan-count"), 20000, "the scan result"), "4 files found");
    await focus("drag source");
    await clickInPage(browser, "#review-btn");
    const [read] = await waitFor(() => notifications().length > 0 && notifications(), 30000, "a notification");
    assert.equal(read.summary, "Streams read");
    assert.equal(read.body, "4 files read");
    assert.equal(read.desktop_entry, "org.tarnwick.Tarnwick");
    assert.ok(read.actions.includes("default"), JSON.stringify(read.actions));
    const again = await waitFor(async () => (await browser.windowHandles()).find((handle) => handle !== main), 30000, "the Stream Selector");
    await waitFor(async () => (await mapState(SELECTOR_TITLE)) === "IsViewable", 15000, "the Stream Selector to show");
    assert.equal(await focusedWindowName(), "drag source");
    service.kill("SIGUSR1");
    await waitFor(async () => (await focusedWindowName()) === SELECTOR_TITLE, 10000, "the Stream Selector to come forward");

    // A processing run ends unfocused: its outcome in a few words.
    await browser.switchToWindow(again);
    await waitFor(() => textOf(browser, ".track-chip"), 15000, "the track chips");
    // a.mkv drops its German audio
    await clickInPage(browser, '.track-chip[data-input-path$="/a.mkv"][data-track-id="2"]');
    await waitFor(async () => (await browser.executeAsync("arguments[0](!document.querySelector('#btn-remux').disabled)")), 5000, "Remux to be enabled");
    await focus("drag source");
    await clickInPage(browser, "#btn-remux");
    await browser.switchToWindow(main);
    await waitFor(async () => (await textOf(browser, "#icon-summary")) !== null, 60000, "the outcome");
    const processed = await waitFor(() => textOf(browser, ".status-text"), 10000, "the outcome text");
    const done = await waitFor(() => notifications()[1], 30000, "the second notification");
    assert.equal(done.summary, "Processing finished");
    assert.ok(done.body.startsWith(processed), `${done.body} begins with ${processed}`);
  });
});
