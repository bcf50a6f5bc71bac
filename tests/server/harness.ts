// Starts the real `tarnwick-cli serve` on loopback with accounts of its own,
// and speaks raw HTTP to it where a browser would not say what a test must.

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { request as httpRequest, type IncomingHttpHeaders } from "node:http";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const cli = process.env.TARNWICK_CLI ?? "build/debug/backend/tarnwick-cli";

export const ADMIN = { name: "ann", password: "admin password" };
export const VIEWER = { name: "bob", password: "viewer password" };

export function scratch(): string {
  return mkdtempSync(join(tmpdir(), "tarnwick-server-"));
}

export function addUser(users: string, name: string, role: string, password: string): void {
  const run = spawnSync(cli, ["user", "add", name, "--role", role, "--users", users], { input: `${password}\n` });
  if (run.status !== 0) throw new Error(`user add ${name}: ${run.stderr}`);
}

export function addKey(users: string, name: string): string {
  const run = spawnSync(cli, ["user", "add-key", name, "--users", users], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`user add-key ${name}: ${run.stderr}`);
  return run.stdout.trim();
}

export interface Served {
  folder: string;
  library: string;
  users: string;
  origin: string;
  port: number;
  log: () => string;
  stop: () => Promise<number | null>;
}

/** The server on 127.0.0.1 at a free port, with an admin and a viewer; `extra` goes on its command line. */
export async function startServer(extra: string[] = [], options: { scheme?: "http" | "https"; library?: string } = {}): Promise<Served> {
  const folder = scratch();
  const library = options.library ?? join(folder, "library");
  mkdirSync(library, { recursive: true });
  const users = join(folder, "users.json");
  addUser(users, ADMIN.name, "admin", ADMIN.password);
  addUser(users, VIEWER.name, "viewer", VIEWER.password);
  const child = spawn(
    cli,
    ["serve", "--listen", "127.0.0.1:0", "--library", library, "--users", users, "--settings", join(folder, "settings.json"), ...extra],
    { env: { ...process.env, XDG_DATA_HOME: folder, XDG_STATE_HOME: join(folder, "state") }, stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  const port = await new Promise<number>((resolve, reject) => {
    child.stderr!.on("data", (chunk: Buffer) => {
      log += chunk.toString();
      const found = /listening on https?:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
      if (found) resolve(Number(found[1]));
    });
    child.on("exit", (code) => reject(new Error(`serve ended (${code}): ${log}`)));
  });
  const scheme = options.scheme ?? "http";
  return {
    folder,
    library,
    users,
    port,
    origin: `${scheme}://127.0.0.1:${port}`,
    log: () => log,
    stop: () => stopChild(child, folder),
  };
}

function stopChild(child: ChildProcess, folder: string): Promise<number | null> {
  return new Promise((resolve) => {
    child.removeAllListeners("exit");
    child.on("exit", (code) => {
      rmSync(folder, { recursive: true, force: true });
      resolve(code);
    });
    child.kill("SIGTERM");
  });
}

export interface Answer {
  status: number;
  headers: IncomingHttpHeaders;
  body: string;
}

/** One raw request: every header as given (Host and Origin included). */
export function raw(
  served: { port: number },
  method: string,
  path: string,
  headers: Record<string, string> = {},
  body = "",
  tls?: { ca: string },
): Promise<Answer> {
  return new Promise((resolve, reject) => {
    const send = tls ? httpsRequest : httpRequest;
    const outgoing = send(
      {
        host: "127.0.0.1",
        port: served.port,
        method,
        path,
        headers: Object.fromEntries(
          Object.entries({ Host: `127.0.0.1:${served.port}`, ...headers, ...(body ? { "Content-Length": String(Buffer.byteLength(body)) } : {}) })
            .filter(([, value]) => value !== ""),
        ),
        setHost: false,
        ...(tls ? { ca: tls.ca, servername: "localhost" } : {}),
      },
      (response) => {
        let text = "";
        response.on("data", (chunk: Buffer) => (text += chunk.toString()));
        response.on("end", () => resolve({ status: response.statusCode ?? 0, headers: response.headers, body: text }));
      },
    );
    outgoing.on("error", reject);
    outgoing.end(body);
  });
}

export interface SignedIn {
  cookie: string;
  token: string;
  headers: Record<string, string>;
}

/** Signs in as a page would and gives what every later change must carry. */
export async function signIn(served: Served, who: { name: string; password: string }, tls?: { ca: string }): Promise<SignedIn> {
  const form = `name=${encodeURIComponent(who.name)}&password=${encodeURIComponent(who.password)}`;
  const answer = await raw(
    served,
    "POST",
    "/api/signin",
    { Origin: served.origin, "Content-Type": "application/x-www-form-urlencoded" },
    form,
    tls,
  );
  const cookie = String(answer.headers["set-cookie"] ?? "").split(";")[0]!;
  if (!cookie.startsWith("tarnwick_session=")) throw new Error(`no session: ${answer.status} ${answer.body}`);
  const session = JSON.parse((await raw(served, "GET", "/api/session", { Cookie: cookie }, "", tls)).body);
  return { cookie, token: session.token, headers: { Cookie: cookie, Origin: served.origin, "X-Tarnwick-Token": session.token } };
}

/** A page request ({kind, ...}) as the browser transport sends it. */
export async function pageRequest(served: Served, who: SignedIn, message: unknown): Promise<{ status: number; answer: any }> {
  const answer = await raw(served, "POST", "/api/request", { ...who.headers, "Content-Type": "application/json" }, JSON.stringify(message));
  return { status: answer.status, answer: answer.body.startsWith("{") ? JSON.parse(answer.body) : answer.body };
}
