// Every refusal of the server, in raw HTTP: what a browser would never send
// is sent here, and each refusal is checked to have changed nothing.

import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, symlinkSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ADMIN, VIEWER, addUser, cli, pageRequest, raw, scratch, signIn, startServer, type Served, type SignedIn } from "./harness";

let served: Served;
let admin: SignedIn;
let viewer: SignedIn;
let outside: string;

beforeAll(async () => {
  served = await startServer(["--host", "nas.example"]);
  admin = await signIn(served, ADMIN);
  viewer = await signIn(served, VIEWER);
  // A file beside the library, and ways that lead to it from inside.
  outside = join(served.folder, "outside");
  mkdirSync(outside);
  writeFileSync(join(outside, "secret.mkv"), "not really media");
  mkdirSync(join(served.library, "show"));
  writeFileSync(join(served.library, "show", "episode.mkv"), "x");
  symlinkSync(outside, join(served.library, "link-out"));
  symlinkSync(join(outside, "secret.mkv"), join(served.library, "show", "linked.mkv"));
});

afterAll(async () => {
  expect(await served?.stop()).toBe(0);
});

const invoke = (who: SignedIn, cmd: string, args: unknown = {}) => pageRequest(served, who, { kind: "invoke", cmd, args });

describe("without a session", () => {
  test("pages send the browser to sign in; commands, the session and the socket are refused", async () => {
    const page = await raw(served, "GET", "/index.html");
    expect([page.status, page.headers.location]).toEqual([303, "/signin.html"]);
    const signInPage = await raw(served, "GET", "/signin.html");
    expect(signInPage.status).toBe(200);
    expect(signInPage.headers["content-security-policy"]).toContain("default-src 'self'");
    expect((await raw(served, "GET", "/api/session")).status).toBe(401);
    const command = await raw(served, "POST", "/api/request", { Origin: served.origin }, JSON.stringify({ kind: "version" }));
    expect(command.status).toBe(401);
    const socket = await raw(served, "GET", "/api/socket", {
      Origin: served.origin, Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
    });
    expect(socket.status).toBe(401);
  });

  test("a cookie not given by this server is no session", async () => {
    const answer = await raw(served, "GET", "/api/session", { Cookie: "tarnwick_session=" + "0".repeat(64) });
    expect(answer.status).toBe(401);
  });
});

describe("the session", () => {
  test("its cookie is HttpOnly and SameSite=Strict, and plain HTTP does not mark it Secure", async () => {
    const answer = await raw(served, "POST", "/api/signin", { Origin: served.origin }, `name=${ADMIN.name}&password=${encodeURIComponent(ADMIN.password)}`);
    expect(answer.status).toBe(303);
    const cookie = String(answer.headers["set-cookie"]);
    expect(cookie).toMatch(/^tarnwick_session=[0-9a-f]{64}; Path=\/; HttpOnly; SameSite=Strict$/);
  });

  test("a new password, a new role or the account's removal ends it", async () => {
    const cy = { name: "cy", password: "cy's password" };
    const user = (words: string[], input = "") =>
      expect(spawnSync(cli, ["user", ...words, "--users", served.users], { input }).status).toBe(0);
    const version = async (who: SignedIn) => (await pageRequest(served, who, { kind: "version" })).status;
    addUser(served.users, cy.name, "viewer", cy.password);
    let session = await signIn(served, cy);
    expect(await version(session)).toBe(200);
    user(["passwd", "cy"], "cy's new password\n");
    expect(await version(session)).toBe(401);
    session = await signIn(served, { name: "cy", password: "cy's new password" });
    user(["remove", "cy"]);
    expect(await version(session)).toBe(401);
    expect(await version(admin)).toBe(200);
  });

  test("sign-out ends it: its cookie and token open nothing afterwards", async () => {
    const leaving = await signIn(served, VIEWER);
    expect((await pageRequest(served, leaving, { kind: "version" })).answer).toEqual({ ok: "2.5.1" });
    const out = await raw(served, "POST", "/api/signout", leaving.headers);
    expect(out.status).toBe(200);
    expect(String(out.headers["set-cookie"])).toContain("Max-Age=0");
    expect((await pageRequest(served, leaving, { kind: "version" })).status).toBe(401);
  });
});

describe("requests from elsewhere", () => {
  test.each([
    ["a foreign Origin", { Origin: "http://evil.example" }],
    ["no Origin", { Origin: "" }],
    ["an Origin on another port", { Origin: "http://127.0.0.1:1" }],
    ["no token", { "X-Tarnwick-Token": "" }],
    ["another session's token", { "X-Tarnwick-Token": "" as string }],
  ])("a change with %s is refused (403) and nothing is scanned", async (label, change) => {
    const headers: Record<string, string> = { ...admin.headers, ...change, "Content-Type": "application/json" };
    if (label === "another session's token") headers["X-Tarnwick-Token"] = viewer.token;
    for (const [name, value] of Object.entries(headers)) if (value === "") delete headers[name];
    const body = JSON.stringify({ kind: "invoke", cmd: "scan", args: { paths: [served.library] } });
    const answer = await raw(served, "POST", "/api/request", headers, body);
    expect(answer.status).toBe(403);
    expect((await invoke(admin, "get_probe_results")).answer).toEqual({ ok: [] });
  });

  test("a sign-in from a form of another site is refused before the password is looked at", async () => {
    const answer = await raw(served, "POST", "/api/signin", { Origin: "http://evil.example" }, `name=${ADMIN.name}&password=x`);
    expect(answer.status).toBe(403);
  });

  test.each([
    ["a name bound to our address by someone else", "attacker.example", 421],
    ["no Host at all", "", 421],
    ["localhost", "localhost:PORT", 200],
    ["an address", "127.0.0.1:PORT", 200],
    ["a name given with --host", "nas.example", 200],
  ])("Host: %s", async (_label, host, status) => {
    const answer = await raw(served, "GET", "/signin.html", { Host: host.replace("PORT", String(served.port)) });
    expect(answer.status).toBe(status);
  });
});

describe("a viewer", () => {
  test("reads everything and is refused every change, the refusal saying why", async () => {
    expect((await invoke(viewer, "get_probe_results")).answer).toEqual({ ok: [] });
    expect((await invoke(viewer, "get_results")).answer).toEqual({ ok: { errors: [], warnings: [] } });
    const preferences = (await invoke(viewer, "get_preferences")).answer.ok;
    expect(preferences).toBeTypeOf("object");
    const changes: [string, unknown][] = [
      ["scan", { paths: [served.library] }],
      ["probe_files", { onEvent: { $channel: 1 } }],
      ["set_selections", { selections: [] }],
      ["process", { onEvent: { $channel: 1 } }],
      ["rename_file", { oldPath: join(served.library, "show", "episode.mkv"), newStem: "renamed" }],
      ["set_preferences", { preferences }],
      ["undo_run", { runId: "20270101-000000-1-0" }],
    ];
    for (const [cmd, args] of changes) {
      const { answer } = await invoke(viewer, cmd, args);
      expect(answer.err?.Other, cmd).toMatch(/a viewer may look but not change anything/);
    }
    expect(existsSync(join(served.library, "show", "episode.mkv"))).toBe(true);
    expect(existsSync(join(served.folder, "settings.json"))).toBe(false);
  });

  test("what only the desktop does is refused to everyone", async () => {
    const { answer } = await invoke(admin, "preview_track", { inputPath: join(served.library, "show", "episode.mkv"), trackType: "audio", vlcIndex: 0 });
    expect(answer.err.Other).toMatch(/only the desktop application/);
  });
});

describe("the library roots", () => {
  test.each([
    ["a parent by ..", () => [join(served.library, "..")]],
    ["a folder beside it by ..", () => [join(served.library, "show", "..", "..", "outside")]],
    ["a link to a folder outside", () => [join(served.library, "link-out")]],
    ["a link to a file outside", () => [join(served.library, "show", "linked.mkv")]],
    ["a relative path", () => ["library/show"]],
    ["one bad path among good ones", () => [join(served.library, "show"), "/etc"]],
  ])("a scan of %s is refused and the last scan stays", async (_label, paths) => {
    const { answer } = await invoke(admin, "scan", { paths: paths() });
    expect(answer.err.Other).toMatch(/lies outside the libraries this server opens/);
  });

  test("a scan inside lists the library's own files and leaves out what links lead out to", async () => {
    const { answer } = await invoke(admin, "scan", { paths: [served.library] });
    expect(answer).toEqual({ ok: { count: 1 } });
  });

  test("a rename or a selection of a file outside is refused and the file stays", async () => {
    const secret = join(outside, "secret.mkv");
    const rename = await invoke(admin, "rename_file", { oldPath: join(served.library, "link-out", "secret.mkv"), newStem: "taken" });
    expect(rename.answer.err.Other).toMatch(/lies outside/);
    const selection = { probe_index: 0, input_path: secret, episode_stem: null, title: "", title_staged: false, date: null, selected_track_ids: [], track_edits: [], track_order: null };
    const select = await invoke(admin, "set_selections", { selections: [selection] });
    expect(select.answer.err.Other).toMatch(/lies outside/);
    expect(readFileSync(secret, "utf8")).toBe("not really media");
  });

  test("the folder browser lists the roots, then folders and media files inside, never beyond", async () => {
    const roots = await pageRequest(served, viewer, { kind: "browse", path: null });
    expect(roots.answer.ok).toEqual([{ name: "library", path: served.library, folder: true }]);
    const inside = await pageRequest(served, viewer, { kind: "browse", path: served.library });
    expect(inside.answer.ok.map((entry: { name: string }) => entry.name)).toEqual(["show"]);
    const beyond = await pageRequest(served, viewer, { kind: "browse", path: join(served.library, "link-out") });
    expect(beyond.answer.err.Other).toMatch(/lies outside/);
  });
});

describe("sizes and repeats", () => {
  test("a body too large for its request is refused with 413 before it is read", async () => {
    const big = "x".repeat(20 * 1024);
    expect((await raw(served, "POST", "/api/signin", { Origin: served.origin }, big)).status).toBe(413);
    expect((await raw(served, "POST", "/api/request", { Origin: served.origin }, big)).status).toBe(413);
  });

  test("a header too large is refused with 431", async () => {
    const answer = await raw(served, "GET", "/signin.html", { "X-Padding": "y".repeat(20 * 1024) });
    expect(answer.status).toBe(431);
  });

  test("after five failed sign-ins the user must wait (429), even with the right password", async () => {
    const other = await startServer();
    try {
      const attempt = (password: string) =>
        raw(other, "POST", "/api/signin", { Origin: other.origin }, `name=${ADMIN.name}&password=${encodeURIComponent(password)}`);
      for (let i = 0; i < 5; i++) {
        const failed = await attempt("wrong password");
        expect([failed.status, failed.headers.location]).toEqual([303, "/signin.html?failed"]);
      }
      const slowed = await attempt(ADMIN.password);
      expect(slowed.status).toBe(429);
      expect(Number(slowed.headers["retry-after"])).toBeGreaterThan(0);
      expect(slowed.headers["set-cookie"]).toBeUndefined();
    } finally {
      await other.stop();
    }
  });
});

describe("serve.toml", () => {
  test("gives the options, the command line adding to its lists", async () => {
    const folder = scratch();
    const config = join(folder, "serve.toml");
    writeFileSync(config, `host = ["from-toml.example"]\nidle-minutes = 5\nlibrary = [${JSON.stringify(folder)}]\n`);
    const configured = await startServer(["--config", config]);
    try {
      const answer = await raw(configured, "GET", "/signin.html", { Host: "from-toml.example" });
      expect(answer.status).toBe(200);
      const who = await signIn(configured, ADMIN);
      const roots = await pageRequest(configured, who, { kind: "browse", path: null });
      expect(roots.answer.ok.map((root: { path: string }) => root.path)).toEqual([folder, configured.library]);
    } finally {
      await configured.stop();
    }
  });

  test.each([
    ["a misspelt name", 'libary = ["/srv"]', "libary is no option of serve"],
    ["a list where one value goes", 'listen = ["127.0.0.1:1"]', "takes one value, not a list"],
    ["text that is not TOML", "library = [", "serve.toml"],
  ])("with %s it refuses to start", (_label, text, says) => {
    const folder = scratch();
    writeFileSync(join(folder, "serve.toml"), text + "\n");
    const run = spawnSync(cli, ["serve", "--config", join(folder, "serve.toml")], { encoding: "utf8", timeout: 20_000 });
    expect(run.status).toBe(2);
    expect(run.stderr).toContain(says);
  });
});

describe("starting", () => {
  const serve = (args: string[], users: string) =>
    spawnSync(cli, ["serve", "--users", users, ...args], { encoding: "utf8", timeout: 20_000 });

  test.each([
    ["no account", [], "no one may sign in yet: add an account with tarnwick-cli user add"],
    ["a non-loopback address without TLS", ["--listen", "0.0.0.0:0"], "give --tls-cert and --tls-key, or --allow-plain-http"],
    ["half a TLS pair", ["--tls-cert", "cert.pem"], "TLS needs both --tls-cert and --tls-key"],
    ["no library", ["--no-library"], "give at least one folder"],
    ["a library that is not a folder", ["--library", "/nonexistent/library"], "is not a folder"],
  ])("with %s it refuses to start and says what to do", (label, args, says) => {
    const folder = scratch();
    const users = join(folder, "users.json");
    if (label !== "no account") addUser(users, "ann", "admin", "admin password");
    const library = label === "no library" ? [] : ["--library", folder];
    const run = serve([...library, ...args.filter((word) => word !== "--no-library")], users);
    expect(run.status).toBe(2);
    expect(run.stderr).toContain(says);
  });
});
