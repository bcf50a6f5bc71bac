// Starts the real application for a test, on its own data and temporary
// folders, either alone or under WebKitWebDriver.
import { execFile, spawn } from "node:child_process";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { Session } from "./webdriver.mjs";

export const appPath = process.env.TARNWICK_E2E_APP;
export const toolStub = process.env.TARNWICK_E2E_TOOL;
export const testPage = (query = "") => `__test__/harness.html${query}`;

const run = promisify(execFile);
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Waits until `probe` answers something truthy; fails after `ms`. */
export async function waitFor(probe, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const sandboxes = [];
// Best effort: after a failed test the application's helper processes may
// still be writing there.
process.on("exit", () =>
  sandboxes.forEach((root) => {
    try {
      rmSync(root, { recursive: true, force: true });
    } catch {}
  }),
);

/** A home for one or more runs: data folder, temporary folder, run records. */
export function makeSandbox() {
  const root = mkdtempSync(join(tmpdir(), "twk-e2e-"));
  const sandbox = {
    root,
    data: join(root, "data"),
    temp: join(root, "tmp"),
    settingsFile: join(root, "data", "org.tarnwick.Tarnwick", "settings.json"),
    env: {
      ...process.env,
      // the desktop Trash takes the originals into the sandbox's home: it is the
      // home's only for files on the home's file system
      HOME: root,
      XDG_DATA_HOME: join(root, "data"),
      XDG_CACHE_HOME: join(root, "cache"),
      TMPDIR: join(root, "tmp"),
    },
  };
  sandboxes.push(root);
  mkdirSync(sandbox.data);
  mkdirSync(sandbox.temp);
  return sandbox;
}

// The driver starts the binary it is given; this wrapper lets the test read
// the application's pid and exit status, even when the driver ends the
// wrapper as soon as the application has closed its connection.
function launcher(sandbox, name) {
  const path = join(sandbox.root, `${name}.sh`);
  const record = join(sandbox.root, name);
  writeFileSync(
    path,
    `#!/bin/sh\n( trap '' TERM INT HUP; "${appPath}" "$@" & echo $! > "${record}.pid"; wait $!; echo $? > "${record}.status" ) &\nwait\n`,
  );
  chmodSync(path, 0o755);
  return {
    path,
    pid: () => readNumber(join(sandbox.root, `${name}.pid`)),
    status: () => readNumber(join(sandbox.root, `${name}.status`)),
  };
}

function readNumber(file) {
  if (!existsSync(file)) return null;
  const text = readFileSync(file, "utf8").trim();
  return text === "" ? null : Number(text);
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** The application driven by WebDriver; `browser` talks to the main window. */
export async function startDriven(sandbox, page, name = "run", args = []) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: sandbox.env, stdio: "ignore" });
  const app = launcher(sandbox, name);
  let browser;
  try {
    browser = await waitFor(
      () =>
        Session.create(`http://127.0.0.1:${port}`, {
          "webkitgtk:browserOptions": { binary: app.path, args: ["--automation", `--page=${page}`, ...args] },
        }).catch(() => null),
      20000,
      "a WebDriver session",
    );
  } catch (error) {
    driver.kill();
    throw error;
  }
  const stop = () => {
    driver.kill();
    const pid = app.pid();
    if (pid && app.status() === null) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
  };
  return {
    browser,
    app,
    stop,
    /** Waits for the application to end by itself; gives its exit status. */
    async finish(ms = 20000) {
      const exited = await waitFor(() => app.status() !== null && { status: app.status() }, ms, "the application to exit")
        .catch(() => ({ status: null }));
      await browser.delete().catch(() => {});
      stop();
      return exited.status;
    },
  };
}

/** The application started directly, without automation. */
export function startAlone(sandbox, page) {
  const started = Date.now();
  const child = spawn(appPath, [`--page=${page}`], { env: sandbox.env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) =>
    child.on("exit", (code) => resolve({ code, seconds: (Date.now() - started) / 1000, stderr })),
  );
  return { child, exited };
}

/** Map state of the top-level X window titled `title`, or null when there is none. */
export async function mapState(title = "Tarnwick") {
  try {
    const { stdout } = await run("xwininfo", ["-name", title]);
    return /Map State: (\w+)/.exec(stdout)?.[1] ?? null;
  } catch {
    return null;
  }
}

/** Runs `body(e2e, ...args)` in the page, where `e2e` is the page bridge; gives {ok, value} of its promise. */
export function inPage(browser, body, ...args) {
  const script = `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    Promise.resolve()
      .then(() => (${body.toString()})(window.e2e, ...args))
      .then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (error) => done({ ok: false, value: error instanceof Error ? String(error) : error }),
      );`;
  return browser.executeAsync(script, ...args);
}

/** The text of the first element `selector` finds in the page, or null. */
export const textOf = (browser, selector) =>
  browser.executeAsync("arguments[1](document.querySelector(arguments[0])?.textContent ?? null)", selector);

/** Plays a file drop on the main window, as the pointer would deliver it. */
export async function drop(browser, paths) {
  const failure = await browser.executeAsync(
    `const done = arguments[1];
     window.__tarnwick.request({ kind: "automation", op: "drop", paths: arguments[0] }).then(() => done(null), (error) => done(String(error)));`,
    paths,
  );
  assert.equal(failure, null);
}
