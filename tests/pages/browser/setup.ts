// Builds the pages into a temporary folder and serves it on 127.0.0.1 with the
// shell's Content-Security-Policy, so that the tests load exactly what ships.

import { createServer, type Server } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import type { TestProject } from "vitest/node";

const root = fileURLToPath(new URL("../../../", import.meta.url));

/** The policy the shell sends with every page, read from the shell itself. */
export const CSP = await shellPolicy();

async function shellPolicy(): Promise<string> {
  const header = await readFile(resolve(root, "backend/app/page_assets.hpp"), "utf8");
  const found = /kContentSecurityPolicy\s*=\s*"([^"]*)"/.exec(header);
  if (!found) throw new Error("no kContentSecurityPolicy in backend/app/page_assets.hpp");
  return found[1]!;
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

function serve(folder: string): Promise<Server> {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    const file = join(folder, path === "/" ? "index.html" : path);
    try {
      if (!file.startsWith(folder)) throw new Error("outside");
      const body = await readFile(file);
      response.writeHead(200, {
        "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": CSP,
      });
      response.end(body);
    } catch {
      response.writeHead(404, { "Content-Security-Policy": CSP });
      response.end();
    }
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

declare module "vitest" {
  export interface ProvidedContext {
    pagesUrl: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  // A folder per run: the shipped ui/dist stays untouched, and runs never share.
  const outDir = await mkdtemp(join(tmpdir(), "tarnwick-pages-"));
  await build({
    configFile: resolve(root, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
  const server = await serve(outDir);
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no server address");
  project.provide("pagesUrl", `http://127.0.0.1:${address.port}/`);
  return async () => {
    await new Promise((done) => server.close(done));
    await rm(outDir, { recursive: true, force: true });
  };
}
