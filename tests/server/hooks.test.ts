// POST /hooks/arr: a library manager's import, tidied by its folder's rules;
// its test event answered; every request without the right key refused.

import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, expect, test } from "vitest";
import { makeMediaFolder } from "../e2e/media.mjs";
import { VIEWER, addKey, raw, scratch, startServer, type Served } from "./harness";

const run = promisify(execFile);

let served: Served;
let adminKey: string;
let viewerKey: string;

beforeAll(async () => {
  const media = await makeMediaFolder(scratch());
  writeFileSync(join(media, "tarnwick.toml"), 'keep-audio = ["en"]\n');
  served = await startServer([], { library: media });
  adminKey = addKey(served.users, "ann");
  viewerKey = addKey(served.users, VIEWER.name);
});

afterAll(async () => {
  expect(await served?.stop()).toBe(0);
});

const hook = (key: string | null, body: unknown) =>
  raw(served, "POST", "/hooks/arr", { "Content-Type": "application/json", ...(key === null ? {} : { "X-Api-Key": key }) }, JSON.stringify(body));

async function audioLanguages(path: string): Promise<string[]> {
  const { stdout } = await run("mkvmerge", ["-J", path]);
  return JSON.parse(stdout)
    .tracks.filter((track: { type: string }) => track.type === "audio")
    .map((track: { properties: { language: string } }) => track.properties.language);
}

test("the test event is answered; a grab is nothing to do", async () => {
  expect((await hook(adminKey, { eventType: "Test" })).status).toBe(200);
  const grab = await hook(adminKey, { eventType: "Grab", series: { path: served.library } });
  expect([grab.status, JSON.parse(grab.body)]).toEqual([200, { ok: "nothing to do on Grab" }]);
});

test("an import is queued and tidied by its folder's rules", async () => {
  const a = join(served.library, "a.mkv");
  expect(await audioLanguages(a)).toEqual(["eng", "ger"]);
  const answer = await hook(adminKey, {
    eventType: "Download",
    isUpgrade: false,
    series: { path: served.library },
    episodeFile: { relativePath: "a.mkv" },
  });
  expect([answer.status, JSON.parse(answer.body)]).toEqual([202, { queued: [a] }]);
  await expect.poll(() => audioLanguages(a), { timeout: 30_000 }).toEqual(["eng"]);
});

test.each([
  ["no key", null, { eventType: "Test" }, 401],
  ["a key of a viewer", "VIEWER", { eventType: "Test" }, 403],
  ["an import outside the library", "ADMIN", { eventType: "Download", movieFile: { path: "/etc/passwd" } }, 403],
  ["an import naming no file", "ADMIN", { eventType: "Download", movie: { folderPath: "/x" } }, 400],
  ["a body that is not an event", "ADMIN", ["Download"], 400],
])("%s is refused", async (_label, key, body, status) => {
  const given = key === "VIEWER" ? viewerKey : key === "ADMIN" ? adminKey : key;
  expect((await hook(given, body)).status).toBe(status);
});

test("the key may come as the password of the manager's user name and password", async () => {
  const basic = `Basic ${Buffer.from(`sonarr:${adminKey}`).toString("base64")}`;
  const answer = await raw(served, "POST", "/hooks/arr", { "Content-Type": "application/json", Authorization: basic }, JSON.stringify({ eventType: "Test" }));
  expect(answer.status).toBe(200);
});

test("wrong keys are refused, and after five the client must wait, even with the right key", async () => {
  for (let i = 0; i < 5; i++) expect((await hook("0".repeat(48), { eventType: "Test" })).status).toBe(401);
  const slowed = await hook(adminKey, { eventType: "Test" });
  expect(slowed.status).toBe(429);
});
