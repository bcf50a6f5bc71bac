// Loads, clicks and scrolls the Stream Selector over 2,000 files × 8 tracks and,
// in the same run, over 20 files, in headless Chromium with the fake shell.
//   npx vitest run --config bench/streams/vitest.config.ts
import { readFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { commandCalls, openPage, useBrowser } from "../../tests/pages/browser/harness";
import { manyFiles } from "../../tests/pages/streams-fixtures";

useBrowser();

const measure = readFileSync(new URL("./measure.js", import.meta.url), "utf8");
const run = (page: Page, what: string): Promise<Record<string, number>> =>
  page.evaluate(`(${measure})(${JSON.stringify(what)})`) as Promise<Record<string, number>>;

/**
 * Opens the page with the file list held back, then answers it with the list as
 * JSON text, as the shell delivers it. Gives the page's clock at that moment.
 */
async function open(files: number): Promise<{ page: Page; answeredAt: number }> {
  const commands = { check_vlc: { value: false }, get_probe_results: "hold" as const, get_probe_failures: { value: [] } };
  const page = await openPage("streams.html", { label: "streams", commands }, { viewport: { width: 1000, height: 620 } });
  await expect.poll(() => commandCalls(page, "get_probe_results").then((list) => list.length)).toBe(1);
  const answeredAt = await page.evaluate((text) => {
    const start = performance.now();
    (window as any).__fake.settle("get_probe_results", { value: JSON.parse(text) });
    return start;
  }, JSON.stringify(manyFiles(files)));
  return { page, answeredAt };
}

const median = (values: number[]): number => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

test("stream selector figures, Chromium", async () => {
  const rows: string[] = [];
  for (const files of [20, 2000]) {
    const painted: number[] = [];
    const built: number[] = [];
    let page: Page | null = null;
    for (let round = 0; round < 3; round++) {
      const opened = await open(files);
      page = opened.page;
      const load = await run(page, "load");
      painted.push(load.ms! - opened.answeredAt);
      built.push(load.builtMs! - opened.answeredAt);
    }
    const filter = await run(page!, "filter");
    const chip = await run(page!, "chip");
    const scroll = await run(page!, "scroll");
    const { nodes } = await run(page!, "dom");
    const cdp = await page!.context().newCDPSession(page!);
    await cdp.send("Performance.enable");
    const { metrics } = await cdp.send("Performance.getMetrics");
    const heap = metrics.find((metric) => metric.name === "JSHeapUsedSize")!.value / 1048576;
    rows.push(
      `${String(files).padStart(5)} files: table painted ${median(painted).toFixed(0)} ms, all rows ${median(built).toFixed(0)} ms, ` +
        `filter click ${filter.ms!.toFixed(1)} ms (work ${filter.workMs!.toFixed(1)} ms, ${filter.flipped} chips), ` +
        `chip click ${chip.ms!.toFixed(1)} ms (work ${chip.workMs!.toFixed(1)} ms), ` +
        `scroll ${scroll.dropped} frames dropped in ${scroll.frames}, ${nodes} elements, JS heap ${heap.toFixed(1)} MB`,
    );
  }
  console.log(`\nStream Selector in Chromium (from the file list's arrival)\n${rows.join("\n")}\n`);
});
