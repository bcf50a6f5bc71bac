// Opens a built page in headless Chromium with the fake shell, and helpers to drive it.

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, inject } from "vitest";
import { refusal } from "../refusal";

export interface FakeSetup {
  label: string;
  /** What separates folders in the system's paths; "/" when left out. */
  pathSeparators?: string;
  /** Answers by command name: a command's failure ({error}) reaches the page as {Other: message}, a refused call ({refused}) as the plain message. */
  commands?: Record<string, { value: unknown } | { error: string } | { refused: string } | "hold">;
  windows?: string[];
  createFails?: Record<string, string>;
  version?: string;
  clipboardFails?: boolean;
  /** What the desktop's file chooser answers: the paths chosen ([] for a cancel), or a failure. */
  chosen?: string[] | { error: string };
}

export interface OpenOptions {
  colorScheme?: "light" | "dark";
  /** A fake clock, paused once the page has loaded: timers then run only on `page.clock.runFor`. */
  clock?: boolean;
  viewport?: { width: number; height: number };
}

const fakeBridge = fileURLToPath(new URL("./fake-bridge.js", import.meta.url));
// The stand-in shell knows the commands from the declaration the backend is checked against.
const declaration = readFileSync(new URL("../../cases/commands.json", import.meta.url), "utf8");
const commandsScript = `window.__commandDeclaration = ${declaration};\nwindow.__commandRefusal = ${refusal.toString()};`;

let browser: Browser;
let contexts: BrowserContext[] = [];
let problems: string[] = [];

/**
 * One browser per test file (Playwright gives it a fresh profile folder), one context
 * per page; every page's script errors and policy violations fail its test.
 */
export function useBrowser(): void {
  beforeAll(async () => {
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    });
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    for (const context of contexts.splice(0)) await context.close();
    const seen = problems;
    problems = [];
    expect(seen, "page errors and policy violations").toEqual([]);
  });
}

export async function openPage(path: string, setup: FakeSetup, options: OpenOptions = {}): Promise<Page> {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 300, height: 300 },
    colorScheme: options.colorScheme ?? "light",
  });
  contexts.push(context);
  const page = await context.newPage();
  page.on("pageerror", (error) => problems.push(`${path}: ${error.message}`));
  page.on("console", (message) => {
    if (message.text().includes("Content Security Policy")) problems.push(`${path}: ${message.text()}`);
  });
  if (options.clock) await page.clock.install({ time: 0 });
  await page.addInitScript({ content: `window.__fakeSetup = ${JSON.stringify(setup)};\n${commandsScript}` });
  await page.addInitScript({ path: fakeBridge });
  await page.goto(new URL(path, inject("pagesUrl")).href);
  // The installed clock runs in real time until paused, and a busy machine may
  // take seconds to load the page: pause a second past the page's own now.
  if (options.clock) await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  return page;
}

// ---- reading what the page asked of the shell ----

export interface Call {
  kind: string;
  cmd?: string;
  op?: string;
  label?: string;
  args?: Record<string, unknown>;
  options?: Record<string, unknown>;
}

export const calls = (page: Page): Promise<Call[]> => page.evaluate(() => (window as any).__fake.calls);

export async function commandCalls(page: Page, cmd: string): Promise<Call[]> {
  return (await calls(page)).filter((call) => call.kind === "invoke" && call.cmd === cmd);
}

export async function windowOps(page: Page, op: string, label?: string): Promise<Call[]> {
  return (await calls(page)).filter((c) => c.kind === "window" && c.op === op && (label === undefined || c.label === label));
}

export const isVisible = (page: Page, label: string): Promise<boolean | undefined> =>
  page.evaluate((l) => (window as any).__fake.windows.get(l)?.visible, label);

export const windowExists = (page: Page, label: string): Promise<boolean> =>
  page.evaluate((l) => (window as any).__fake.windows.has(l), label);

export const emitted = (page: Page): Promise<{ event: string; payload: unknown; target: string | null }[]> =>
  page.evaluate(() => (window as any).__fake.emitted);

// ---- acting as the shell ----

export async function settle(
  page: Page,
  cmd: string,
  outcome: { value: unknown } | { error: string } | { refused: string },
): Promise<void> {
  await expect.poll(() => commandCalls(page, cmd).then((list) => list.length)).toBeGreaterThan(0);
  await page.evaluate(([c, o]) => (window as any).__fake.settle(c, o), [cmd, outcome] as const);
}

/** Sends a message on the channel the page passed to `cmd`. */
export async function sendOnChannel(page: Page, cmd: string, message: unknown): Promise<void> {
  await expect.poll(() => page.evaluate((c) => (window as any).__fake.channelOf(c), cmd)).toBeTypeOf("number");
  await page.evaluate(
    ([c, m]) => {
      const fake = (window as any).__fake;
      fake.push({ kind: "channel", id: fake.channelOf(c), message: m });
    },
    [cmd, message] as const,
  );
}

export const sendEvent = (page: Page, event: string, payload: unknown = null): Promise<void> =>
  page.evaluate(([e, p]) => (window as any).__fake.push({ kind: "event", event: e, payload: p }), [event, payload] as const);

export const drag = (page: Page, type: string, paths?: string[]): Promise<void> =>
  page.evaluate(([t, p]) => (window as any).__fake.push({ kind: "drag", type: t, paths: p, x: 10, y: 10 }), [type, paths] as const);

export async function drop(page: Page, paths: string[]): Promise<void> {
  await drag(page, "enter", paths);
  await drag(page, "over");
  await drag(page, "drop", paths);
}

export const destroyWindow = (page: Page, label: string): Promise<void> =>
  page.evaluate((l) => (window as any).__fake.destroy(l), label);

// ---- what the screen shows ----

export interface Pixels {
  width: number;
  height: number;
  /** Red, green, blue and alpha of each pixel, row by row. */
  data: number[];
}

/** The pixels of a rectangle of the page as painted (device pixels are CSS pixels here). */
export async function pixelsOf(page: Page, clip: { x: number; y: number; width: number; height: number }): Promise<Pixels> {
  const png = (await page.screenshot({ clip, animations: "disabled" })).toString("base64");
  // Decoded by the page itself, which may show data: images.
  return page.evaluate(async (source) => {
    const image = new Image();
    image.src = `data:image/png;base64,${source}`;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d")!;
    context.drawImage(image, 0, 0);
    return { width: image.width, height: image.height, data: [...context.getImageData(0, 0, image.width, image.height).data] };
  }, png);
}

