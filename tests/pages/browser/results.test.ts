import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { commandCalls, isVisible, openPage, windowOps, useBrowser, type FakeSetup } from "./harness";

useBrowser();

const HOSTILE = `<img src=x onerror="window.__pwned=1">Tom & Jerry`;

const track = (language: string, language_ietf: string | null = null) => ({ language, language_ietf });

const RESULTS = [
  {
    episode_name: "S01E01",
    input_path: "/tv/Show.S01E01.mkv",
    input_size_mb: 1234.5,
    output_path: "/tv/S01E01.mkv",
    output_size_mb: 1200,
    status: "ok",
    retained_video: [track("und")],
    retained_audio: [track("eng", "en-GB"), track("por", "pt-BR")],
    retained_subs: [],
    note: "remuxed: the new header did not fit before the video data",
    message: null,
    original: "moved to the Trash",
  },
  {
    episode_name: HOSTILE,
    input_path: `/tv/${HOSTILE}.mp4`,
    input_size_mb: 3,
    output_path: `/tv/${HOSTILE}.mkv`,
    output_size_mb: null,
    status: "failed",
    retained_video: [track("xyz")],
    retained_audio: [],
    retained_subs: [track("fre", "fr-CA")],
    note: null,
    message: `skipped: "${HOSTILE}.mkv" already exists in this folder`,
    original: null,
  },
  {
    episode_name: "S01E03",
    input_path: "",
    input_size_mb: 0.004,
    output_path: "/tv/S01E03.mkv",
    output_size_mb: 0.5,
    status: "warning",
    retained_video: [],
    retained_audio: [track("jpn")],
    retained_subs: [],
    note: null,
    message: "the modification time could not be kept: Operation not permitted",
    original: null,
  },
];

const summary = (commands: FakeSetup["commands"], viewport = { width: 700, height: 480 }): Promise<Page> =>
  openPage("summary.html", { label: "summary", commands }, { viewport });

async function cells(page: Page): Promise<string[][]> {
  return page.$$eval("tbody tr.file-row", (rows) =>
    rows.map((row) =>
      [...row.querySelectorAll("td")].map((cell) => {
        if (cell.classList.contains("cell-status")) return cell.querySelector(".status-icon")!.className;
        const chips = [...cell.querySelectorAll(".summary-chip")].map(
          (chip) => `${chip.firstElementChild!.className}:${chip.querySelector(".summary-chip-lang")!.textContent}`,
        );
        return chips.length > 0 ? chips.join(" ") : cell.textContent!;
      }),
    ),
  );
}

describe("results window", () => {
  test("lists every file with its kept tracks and status, then shows itself", async () => {
    const page = await summary({ get_process_results: { value: RESULTS } });
    await page.locator("tbody tr").first().waitFor();
    expect(await page.$$eval("th", (list) => list.map((th) => th.textContent))).toEqual([
      "File",
      "Video kept",
      "Audio kept",
      "Subtitles kept",
      "Status",
    ]);
    expect(await cells(page)).toEqual([
      ["S01E01", "flag-unknown:UND", "fi fi-gb:EN-GB fi fi-br:PT-BR", "—", "status-icon status-ok"],
      [HOSTILE, "flag-unknown:XYZ", "—", "fi fi-ca:FR-CA", "status-icon status-error"],
      ["S01E03", "—", "fi fi-jp:JPN", "—", "status-icon status-warning"],
    ]);
    // a failed file and one with a warning say why under their rows
    expect(await page.$$eval("tbody tr.reason-row", (rows) => rows.map((row) => `${row.className}|${row.textContent}`))).toEqual([
      `reason-row reason-error|skipped: "${HOSTILE}.mkv" already exists in this folder`,
      "reason-row reason-warning|the modification time could not be kept: Operation not permitted",
    ]);
    expect(await page.locator("img").count()).toBe(0);
    expect(await page.evaluate(() => (window as any).__pwned)).toBeUndefined();
    await expect.poll(() => isVisible(page, "summary")).toBe(true);
  });

  test("says where the originals went, above the table and in the file's tooltip", async () => {
    const results = structuredClone(RESULTS);
    results[2]!.original = "moved to the Trash";
    const page = await summary({ get_process_results: { value: results } });
    await page.locator("tbody tr").first().waitFor();
    expect(await page.textContent(".results-originals")).toBe("2 originals moved to the Trash, where a file manager restores them.");
    results[2]!.original = "deleted";
    const mixed = await summary({ get_process_results: { value: results } });
    await mixed.locator("tbody tr").first().waitFor();
    expect(await mixed.textContent(".results-originals")).toBe(
      "1 original moved to the Trash, where a file manager restores it; 1 original deleted.",
    );
    await mixed.locator(".cell-file").first().hover();
    await expect.poll(() => mixed.locator(".track-tooltip").innerText()).toContain("moved to the Trash");
    const none = await summary({ get_process_results: { value: [{ ...RESULTS[1], original: null }] } });
    await none.locator("tbody tr").first().waitFor();
    expect(await none.locator(".results-originals").count()).toBe(0);
  });

  test("offers to undo the run just done, saying how many files it restores, and tells what the undo came to", async () => {
    const undone = { restored: 1, warnings: [], refused: [{ path: "/tv/S01E03.mkv", message: "not undone: changed since the run" }] };
    const page = await summary({
      get_process_results: { value: RESULTS },
      get_last_run: { value: { id: "20270102-152103-7-0", files: 3, restorable: 2 } },
      undo_run: { value: undone },
    });
    await page.locator("#undo-run").click();
    await expect.poll(() => page.textContent(".confirm-question")).toBe("Restore 2 files?");
    await page.click("#confirm-stay");
    expect(await commandCalls(page, "undo_run")).toHaveLength(0);
    await page.locator("#undo-run").click();
    await page.click("#confirm-proceed");
    await expect
      .poll(() => page.textContent(".results-undo-text"))
      .toBe("Restored 1 file; 1 file left as it is: not undone: changed since the run.");
    expect((await commandCalls(page, "undo_run")).map((call) => call.args)).toEqual([{ runId: "20270102-152103-7-0" }]);
    expect(await page.locator("#undo-run").count()).toBe(0);

    const nothing = await summary({
      get_process_results: { value: RESULTS },
      get_last_run: { value: { id: "20270102-152103-7-1", files: 1, restorable: 0 } },
    });
    await nothing.locator("tbody tr").first().waitFor();
    expect(await nothing.locator(".results-undo").count()).toBe(0);
  });

  test("a kept default track carries the mark and says so", async () => {
    const results = structuredClone(RESULTS);
    results[0]!.retained_audio = [{ ...track("por", "pt-BR"), default_track: true } as ReturnType<typeof track>, track("eng", "en-GB")];
    const page = await summary({ get_process_results: { value: results } });
    await page.locator("tbody tr").first().waitFor();
    expect(
      await page.$$eval("tbody tr:first-child .summary-chip", (chips) =>
        chips.map((chip) => `${chip.querySelector(".summary-chip-lang")!.textContent}:${(chip as HTMLElement).dataset.default ?? "-"}:${chip.getAttribute("title") ?? ""}`),
      ),
    ).toEqual(["UND:-:", "PT-BR:true:Default track", "EN-GB:-:"]);
  });

  test("flags resolve to bundled pictures", async () => {
    const page = await summary({ get_process_results: { value: RESULTS } });
    await page.locator(".fi-gb").waitFor();
    const image = await page.$eval(".fi-gb", (el) => getComputedStyle(el).backgroundImage);
    expect(image).toMatch(/^url\("(data:image\/svg\+xml|http:\/\/127\.0\.0\.1:\d+\/assets\/)/);
    const status = await page.evaluate(async () => {
      const probe = document.createElement("span");
      probe.className = "fi fi-es"; // a large flag, shipped as its own file
      document.body.append(probe);
      const url = getComputedStyle(probe).backgroundImage.slice(5, -2);
      return (await fetch(url)).status;
    });
    expect(status).toBe(200);
  });

  test.each([
    [
      "S01E01",
      [
        ["Path", "/tv/Show.S01E01.mkv"],
        ["Size", "1234.50 MB"],
        ["Now", "moved to the Trash"],
        ["Path", "/tv/S01E01.mkv"],
        ["Size", "1200.00 MB"],
        ["Note", "remuxed: the new header did not fit before the video data"],
      ],
    ],
    [
      HOSTILE,
      [
        ["Path", `/tv/${HOSTILE}.mp4`],
        ["Size", "3.00 MB"],
        ["Path", `/tv/${HOSTILE}.mkv`],
        ["Size", null], // no output size: the key alone
        ["Reason", `skipped: "${HOSTILE}.mkv" already exists in this folder`],
      ],
    ],
    [
      "S01E03",
      [
        ["Path", "—"],
        ["Size", "0.00 MB"],
        ["Path", "/tv/S01E03.mkv"],
        ["Size", "0.50 MB"],
        ["Warning", "the modification time could not be kept: Operation not permitted"],
      ],
    ],
  ])("the tooltip of %s shows the paths and sizes before and after", async (name, rows) => {
    const page = await summary({ get_process_results: { value: RESULTS } });
    await page.getByText(name, { exact: true }).hover();
    const tooltip = page.locator(".track-tooltip");
    await tooltip.waitFor({ state: "visible" });
    expect(await tooltip.locator(".tooltip-group-label").allTextContents()).toEqual(["Original", "Output"]);
    expect(await tooltip.locator(".tooltip-divider").count()).toBe(1);
    const shown = await tooltip.locator(".tooltip-row").evaluateAll((list) =>
      list.map((row) => [row.querySelector(".tooltip-key")!.textContent, row.querySelector(".tooltip-val")?.textContent ?? null]),
    );
    expect(shown).toEqual(rows);
    expect(await page.locator(".track-tooltip").count()).toBe(1);

    await page.mouse.move(690, 470);
    await tooltip.waitFor({ state: "hidden" });
  });

  test("a tooltip closes when the window changes size", async () => {
    const page = await summary({ get_process_results: { value: RESULTS } });
    await page.getByText("S01E01", { exact: true }).hover();
    const tooltip = page.locator(".track-tooltip");
    await tooltip.waitFor({ state: "visible" });
    await page.setViewportSize({ width: 520, height: 320 });
    await tooltip.waitFor({ state: "hidden" });
  });

  test.each([
    ["at the default size", { width: 700, height: 480 }, true],
    ["at the least size", { width: 500, height: 300 }, false],
  ])("%s the headers stay apart", async (_what, viewport, oneLine) => {
    const page = await summary({ get_process_results: { value: RESULTS } }, viewport);
    await page.locator(".cell-file").first().waitFor();
    const headers = await page.$$eval("th", (list) =>
      list.map((th) => {
        const range = document.createRange();
        range.selectNodeContents(th);
        const text = range.getBoundingClientRect();
        const box = th.getBoundingClientRect();
        return { left: text.left, right: text.right, lines: range.getClientRects().length, boxLeft: box.left, boxRight: box.right, clipped: th.scrollWidth > th.clientWidth };
      }),
    );
    for (const [at, header] of headers.entries()) {
      // each header's words inside its own column, none cut
      expect(header.left, `header ${at}`).toBeGreaterThanOrEqual(header.boxLeft);
      expect(header.right, `header ${at}`).toBeLessThanOrEqual(header.boxRight);
      expect(header.clipped, `header ${at}`).toBe(false);
      if (oneLine) expect(header.lines, `header ${at}`).toBe(1);
    }
  });

  test("a long name is cut with an ellipsis, whole in its tooltip, and Status stays in view", async () => {
    const name = `Lawrence.of.Arabia.1962.Restored.${"Directors.Cut.".repeat(8)}2160p.UHD.BluRay.REMUX-GROUP`;
    const page = await summary({ get_process_results: { value: [{ ...RESULTS[0], episode_name: name, input_path: `/films/${name}.mkv` }] } });
    const cell = page.locator(".cell-file");
    await cell.waitFor();
    const status = (await page.locator(".status-icon").boundingBox())!;
    expect(status.x + status.width).toBeLessThanOrEqual(700);
    expect(await page.locator(".results-scroll").evaluate((scroll) => scroll.scrollWidth <= scroll.clientWidth)).toBe(true);
    expect(await cell.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
    await cell.hover();
    await expect.poll(() => page.locator(".track-tooltip .tooltip-val").first().textContent()).toBe(`/films/${name}.mkv`);
  });

  test("beside a file near the bottom edge the tooltip opens above it", async () => {
    const many = Array.from({ length: 12 }, (_, i) => ({ ...RESULTS[0], episode_name: `S02E${String(i + 1).padStart(2, "0")}` }));
    const page = await summary({ get_process_results: { value: many } });
    // the lowest file cell that is wholly in view
    const name = await page.$$eval(".cell-file", (list) =>
      list.filter((cell) => cell.getBoundingClientRect().bottom <= innerHeight).at(-1)!.textContent!,
    );
    const cell = page.getByText(name, { exact: true });
    await cell.hover();
    const tooltip = page.locator(".track-tooltip");
    await expect.poll(async () => (await tooltip.boundingBox())?.y ?? -9999).toBeGreaterThan(-9000);
    const anchor = (await cell.boundingBox())!;
    const box = (await tooltip.boundingBox())!;
    expect(box.y + box.height).toBeCloseTo(anchor.y - 6, 0);
    expect(box.x).toBe(anchor.x);
  });

  test.each([
    ["an empty list", { value: [] }, "No results available."],
    ["a failure", { error: "state poisoned" }, "state poisoned"],
  ])("%s shows a message and the window", async (_name, outcome, message) => {
    const page = await summary({ get_process_results: outcome });
    expect(await page.locator(".scan-label").textContent()).toBe(message);
    await expect.poll(() => isVisible(page, "summary")).toBe(true);
  });

  test("Escape closes the window; the context menu is suppressed", async () => {
    const page = await summary({ get_process_results: { value: RESULTS } });
    await page.locator("tbody tr").first().waitFor();
    const prevented = await page.evaluate(
      () => !document.body.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })),
    );
    expect(prevented).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => windowOps(page, "close", "summary").then((c) => c.length)).toBe(1);
  });
});
