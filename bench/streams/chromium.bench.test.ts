// Loads, clicks and scrolls the Stream Selector over 2,000 and 20,000 files × 8
// tracks and, in the same run, over 20 files, in headless Chromium with the fake shell.
//   npx vitest run --config bench/streams/vitest.config.ts
// STREAMS_BENCH_SIZES="20 2000" picks other sizes.
import { readFileSync } from "node:fs";
import type { Browser } from "playwright-core";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { commandCalls, openPage, useBrowser } from "../../tests/pages/browser/harness";
import { asRows, manyFiles } from "../../tests/pages/streams-fixtures";

useBrowser();

const measure = readFileSync(new URL("./measure.js", import.meta.url), "utf8");
const run = (page: Page, what: string): Promise<Record<string, number>> =>
  page.evaluate(`(${measure})(${JSON.stringify(what)})`) as Promise<Record<string, number>>;

/**
 * Opens the page with the file list held back, then answers it with the list as
 * JSON text, as the shell delivers it. Gives the page's clock at that moment.
 */
async function open(files: number): Promise<{ page: Page; answeredAt: number }> {
  const commands = { check_vlc: { value: false }, get_probe_rows: "hold" as const, get_probe_failures: { value: [] } };
  const page = await openPage("streams.html", { label: "streams", commands }, { viewport: { width: 1000, height: 620 } });
  await expect.poll(() => commandCalls(page, "get_probe_rows").then((list) => list.length)).toBe(1);
  const answeredAt = await page.evaluate((text) => {
    const start = performance.now();
    (window as any).__fake.settle("get_probe_rows", { value: JSON.parse(text) });
    return start;
  }, JSON.stringify(asRows(manyFiles(files))));
  return { page, answeredAt };
}

/** The median of three flicks by frames dropped, a frame's time and its parts, and each round's figure. */
function scrollFigures(scrolls: Record<string, number>[]): string {
  const middle = [...scrolls].sort((a, b) => a.dropped! - b.dropped!)[Math.floor(scrolls.length / 2)]!;
  return (
    `${middle.dropped} dropped in ${middle.frames} (frame ${middle.frameMs!.toFixed(1)} ms: script ${middle.scriptMs!.toFixed(1)} ms, ` +
    `style and layout ${middle.layoutMs!.toFixed(1)} ms) [rounds ${scrolls.map((scroll) => scroll.dropped).join(" / ")}]`
  );
}

const median = (values: number[]): number => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/**
 * Resident memory of the page's renderer, in MB: the largest renderer process, as the
 * browser keeps others (a spare one, the test runner's page) that hold no table.
 */
async function rendererMb(browser: Browser): Promise<number> {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = (await cdp.send("SystemInfo.getProcessInfo")) as { processInfo: { type: string; id: number }[] };
  let kilobytes = 0;
  for (const { type, id } of processInfo) {
    if (type !== "renderer") continue;
    const status = readFileSync(`/proc/${id}/status`, "utf8");
    kilobytes = Math.max(kilobytes, Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0));
  }
  return kilobytes / 1024;
}

/** Parsing the file list as the page receives it, as JSON text. */
const parseMs = (page: Page, text: string): Promise<number> =>
  page.evaluate((json) => {
    const start = performance.now();
    JSON.parse(json);
    return performance.now() - start;
  }, text);

test("stream selector figures, Chromium", async () => {
  const rows: string[] = [];
  const sizes = (process.env.STREAMS_BENCH_SIZES ?? "20 2000 20000").split(" ").map(Number);
  for (const files of sizes) {
    const painted: number[] = [];
    const received: number[] = [];
    const scrolls: Record<string, number>[] = [];
    /** The floor of each round: its rows placed as the table's, and in the normal flow. */
    const floors: { placed: Record<string, number>; flow: Record<string, number> }[] = [];
    const floor = async (on: Page) => floors.push((await run(on, "floor")) as unknown as (typeof floors)[number]);
    let page: Page | null = null;
    for (let round = 0; round < 3; round++) {
      if (page) await floor(page); // the last of a page's figures
      await page?.context().close(); // one renderer at a time, for its memory
      const opened = await open(files);
      page = opened.page;
      const load = await run(page, "load");
      painted.push(load.ms! - opened.answeredAt);
      received.push(load.receivedMs! - opened.answeredAt);
      if (round < 2) scrolls.push(await run(page, "scroll"));
    }
    const browser = page!.context().browser()!;
    const memory = { loaded: await rendererMb(browser), clicked: 0, scrolled: 0 };
    const filter = await run(page!, "filter");
    const chip = await run(page!, "chip");
    memory.clicked = await rendererMb(browser);
    scrolls.push(await run(page!, "scroll"));
    memory.scrolled = await rendererMb(browser);
    const dom = await run(page!, "dom");
    const cdp = await page!.context().newCDPSession(page!);
    await cdp.send("Performance.enable");
    const { metrics } = await cdp.send("Performance.getMetrics");
    const heap = metrics.find((metric) => metric.name === "JSHeapUsedSize")!.value / 1048576;
    const text = JSON.stringify(asRows(manyFiles(files)));
    const parse = await parseMs(page!, text);
    await floor(page!);
    rows.push(
      `${String(files).padStart(5)} files: table painted ${median(painted).toFixed(0)} ms (file list in at ${median(received).toFixed(0)} ms), ` +
        `filter click ${filter.ms!.toFixed(1)} ms (work ${filter.workMs!.toFixed(1)} ms), ` +
        `chip click ${chip.ms!.toFixed(1)} ms (work ${chip.workMs!.toFixed(1)} ms), ` +
        `scroll ${scrollFigures(scrolls)}, static floor placed ${scrollFigures(floors.map(({ placed }) => placed))}, ` +
        `in flow ${scrollFigures(floors.map(({ flow }) => flow))}, ${dom.nodes} elements (${dom.rows} rows), ` +
        `renderer ${memory.loaded.toFixed(0)} MB loaded, ${memory.clicked.toFixed(0)} MB after the clicks, ` +
        `${memory.scrolled.toFixed(0)} MB after scrolling, JS heap ${heap.toFixed(1)} MB; ` +
        `file list of ${(text.length / 1048576).toFixed(1)} MB parsed in ${parse.toFixed(0)} ms`,
    );
  }
  console.log(`\nStream Selector in Chromium (from the file list's arrival as JSON text)\n${rows.join("\n")}\n`);
});
