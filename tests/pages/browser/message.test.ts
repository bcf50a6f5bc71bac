import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { isVisible, openPage, windowOps, useBrowser, type FakeSetup } from "./harness";

useBrowser();

const HOSTILE = `<img src=x onerror="window.__pwned=1">`;
const warnings = [
  { path: "/tv/a & b.mkv", message: "tags could not be written: <locked>" },
  { path: "/tv/S01E02.mkv", message: "mkvmerge: warning" },
];
const errors = [{ path: `/tv/${HOSTILE}.mkv`, message: `rename failed: ${HOSTILE} & more` }];
const LISTS = { value: { errors, warnings } };

function messagePage(query: string, extra: Partial<FakeSetup> = {}, clock = false): Promise<Page> {
  const label = query.includes("warning") ? "warnings" : "errors";
  return openPage(`message.html${query}`, { label, commands: { get_results: LISTS }, ...extra }, { clock, viewport: { width: 720, height: 480 } });
}

const countText = (page: Page): Promise<string | null> => page.locator("#error-count").textContent();
const buttonText = (page: Page): Promise<string | null> => page.locator("#copy-btn").textContent();
const clipboard = (page: Page): Promise<string[]> => page.evaluate(() => (window as any).__fake.clipboard);

describe("message window", () => {
  test.each([
    ["?kind=warning", { errors, warnings }, "2 warnings", "Warnings — Tarnwick", true, warnings],
    ["?kind=error", { errors, warnings }, "1 error", "Errors — Tarnwick", false, errors],
    ["?kind=error", { errors: [], warnings }, "0 errors", "Errors — Tarnwick", false, []],
    ["?kind=warning", { errors, warnings: warnings.slice(0, 1) }, "1 warning", "Warnings — Tarnwick", true, warnings.slice(0, 1)],
    ["", { errors, warnings }, "1 error", "Errors — Tarnwick", false, errors],
    ["?kind=Warning", { errors, warnings }, "1 error", "Errors — Tarnwick", false, errors],
  ])("%j lists its kind: %s", async (query, lists, count, title, isWarning, shown) => {
    const page = await messagePage(query, { commands: { get_results: { value: lists } } });
    await expect.poll(() => countText(page)).toBe(count);
    expect(await page.title()).toBe(title);
    expect(await page.evaluate(() => document.documentElement.classList.contains("is-warning"))).toBe(isWarning);
    const cards = await page.$$eval(".error-item", (list) =>
      list.map((card) => ({
        path: card.querySelector(".error-path")!.textContent,
        message: card.querySelector(".error-msg")!.textContent,
      })),
    );
    expect(cards).toEqual(shown);
    expect(await page.locator("img").count()).toBe(0);
    expect(await page.evaluate(() => (window as any).__pwned)).toBeUndefined();
    await expect.poll(() => isVisible(page, query.includes("kind=warning") ? "warnings" : "errors")).toBe(true);
  });

  test("a tool's message of several lines keeps its line breaks", async () => {
    const message = "Warning: track 2 has no language\nWarning: track 3 has no language\nWarning: the chapters are out of order";
    const page = await messagePage("?kind=warning", { commands: { get_results: { value: { errors: [], warnings: [{ path: "/tv/a.mkv", message }] } } } });
    await expect.poll(() => countText(page)).toBe("1 warning");
    expect(await page.locator(".error-msg").innerText()).toBe(message);
  });

  test("a failed load says so, disables Copy all and still shows the window", async () => {
    const page = await messagePage("?kind=error", { commands: { get_results: { error: "command get_results not found" } } });
    await expect.poll(() => countText(page)).toBe("Failed to load results");
    expect(await page.locator("#copy-btn").isDisabled()).toBe(true);
    await expect.poll(() => isVisible(page, "errors")).toBe(true);
  });

  test("Copy all writes every entry and shows Copied! for 1500 ms", async () => {
    const page = await messagePage("?kind=warning", {}, true);
    await expect.poll(() => countText(page)).toBe("2 warnings");
    await page.click("#copy-btn");
    await expect.poll(() => buttonText(page)).toBe("Copied!");
    expect(await clipboard(page)).toEqual([
      "/tv/a & b.mkv\n  tags could not be written: <locked>\n\n/tv/S01E02.mkv\n  mkvmerge: warning",
    ]);
    await page.clock.runFor(1_400);
    expect(await buttonText(page)).toBe("Copied!");
    await page.clock.runFor(200);
    expect(await buttonText(page)).toBe("Copy all");
  });

  test("a second press restarts the 1500 ms", async () => {
    const page = await messagePage("?kind=error", {}, true);
    await expect.poll(() => countText(page)).toBe("1 error");
    await page.click("#copy-btn");
    await page.clock.runFor(900);
    await page.click("#copy-btn");
    await page.clock.runFor(1_000); // 1900 ms after the first press
    expect(await buttonText(page)).toBe("Copied!");
    await page.clock.runFor(600);
    expect(await buttonText(page)).toBe("Copy all");
    expect(await clipboard(page)).toHaveLength(2);
  });

  test("an empty list copies the empty text", async () => {
    const page = await messagePage("?kind=error", { commands: { get_results: { value: { errors: [], warnings } } } });
    await expect.poll(() => countText(page)).toBe("0 errors");
    await page.click("#copy-btn");
    await expect.poll(() => buttonText(page)).toBe("Copied!");
    expect(await clipboard(page)).toEqual([""]);
  });

  test("a refused clipboard shows Failed", async () => {
    const page = await messagePage("?kind=error", { clipboardFails: true }, true);
    await expect.poll(() => countText(page)).toBe("1 error");
    await page.click("#copy-btn");
    await expect.poll(() => buttonText(page)).toBe("Failed");
    await page.clock.runFor(1_600);
    expect(await buttonText(page)).toBe("Copy all");
  });

  test("text is selectable, the context menu is kept and Escape closes", async () => {
    const page = await messagePage("?kind=warning");
    await expect.poll(() => countText(page)).toBe("2 warnings");
    expect(await page.$eval(".error-msg", (el) => getComputedStyle(el).userSelect)).not.toBe("none");
    const prevented = await page.evaluate(
      () => !document.body.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })),
    );
    expect(prevented).toBe(false);
    await page.keyboard.press("Escape");
    await expect.poll(() => windowOps(page, "close", "warnings").then((c) => c.length)).toBe(1);
  });
});
