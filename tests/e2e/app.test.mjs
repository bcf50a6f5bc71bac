// The real application under WebKitWebDriver: start-up, the page bridge and
// shutdown, seen from its pages, its windows and the files it leaves.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  inPage,
  mapState,
  makeSandbox,
  sleep,
  startAlone,
  startDriven,
  testPage,
  toolStub,
  waitFor,
} from "./driver.mjs";

const dragSource = process.env.TARNWICK_E2E_DRAG_SOURCE;
const xdotool = (...args) => promisify(execFile)("xdotool", args);

/** Runs `body` in the page and gives its value, failing on a rejection. */
async function value(browser, body, ...args) {
  const answer = await inPage(browser, body, ...args);
  assert.ok(answer.ok, `the page call failed: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

/** Runs e2e_stream with `args` on a new channel of the page; gives the messages before its "done". */
function stream(browser, args) {
  return value(
    browser,
    (e2e, args) =>
      new Promise((resolve) => {
        const messages = [];
        const channel = new e2e.Channel((message) => {
          if (message.type === "done") resolve(messages);
          else messages.push(message);
        });
        e2e.invoke("e2e_stream", { ...args, onEvent: channel });
      }),
    args,
  );
}

// The reply may lose the race with the window's end; the exit status tells.
async function closeMainWindow(run) {
  await inPage(run.browser, (e2e) => e2e.currentWindow().close()).catch(() => {});
}

describe("start-up", () => {
  test("a page that never reports ready ends the process with status 1 after about 10 s, unseen", async () => {
    const { exited } = startAlone(makeSandbox(), testPage("?silent"));
    const seen = new Set();
    let done = null;
    exited.then((result) => (done = result));
    while (!done) {
      seen.add(await mapState());
      await sleep(250);
    }
    assert.equal(done.code, 1, done.stderr);
    assert.ok(done.seconds >= 9.5 && done.seconds < 30, `ended after ${done.seconds} s: ${done.stderr}`);
    assert.ok(!seen.has("IsViewable"), "the main window was shown");
  });

  test("without a local data folder the application does not start: a message and status 1", async () => {
    const sandbox = makeSandbox();
    const { XDG_DATA_HOME, HOME, ...rest } = sandbox.env;
    const { child, exited } = startAlone({ ...sandbox, env: rest }, testPage());
    const done = await exited;
    assert.equal(done.code, 1);
    assert.match(done.stderr, /^error while running tarnwick application: .+\n$/);
    assert.equal(child.exitCode, 1);
  });

  test("the main window appears once its page reports ready: centred, 300 × 300", async (t) => {
    const run = await startDriven(makeSandbox(), testPage());
    t.after(run.stop);
    assert.equal(await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window"), true);
    assert.deepEqual(await run.browser.windowRect(), { x: 490, y: 250, width: 300, height: 300 });
    assert.deepEqual(await value(run.browser, (e2e) => e2e.currentWindow().outerPosition()), { x: 490, y: 250 });
    assert.equal(await value(run.browser, (e2e) => e2e.getVersion()), "2.5.1");

    // A second "window-ready" (a reloaded page, say) shows nothing again.
    await value(run.browser, (e2e) => e2e.currentWindow().hide());
    await waitFor(async () => (await mapState()) !== "IsViewable", 5000, "the main window to hide");
    await value(run.browser, (e2e) => e2e.emit("window-ready"));
    await sleep(1000);
    assert.notEqual(await mapState(), "IsViewable");
    await closeMainWindow(run);
    assert.equal(await run.finish(), 0);
  });
});

describe("page bridge", () => {
  let run;
  let sandbox;
  before(async () => {
    sandbox = makeSandbox();
    run = await startDriven(sandbox, testPage());
  });
  after(() => run.stop());

  test("commands answer their result, their failure as {Other: message}, a refusal as the plain message", async () => {
    const cases = [
      { cmd: "get_results", args: {}, expect: { ok: true, value: { errors: [], warnings: [] } } },
      { cmd: "get_streams_pos", args: {}, expect: { ok: true, value: null } },
      { cmd: "GET_RESULTS", args: {}, expect: { ok: false, value: "command GET_RESULTS not found" } },
      { cmd: "scan", args: { paths: 5 }, expect: { ok: false, type: "string", mentions: "paths" } },
      { cmd: "rename_file", args: { oldPath: "/", newStem: "x" }, expect: { ok: false, type: "object", mentions: "." } },
    ];
    for (const { cmd, args, expect } of cases) {
      const answer = await inPage(run.browser, (e2e, cmd, args) => e2e.invoke(cmd, args), cmd, args);
      assert.equal(answer.ok, expect.ok, `${cmd}: ${JSON.stringify(answer)}`);
      if ("value" in expect) assert.deepEqual(answer.value, expect.value, cmd);
      if (expect.type === "string") assert.match(answer.value, new RegExp(expect.mentions), cmd);
      if (expect.type === "object") {
        assert.deepEqual(Object.keys(answer.value), ["Other"], cmd);
        assert.match(answer.value.Other, new RegExp(expect.mentions), cmd);
      }
    }
    // The shell's own refusals are plain messages too.
    const refused = await inPage(run.browser, (e2e) => e2e.tarnwick.request({ kind: "no such kind" }));
    assert.deepEqual(refused, { ok: false, value: "unknown request no such kind" });
  });

  test("a large answer arrives whole", async () => {
    const folder = "/library/Série 日本";
    await value(run.browser, (e2e, folder) => e2e.invoke("e2e_seed_library", { files: 3000, tracks: 8, folder }), folder);
    const files = await value(run.browser, (e2e) => e2e.invoke("get_probe_results"));
    assert.equal(files.length, 3000);
    assert.equal(files[2999].path, `${folder}/S30E100.mkv`);
    assert.equal(files[2999].tracks.length, 8);
  });

  test("scan answers from its own thread", async () => {
    const media = join(sandbox.root, "media");
    mkdirSync(join(media, "season 1"), { recursive: true });
    for (const name of ["a.mkv", "season 1/b.mp4", "notes.txt"]) writeFileSync(join(media, name), "");
    assert.deepEqual(await value(run.browser, (e2e, paths) => e2e.invoke("scan", { paths }), [media]), { count: 2 });
  });

  test("a channel delivers 10,000 messages from a worker thread, in order", async () => {
    const received = (await stream(run.browser, { count: 10000 })).map((message) => message.n);
    assert.equal(received.length, 10000);
    assert.ok(
      received.every((n, index) => n === index),
      "messages out of order",
    );
  });

  test("a reloaded page gets nothing a worker still sends on the channels of its last load", async () => {
    const doneFile = join(sandbox.root, "old-stream.done");
    // The old load's channel hears the worker start; it then goes on for about 3 s.
    const first = await value(
      run.browser,
      (e2e, doneFile) =>
        new Promise((resolve) => {
          window.oldLoad = true;
          const channel = new e2e.Channel((message) => resolve({ id: channel.id, message }));
          e2e.invoke("e2e_stream", { count: 300, delayMs: 10, tag: "old", doneFile, onEvent: channel });
        }),
      doneFile,
    );
    assert.deepEqual(first.message, { type: "item", n: 0, tag: "old" });
    await run.browser.executeAsync("setTimeout(() => location.reload(), 0); arguments[0](null);");
    await waitFor(
      () => run.browser.executeAsync("arguments[0](Boolean(window.e2e) && !window.oldLoad)").catch(() => false),
      10000,
      "the page to load again",
    );
    // The new load numbers its channels from 1 again, up to the old one's number.
    const reused = await value(
      run.browser,
      (e2e, oldId) => {
        window.heard = [];
        let channel;
        do channel = new e2e.Channel((message) => window.heard.push(message));
        while (channel.id < oldId);
        return channel.id;
      },
      first.id,
    );
    assert.equal(reused, first.id);
    await waitFor(() => existsSync(doneFile), 20000, "the old worker to finish");

    // A stream of the new load: its messages are queued behind the old
    // worker's, so once its "done" is here the old ones have come or gone.
    const received = await stream(run.browser, { count: 3, tag: "new" });
    assert.deepEqual(received, [0, 1, 2].map((n) => ({ type: "item", n, tag: "new" })));
    const stray = await value(run.browser, (e2e) => ({
      heard: window.heard,
      old: e2e.channelPushes.filter((push) => push.message.tag !== "new"),
    }));
    assert.deepEqual(stray, { heard: [], old: [] }, "the new page got messages of the old load");
  });

  test("an event goes from one window to another, and the first hears when the other is destroyed", async () => {
    const heard = await value(
      run.browser,
      (e2e, url) =>
        new Promise((resolve, reject) => {
          e2e.listen("e2e:hello", (payload) => resolve(payload));
          e2e.createWindow("streams", { url, title: "Other", width: 400, height: 300 }).catch(reject);
        }),
      "__test__/harness.html?silent&announce=e2e:hello",
    );
    assert.deepEqual(heard, { from: "streams" });
    const { stdout } = await promisify(execFile)("pgrep", ["-P", String(run.app.pid()), "-c", "WebKitWebProces"]);
    assert.equal(stdout.trim(), "1", "the two windows do not share one web process");

    const taken = await inPage(run.browser, (e2e) =>
      e2e.createWindow("streams", { url: "__test__/harness.html?silent", title: "Again", width: 10, height: 10 }),
    );
    assert.equal(taken.ok, false, "a second window took a label in use");

    const destroyed = await value(
      run.browser,
      (e2e) =>
        new Promise((resolve) => {
          const streams = new e2e.AppWindow("streams");
          streams.onDestroyed(() => resolve("destroyed"));
          streams.close();
        }),
    );
    assert.equal(destroyed, "destroyed");
    assert.equal(await value(run.browser, (e2e) => e2e.getWindow("streams")), null);
  });

  test("a window with another label is refused before any command runs", async () => {
    await value(run.browser, (e2e, url) => e2e.createWindow("intruder", { url, title: "Intruder", width: 200, height: 200 }),
      "__test__/harness.html?silent&call=get_results");
    const main = await run.browser.windowHandle();
    const handles = await waitFor(async () => {
      const all = await run.browser.windowHandles();
      return all.length > 1 ? all : null;
    }, 10000, "the second window's handle");
    await run.browser.switchToWindow(handles.find((handle) => handle !== main));
    try {
      const outcome = await waitFor(
        async () => (await run.browser.executeAsync("arguments[0](window.e2e && window.e2e.outcome)")) ?? false,
        10000,
        "the refused call to settle",
      );
      assert.equal(outcome.ok, false);
      assert.match(outcome.value, /intruder may not call/);
    } finally {
      await run.browser.switchToWindow(main);
      await value(run.browser, (e2e) => new e2e.AppWindow("intruder").close());
    }
  });

  test("pages come from inside the application with our security policy, and stay there", async () => {
    const served = await value(run.browser, async () => {
      const response = await fetch("harness.html");
      return {
        type: response.headers.get("content-type"),
        policy: response.headers.get("content-security-policy"),
      };
    });
    assert.deepEqual(served, {
      type: "text/html; charset=utf-8",
      policy: "default-src 'self'; img-src 'self' data:; style-src 'self'",
    });
    const missing = await value(run.browser, () => fetch("no-such-page.html").then(() => "served", () => "refused"));
    assert.equal(missing, "refused");

    const before = await value(run.browser, () => location.href);
    const opened = await value(run.browser, () => window.open("tarnwick://localhost/__test__/harness.html") === null);
    assert.equal(opened, true, "a page opened a window of its own");
    await value(run.browser, () => {
      location.href = "about:blank";
    });
    await sleep(500);
    assert.equal(await value(run.browser, () => location.href), before);
  });

  test("text written to the clipboard can be pasted elsewhere", async () => {
    const text = "/media/tv/Show – S01E01.mkv";
    await value(run.browser, (e2e, text) => e2e.writeClipboardText(text), text);
    const { stdout } = await promisify(execFile)(process.env.TARNWICK_E2E_CLIPBOARD_TEXT, { timeout: 10000 });
    assert.equal(stdout, text);
  });

  test("a file drop reaches the page with its full paths", async () => {
    const paths = ["/media/tv/show one/a.mkv", "/media/other"];
    const pushes = await value(
      run.browser,
      async (e2e, paths) => {
        e2e.pushes.length = 0;
        await e2e.tarnwick.request({ kind: "automation", op: "drop", paths });
        while (!e2e.pushes.some((push) => push.type === "drop")) await new Promise((r) => setTimeout(r, 20));
        return e2e.pushes.map(({ type, paths }) => (paths ? { type, paths } : { type }));
      },
      paths,
    );
    assert.deepEqual(pushes, [
      { type: "enter", paths },
      { type: "over" },
      { type: "drop", paths },
    ]);
  });
});

describe("file drops with a real pointer", () => {
  const paths = ["/media/tv/show one/a.mkv", "/media/other"];
  let run;
  let source;
  before(async () => {
    run = await startDriven(makeSandbox(), testPage());
    await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
    source = spawn(dragSource, paths, { stdio: "ignore" });
    await waitFor(async () => (await mapState("drag source")) === "IsViewable", 10000, "the drag source");
  });
  after(() => {
    source?.kill();
    run.stop();
  });

  // From the source at the top-left corner onto the main window's centre
  // (640, 400), then released there or back over the source.
  const cases = [
    { name: "released over the window: enter, over, drop with the full paths", end: [640, 400], last: "drop" },
    { name: "taken away again: enter, over, leave", end: [50, 50], last: "leave" },
  ];
  for (const { name, end, last } of cases) {
    test(name, async () => {
      await value(run.browser, (e2e) => {
        e2e.pushes.length = 0;
      });
      await xdotool("mousemove", "50", "50", "mousedown", "1");
      for (const [x, y] of [[60, 60], [200, 200], [500, 350], [630, 390], [640, 400], [645, 405], end]) {
        await xdotool("mousemove", String(x), String(y));
        await sleep(150);
      }
      await xdotool("mouseup", "1");
      const pushes = await waitFor(
        async () => {
          const seen = await value(run.browser, (e2e) => e2e.pushes.map(({ type, paths }) => (paths ? { type, paths } : { type })));
          return seen.some((push) => push.type === last) && seen;
        },
        5000,
        `a "${last}"`,
      );
      assert.deepEqual(pushes[0], { type: "enter", paths });
      assert.ok(pushes.slice(1, -1).length > 0 && pushes.slice(1, -1).every((push) => push.type === "over"), JSON.stringify(pushes));
      assert.deepEqual(pushes.at(-1), last === "drop" ? { type: "drop", paths } : { type: "leave" });
    });
  }
});

describe("the product's main page", () => {
  test("shows itself, and a folder dropped on it is scanned", async (t) => {
    const sandbox = makeSandbox();
    const media = join(sandbox.root, "media");
    mkdirSync(join(media, "season 1"), { recursive: true });
    for (const name of ["a.mkv", "season 1/b.mp4", "notes.txt"]) writeFileSync(join(media, name), "");
    const run = await startDriven(sandbox, "index.html");
    const source = spawn(dragSource, [media], { stdio: "ignore" });
    t.after(() => {
      source.kill();
      run.stop();
    });
    await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
    await waitFor(async () => (await mapState("drag source")) === "IsViewable", 10000, "the drag source");

    await xdotool("mousemove", "50", "50", "mousedown", "1");
    for (const [x, y] of [[60, 60], [300, 300], [630, 390], [640, 400], [645, 405]]) {
      await xdotool("mousemove", String(x), String(y));
      await sleep(150);
    }
    await xdotool("mouseup", "1");
    const found = await waitFor(
      () => run.browser.executeAsync("arguments[0](document.querySelector('.scan-count')?.textContent ?? '')"),
      10000,
      "the scan result",
    );
    assert.equal(found, "2 files found");
    // Styled from its stylesheets alone: the policy allows no inline styles.
    const background = await run.browser.executeAsync(
      "arguments[0](getComputedStyle(document.documentElement).backgroundColor)",
    );
    assert.equal(background, "rgb(243, 243, 243)");
  });
});

describe("shutdown", () => {
  const sandbox = makeSandbox();

  test("closing the main window kills the running tool, saves both positions and removes the data folder", async (t) => {
    const run = await startDriven(sandbox, testPage());
    t.after(run.stop);
    await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");

    const toolStatus = join(sandbox.root, "tool.status");
    const toolPid = join(sandbox.root, "tool.pid");
    await value(run.browser, (e2e, program, args, statusFile) => e2e.invoke("e2e_run_tool", { program, args, statusFile }),
      toolStub, ["--pid-file", toolPid, "--sleep", "60"], toolStatus);
    await waitFor(() => existsSync(toolPid), 10000, "the tool to start");

    await value(run.browser, (e2e) =>
      e2e.createWindow("streams", { url: "__test__/harness.html?silent", title: "Streams", width: 400, height: 300, x: 100, y: 120 }),
    );
    await run.browser.setWindowRect({ x: 200, y: 150 });
    await waitFor(
      async () => JSON.stringify(await value(run.browser, (e2e) => e2e.currentWindow().outerPosition())) === '{"x":200,"y":150}',
      5000,
      "the main window to move",
    );
    const dataFolder = join(sandbox.temp, `tarnwick-${run.app.pid()}`);
    assert.ok(existsSync(dataFolder), "the web view data folder is missing while running");

    await closeMainWindow(run);
    assert.equal(await run.finish(), 0);
    assert.equal(readFileSync(toolStatus, "utf8"), "2");
    assert.equal(
      readFileSync(sandbox.settingsFile, "utf8"),
      '{\n  "window_x": 200,\n  "window_y": 150,\n  "streams_window_x": 100,\n  "streams_window_y": 120,\n' +
        '  "mark_original": false,\n  "rename_episodes": true,\n  "keep_show_name": false,\n  "originals": "trash",\n  "hard_links": "skip",\n  "sidecars": "keep",\n  "keep_runs_days": 30\n}',
    );
    assert.ok(!existsSync(dataFolder), `the web view data folder is left behind: ${existsSync(dataFolder) && readdirSync(dataFolder, { recursive: true })}`);
  });

  test("a restart puts the main window back where it was", async (t) => {
    const run = await startDriven(sandbox, testPage());
    t.after(run.stop);
    await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
    assert.deepEqual(await value(run.browser, (e2e) => e2e.currentWindow().outerPosition()), { x: 200, y: 150 });
    assert.deepEqual(await value(run.browser, (e2e) => e2e.invoke("get_streams_pos")), [100, 120]);
    await closeMainWindow(run);
    assert.equal(await run.finish(), 0);
  });

  test("a termination signal shuts down as closing the main window does", async (t) => {
    const run = await startDriven(sandbox, testPage());
    t.after(run.stop);
    await waitFor(async () => (await mapState()) === "IsViewable", 10000, "the main window");
    const toolStatus = join(sandbox.root, "signal-tool.status");
    const toolPid = join(sandbox.root, "signal-tool.pid");
    await value(run.browser, (e2e, program, args, statusFile) => e2e.invoke("e2e_run_tool", { program, args, statusFile }),
      toolStub, ["--pid-file", toolPid, "--sleep", "60"], toolStatus);
    await waitFor(() => existsSync(toolPid), 10000, "the tool to start");
    await run.browser.setWindowRect({ x: 60, y: 70 });
    await waitFor(
      async () => JSON.stringify(await value(run.browser, (e2e) => e2e.currentWindow().outerPosition())) === '{"x":60,"y":70}',
      5000,
      "the main window to move",
    );
    const dataFolder = join(sandbox.temp, `tarnwick-${run.app.pid()}`);

    process.kill(run.app.pid(), "SIGTERM");
    assert.equal(await run.finish(), 0);
    assert.equal(readFileSync(toolStatus, "utf8"), "2");
    assert.match(readFileSync(sandbox.settingsFile, "utf8"), /"window_x": 60,\n  "window_y": 70,/);
    assert.ok(!existsSync(dataFolder), "the web view data folder is left behind");
  });

});
