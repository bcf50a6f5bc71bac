// The application installed under TARNWICK_INSTALLED_PREFIX: its layout, the
// harness identifying generated media with the tools found beside the real
// executable (never on the search path), and the window taking a folder.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { accessSync, constants, existsSync, mkdirSync, openSync, readFileSync, readSync, closeSync, realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { drop, makeSandbox, mapState, startDriven, textOf, waitFor } from "../e2e/driver.mjs";
import { makeMediaFolder } from "../e2e/media.mjs";

const prefix = process.env.TARNWICK_INSTALLED_PREFIX;
const execDir = join(prefix, "libexec", "tarnwick");
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];

/** Width and height from a PNG's header. */
function pngSize(path) {
  const fd = openSync(path, "r");
  const header = Buffer.alloc(24);
  readSync(fd, header, 0, 24, 0);
  closeSync(fd);
  return [header.readUInt32BE(16), header.readUInt32BE(20)];
}

/** Runs the installed harness on JSON lines; gives its answer lines. */
function harness(lines, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(join(prefix, "bin", "tarnwick-cli"), ["invoke"], { env, stdio: ["pipe", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.on("error", reject);
    child.on("exit", (code) => {
      if (code !== 0) return reject(new Error(`tarnwick-cli exited with ${code}: ${out}`));
      resolve(out.trim().split("\n").map((line) => JSON.parse(line)));
    });
    child.stdin.end(lines.map((line) => JSON.stringify(line)).join("\n") + "\n");
  });
}

describe("the installed application", () => {
  test("its programs, the links to MKVToolNix beside them, the launcher, icons, metainfo and manual page are in place", () => {
    for (const name of ["tarnwick", "tarnwick-cli"])
      assert.equal(realpathSync(join(prefix, "bin", name)), realpathSync(join(execDir, name)));
    for (const tool of ["mkvmerge", "mkvextract", "mkvpropedit"])
      accessSync(realpathSync(join(execDir, "mkvtoolnix", tool)), constants.X_OK);
    const share = join(prefix, "share");
    for (const file of [
      "applications/org.tarnwick.Tarnwick.desktop",
      "metainfo/org.tarnwick.Tarnwick.metainfo.xml",
      "icons/hicolor/scalable/apps/org.tarnwick.Tarnwick.svg",
      "man/man1/tarnwick-cli.1.gz",
    ])
      assert.ok(existsSync(join(share, file)), file);
    for (const size of ICON_SIZES)
      assert.deepEqual(pngSize(join(share, `icons/hicolor/${size}x${size}/apps/org.tarnwick.Tarnwick.png`)), [size, size]);
  });

  test("the harness identifies generated media with the tools found beside its real executable", async () => {
    const sandbox = makeSandbox();
    const media = await makeMediaFolder(sandbox.root);
    // Nothing to find on the search path.
    const env = { ...sandbox.env, PATH: join(sandbox.root, "empty") };
    const answers = await harness(
      [
        { cmd: "scan", args: { paths: [media] } },
        { cmd: "probe_files", args: { onEvent: { $channel: 1 } } },
        { wait: 1 },
        { cmd: "get_probe_failures" },
        { cmd: "get_probe_results" },
      ],
      env,
    );
    const reply = (name) => answers.find((answer) => answer.reply === name);
    assert.deepEqual(reply("scan").ok, { count: 4 });
    assert.deepEqual(reply("get_probe_failures").ok, []);
    const files = reply("get_probe_results").ok;
    const a = files.find((file) => file.path.endsWith("/a.mkv"));
    assert.deepEqual(a.tracks.map((track) => track.track_type), ["video", "audio", "audio", "subtitles"]);
    assert.deepEqual(a.tracks.slice(1).map((track) => track.language), ["en", "de", "fr"]);
  });

  test("the server's user unit runs the installed tarnwick-cli serve with the user's serve.toml", async () => {
    const unit = readFileSync(join(prefix, "lib/systemd/user/tarnwick-serve.service"), "utf8");
    const sandbox = makeSandbox();
    const media = await makeMediaFolder(sandbox.root);
    const config = join(sandbox.root, "config");
    const users = join(sandbox.root, "users.json");
    mkdirSync(join(config, "tarnwick"), { recursive: true });
    const cli = join(prefix, "bin", "tarnwick-cli");
    execFileSync(cli, ["user", "add", "ann", "--role", "admin", "--users", users], { input: "a long password\n", env: sandbox.env });
    writeFileSync(join(config, "tarnwick", "serve.toml"),
      `library = [${JSON.stringify(media)}]\nlisten = "127.0.0.1:0"\nusers = ${JSON.stringify(users)}\n`);
    // As systemd would run it for this user: %E their configuration folder.
    const words = unit.match(/^ExecStart=(.*)$/m)[1].split(" ").map((word) => word.replace("%E", config));
    assert.equal(words[0], cli);
    const child = spawn(words[0], words.slice(1), { env: sandbox.env, stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    child.stderr.on("data", (chunk) => (err += chunk));
    const ended = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
    await waitFor(() => err.includes("listening on http://127.0.0.1:"), 60000, "the server to listen");
    child.kill("SIGTERM");
    assert.equal(await ended, 0, err);
  });

  test("the watcher's user unit runs the installed tarnwick-cli on the folder its instance names", async () => {
    const unit = readFileSync(join(prefix, "lib/systemd/user/tarnwick-watch@.service"), "utf8");
    const setting = (key) => unit.match(new RegExp(`^${key}=(.*)$`, "m"))?.[1];
    const options = setting("Environment").replace(/^TARNWICK_WATCH_OPTIONS=/, "");
    // As systemd would run it: %f the folder, the unquoted variable split into words.
    const sandbox = makeSandbox();
    const media = await makeMediaFolder(sandbox.root);
    const words = setting("ExecStart").split(" ").flatMap((word) =>
      word === "$TARNWICK_WATCH_OPTIONS" ? options.split(" ").filter(Boolean) : word === "%f" ? [media] : [word]);
    assert.equal(words[0], join(prefix, "bin", "tarnwick-cli"));
    const child = spawn(words[0], words.slice(1), { env: sandbox.env, stdio: ["ignore", "pipe", "pipe"] });
    let err = "";
    child.stderr.on("data", (chunk) => (err += chunk));
    child.stdout.resume();
    const ended = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
    await waitFor(() => err.includes("watching 1 folder"), 60000, "the watcher to be ready");
    child.kill("SIGTERM");
    assert.equal(await ended, 0, err);
  });

  test("the window shows itself and scans a folder dropped on it", async (t) => {
    const sandbox = makeSandbox();
    const media = await makeMediaFolder(sandbox.root);
    const app = await startDriven(sandbox, "index.html");
    t.after(app.stop);
    await waitFor(async () => (await mapState()) === "IsViewable", 15000, "the main window");
    await drop(app.browser, [media]);
    assert.equal(await waitFor(() => textOf(app.browser, ".scan-count"), 30000, "the scan result"), "4 files found");
  });
});
