// The TLS listener, with a certificate the test makes: the session cookie is
// marked Secure, and a client that does not speak TLS gets nothing.

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { ADMIN, raw, scratch, startServer, type Served } from "./harness";

let served: Served;
let ca: string;

beforeAll(async () => {
  const folder = scratch();
  const cert = join(folder, "cert.pem");
  const key = join(folder, "key.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", cert,
  ], { stdio: "ignore" });
  ca = readFileSync(cert, "utf8");
  served = await startServer(["--tls-cert", cert, "--tls-key", key], { scheme: "https" });
});

afterAll(async () => {
  expect(await served?.stop()).toBe(0);
});

test("signed in over TLS, the cookie is Secure, HttpOnly and SameSite=Strict, and opens the session", async () => {
  const tls = { ca };
  const answer = await raw(served, "POST", "/api/signin", { Origin: served.origin }, `name=${ADMIN.name}&password=${encodeURIComponent(ADMIN.password)}`, tls);
  expect(answer.status).toBe(303);
  const cookie = String(answer.headers["set-cookie"]);
  expect(cookie).toMatch(/^tarnwick_session=[0-9a-f]{64}; Path=\/; HttpOnly; SameSite=Strict; Secure$/);
  const session = await raw(served, "GET", "/api/session", { Cookie: cookie.split(";")[0]! }, "", tls);
  expect(JSON.parse(session.body)).toMatchObject({ user: ADMIN.name, role: "admin" });
});

test("plain HTTP on the TLS port gets no answer", async () => {
  const reply = await new Promise<string>((resolve) => {
    const socket = connect(served.port, "127.0.0.1", () => socket.write("GET /signin.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    let text = "";
    socket.on("data", (chunk) => (text += chunk.toString("latin1")));
    socket.on("close", () => resolve(text));
    socket.on("error", () => resolve(text));
  });
  expect(reply).not.toContain("HTTP/1.1 200");
});

test("a certificate it cannot load keeps it from starting", async () => {
  const folder = scratch();
  await expect(startServer(["--tls-cert", join(folder, "missing.pem"), "--tls-key", join(folder, "missing.pem")])).rejects.toThrow(
    /cannot load the certificate/,
  );
});
