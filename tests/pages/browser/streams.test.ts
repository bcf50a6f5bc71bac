import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import type { FileSelection, ProbedFile } from "../../../ui/shared/types";
import { asRows, file, HOSTILE, manyFiles, THREE_FILES, track } from "../streams-fixtures";
import { calls, commandCalls, emitted, isVisible, openPage, pixelsOf, settle, useBrowser, windowOps, type FakeSetup, type OpenOptions } from "./harness";

useBrowser();

const WIDE = { width: 1242, height: 620 };

function streams(
  files: ProbedFile[] | { error: unknown },
  extra: FakeSetup["commands"] = {},
  options: OpenOptions = {},
): Promise<Page> {
  const results = Array.isArray(files) ? { value: asRows(files) } : files;
  return openPage(
    "streams.html",
    {
      label: "streams",
      commands: {
        check_vlc: { value: true },
        get_probe_rows: results,
        get_probe_failures: { value: [] },
        set_selections: { value: null },
        preview_track: { value: null },
        get_preferences: { value: { mark_original: false } },
        ...extra,
      },
    },
    { viewport: WIDE, ...options },
  );
}

async function ready(page: Page): Promise<void> {
  await expect.poll(() => emitted(page).then((list) => list.map((e) => e.event))).toContain("streams:ready");
}

const chip = (page: Page, fileIndex: number, trackId: number) =>
  page.locator(`.track-chip[data-file-idx="${fileIndex}"][data-track-id="${trackId}"]`);

const classesOf = (page: Page, selector: string): Promise<string[]> =>
  page.$$eval(selector, (list) => list.map((element) => element.className));

const rowClasses = (page: Page): Promise<string[]> =>
  page.$$eval(".streams-row", (rows) =>
    rows.map((row) => `${row.className.replace("streams-row", "").trim() || "-"} ${row.querySelector(".cell-toggle")!.className.replace("td ", "")}`),
  );

async function sentSelections(page: Page): Promise<FileSelection[]> {
  const [call] = await commandCalls(page, "set_selections");
  return call!.args!.selections as FileSelection[];
}

describe("stream selector: loading", () => {
  test("asks for VLC and the files, shows itself wide, then reports ready", async () => {
    const page = await streams(THREE_FILES);
    await ready(page);
    const sequence = (await calls(page)).map((c) => (c.kind === "invoke" ? c.cmd : `${c.kind}:${c.op ?? ""}`));
    expect(sequence).toEqual([
      "check_vlc",
      "get_preferences",
      "get_probe_rows",
      "window:setSize",
      "window:setMinSize",
      "window:show",
      "emit:",
    ]);
    expect((await windowOps(page, "setSize"))[0]).toMatchObject({ width: 1242, height: 620 });
    expect((await windowOps(page, "setMinSize"))[0]).toMatchObject({ width: 841, height: 420 });
    expect(await isVisible(page, "streams")).toBe(true);
    expect((await emitted(page)).at(-1)).toEqual({ event: "streams:ready", payload: null, target: "main" });
    expect(await page.$$eval(".th", (list) => list.map((th) => th.querySelector(".col-label")?.textContent ?? th.textContent))).toEqual(
      ["", "Filename", "Title", "Date", "Video", "Audio", "Subtitles"],
    );
  });

  test("episode-named files only: narrow, no Title and Date columns, size left alone", async () => {
    const page = await streams(THREE_FILES.slice(0, 2));
    await ready(page);
    expect(await windowOps(page, "setSize")).toEqual([]);
    expect(await page.locator(".col-title, .cell-meta").count()).toBe(0);
  });

  test.each<[string, Parameters<typeof streams>, string, string[]]>([
    [
      "failed reads listed",
      [[], { get_probe_failures: { value: [{ path: `/tv/${HOSTILE}.mkv`, message: "mkvmerge --identify failed" }] } }],
      "No streams could be read from the dropped files.",
      [`/tv/${HOSTILE}.mkv|mkvmerge --identify failed`],
    ],
    [
      "nothing read, no failures",
      [[], { get_probe_failures: { error: "boom" } }],
      "No stream data found — make sure mkvmerge is installed and try again.",
      [],
    ],
    ["results failed", [{ error: "state poisoned" }], "state poisoned", []],
  ])("message view: %s", async (_name, args, message, items) => {
    const page = await streams(...args);
    await ready(page);
    expect(await page.textContent(".scan-label")).toBe(message);
    expect(
      await page.$$eval(".fetch-error-item", (list) =>
        list.map((item) => `${item.querySelector(".fetch-error-path")!.textContent}|${item.querySelector(".fetch-error-msg")!.textContent}`),
      ),
    ).toEqual(items);
    await page.click("#fetch-error-back");
    await expect.poll(() => emitted(page).then((list) => list.at(-1))).toEqual({ event: "streams:back", payload: null, target: "main" });
    expect(await page.evaluate(() => (window as any).__pwned)).toBeUndefined();
  });
});

describe("stream selector: the table", () => {
  test("right after loading: all selected, toggles all, nothing incomplete; names and markup shown as text", async () => {
    const page = await streams(THREE_FILES);
    await ready(page);
    expect(await page.locator(".track-chip.deselected").count()).toBe(0);
    expect(await rowClasses(page)).toEqual(Array(3).fill("- cell-toggle state-all"));
    expect(await page.$$eval(".cell-episode", (cells) => cells.map((cell) => cell.textContent))).toEqual([
      "S01E01",
      "S01E02",
      HOSTILE,
    ]);
    expect(await page.locator(".streams-body img").count()).toBe(0);
    // The stored values a chip carries.
    expect(await chip(page, 2, 0).evaluate((element) => ({ ...element.dataset }))).toEqual({
      fileIdx: "2",
      trackId: "0",
      trackType: "video",
      vlcIndex: "0",
      inputPath: `/tv/${HOSTILE}.mp4`,
      codec: "AVC/H.264/MPEG-4p10",
      language: "und",
      name: "Tom & Jerry",
      hearingImpaired: "false",
      audioDescription: "false",
      commentary: "false",
      forced: "false",
      default: "false",
      original: "false",
      visualImpaired: "false",
      bitrateBps: "",
    });
    // Tidy file: no marks; the other: the audio name and the subtitle name need sync.
    expect(await classesOf(page, `.track-chip[data-file-idx="0"]`)).toEqual(Array(4).fill("track-chip selected"));
    expect(await classesOf(page, `.track-chip[data-file-idx="1"]`)).toEqual([
      "track-chip selected",
      "track-chip selected chip-needs-sync",
      "track-chip selected chip-needs-sync",
    ]);
    expect(await page.$$eval(".filter-chip", (list) => list.map((c) => `${(c as HTMLElement).dataset.filterType}:${(c as HTMLElement).dataset.filterIetf}:${c.className}`))).toEqual([
      "video:und:filter-chip on",
      "audio:en:filter-chip on",
      "audio:ja:filter-chip on",
      "subtitles:en:filter-chip on",
      "subtitles:fr:filter-chip on",
    ]);
    expect(await page.$$eval(".cell-meta", (cells) => cells.map((cell) => `${cell.textContent}|${cell.className.replace("td ", "")}`))).toEqual([
      "-|cell-meta cell-meta-title cell-meta-mismatch",
      "-|cell-meta cell-meta-date cell-meta-mismatch",
      "-|cell-meta cell-meta-title cell-meta-mismatch",
      "-|cell-meta cell-meta-date cell-meta-mismatch",
      "Tom & Jerry|cell-meta cell-meta-title",
      "-|cell-meta cell-meta-date cell-meta-mismatch",
    ]);
  });

  test.each<[string, boolean, ProbedFile[]]>([
    ["a tidy file", false, [THREE_FILES[0]!]],
    ["a track that needs sync", true, [THREE_FILES[0]!, THREE_FILES[1]!]],
    ["a file to rename", true, [file("/tv/a.mkv", "S01E05", [track(0, "video", "und", { language_ietf: null, name: "S01E05" })])]],
    ["a file without tracks", false, [file("/tv/S01E06.mkv", "S01E06", [])]],
  ])("Remux at first, with %s: enabled %s", async (_name, enabled, files) => {
    const page = await streams(files);
    await ready(page);
    expect(await page.isEnabled("#btn-remux")).toBe(enabled);
  });

  test("incomplete mark follows the row; the row toggle selects all from 'none' and drops all from 'all'", async () => {
    const page = await streams(THREE_FILES);
    await ready(page);
    await chip(page, 0, 0).click();
    expect((await rowClasses(page))[0]).toBe("row-incomplete cell-toggle state-none");
    expect(await page.isEnabled("#btn-remux")).toBe(true);

    const toggle = page.locator(".streams-row").first().locator(".cell-toggle");
    await toggle.click();
    expect((await rowClasses(page))[0]).toBe("- cell-toggle state-all");
    expect(await classesOf(page, `.track-chip[data-file-idx="0"]`)).toEqual(Array(4).fill("track-chip selected"));
    await toggle.click();
    expect((await rowClasses(page))[0]).toBe("- cell-toggle state-none");
    expect(await page.locator(`.track-chip.deselected[data-file-idx="0"]`).count()).toBe(4);

    // A file with nothing selected is left out of the count: only the file with tracks to sync is left.
    await page.click("#btn-remux");
    await expect.poll(() => emitted(page).then((list) => list.at(-1)?.event)).toBe("streams:process");
    expect((await emitted(page)).at(-1)).toEqual({ event: "streams:process", payload: { total: 1 }, target: "main" });
    expect((await sentSelections(page))[0]!.selected_track_ids).toEqual([]);
  });

  test("after the first paint each flag is a bitmap of its picture", async () => {
    const page = await streams(THREE_FILES);
    await ready(page);
    const flag = page.locator(`.filter-chip[data-filter-ietf="fr"] .fi-fr`);
    await expect.poll(() => flag.evaluate((element) => getComputedStyle(element).backgroundImage)).toMatch(/^url\("data:image\/png;base64,/);
    // blue, white and red from left to right (16 px wide here), as the picture was
    const box = (await flag.boundingBox())!;
    const strip = await pixelsOf(page, { x: Math.round(box.x), y: Math.round(box.y + box.height / 2), width: 16, height: 1 });
    const colour = (x: number) => strip.data.slice(x * 4, x * 4 + 3);
    expect([colour(2), colour(8), colour(13)]).toEqual([[0, 0, 145], [255, 255, 255], [225, 0, 15]]);
  });

  test("a file without tracks: 'all', its toggle changes nothing, never processed", async () => {
    const page = await streams([file("/tv/S01E06.mkv", "S01E06", []), THREE_FILES[1]!]);
    await ready(page);
    const toggle = page.locator(".streams-row").first().locator(".cell-toggle");
    await toggle.click();
    expect((await rowClasses(page))[0]).toBe("- cell-toggle state-all");
    expect(await page.locator(".streams-row").first().locator(".cell-empty").count()).toBe(3);
    await page.click("#btn-remux");
    await expect.poll(() => emitted(page).then((list) => list.at(-1)?.payload)).toEqual({ total: 1 });
  });

  test("a filter chip turns its language off and on in every file, reselecting tracks dropped one by one", async () => {
    const page = await streams(THREE_FILES);
    await ready(page);
    await chip(page, 1, 1).click(); // en audio of file 1, by hand
    const english = page.locator(`.filter-chip[data-filter-type="audio"][data-filter-ietf="en"]`);
    await english.click();
    expect(await english.getAttribute("class")).toBe("filter-chip off");
    const englishAudio = `.track-chip[data-track-type="audio"][data-language="en"]`;
    expect(await classesOf(page, englishAudio)).toEqual([
      "track-chip deselected",
      "track-chip deselected chip-needs-sync",
      "track-chip deselected",
    ]);
    expect(await chip(page, 0, 2).getAttribute("class")).toBe("track-chip selected");
    expect((await rowClasses(page))[2]).toBe("row-incomplete cell-toggle state-none");

    await english.click();
    expect(await english.getAttribute("class")).toBe("filter-chip on");
    expect(await page.locator(`${englishAudio}.selected`).count()).toBe(3);
    expect(await rowClasses(page)).toEqual(Array(3).fill("- cell-toggle state-all"));

    // A filter chip keeps its own state when tracks change under it.
    await chip(page, 0, 1).click();
    expect(await english.getAttribute("class")).toBe("filter-chip on");
  });

  test("right-click stages a track that needs sync; its edit carries the corrected name; Remux hands off", async () => {
    const page = await streams(THREE_FILES);
    await ready(page);
    await chip(page, 1, 1).click({ button: "right" });
    expect(await chip(page, 1, 1).getAttribute("class")).toBe("track-chip selected chip-staged");
    await chip(page, 0, 1).click({ button: "right" }); // in sync: nothing to confirm
    expect(await chip(page, 0, 1).getAttribute("class")).toBe("track-chip selected");

    // Deselect then reselect the video track of file 1: it moves to the end.
    await chip(page, 1, 0).click();
    await chip(page, 1, 0).click();
    await chip(page, 2, 1).click(); // a third file changes by losing its audio; the first stays as it is
    await page.click("#btn-remux");
    await expect.poll(() => emitted(page).then((list) => list.at(-1)?.event)).toBe("streams:process");
    const selections = await sentSelections(page);
    expect(selections.map((s) => s.probe_index)).toEqual([0, 1, 2]);
    expect(selections[1]).toEqual({
      probe_index: 1,
      input_path: "/tv/Show/Show.S01E02.mkv",
      episode_stem: "S01E02",
      title: "S01E02",
      title_staged: false,
      date: null,
      selected_track_ids: [1, 2, 0],
      track_edits: [
        { track_id: 1, track_uid: "9001", name: "", language_ietf: "en", forced: false, hearing_impaired: false, commentary: false, text_descriptions: false },
        { track_id: 2, track_uid: "9002", name: "French [Forced]", language_ietf: "fr", forced: true, hearing_impaired: false, commentary: false, text_descriptions: false },
      ],
    });
    expect(selections[2]).toMatchObject({ episode_stem: null, selected_track_ids: [0], track_edits: [] });
    expect((await emitted(page)).at(-1)).toEqual({ event: "streams:process", payload: { total: 2 }, target: "main" });
  });

  test("a failed store keeps the window and tells the main window nothing", async () => {
    const page = await streams(THREE_FILES, { set_selections: { error: "invalid args" } });
    await ready(page);
    await page.click("#btn-remux");
    await expect.poll(() => commandCalls(page, "set_selections").then((list) => list.length)).toBe(1);
    await page.waitForTimeout(200);
    expect((await emitted(page)).map((e) => e.event)).toEqual(["streams:ready"]);
    await page.click("#btn-back");
    await expect.poll(() => emitted(page).then((list) => list.at(-1)?.event)).toBe("streams:back");
  });
});

describe("stream selector: a library far longer than the window", () => {
  const LIBRARY = manyFiles(2000);
  const last = LIBRARY.length - 1;

  const scrollTo = (page: Page, where: "top" | "bottom") =>
    page.evaluate((to) => {
      const area = document.getElementById("streams-scroll")!;
      area.scrollTop = to === "top" ? 0 : area.scrollHeight;
    }, where);

  /** Whether the element shows whole between the header and the bottom of the scroll area. */
  const inView = (page: Page, selector: string) =>
    page.evaluate((s) => {
      const box = document.querySelector(s)!.getBoundingClientRect();
      const head = document.querySelector(".streams-head")!.getBoundingClientRect();
      const area = document.getElementById("streams-scroll")!.getBoundingClientRect();
      return box.top >= head.bottom - 1 && box.bottom <= area.bottom + 1;
    }, selector);

  test("a long list comes in two: the first rows show at once, not yet for use, and the rest joins them", async () => {
    const files = structuredClone(LIBRARY);
    files[last]!.tracks.push(track(8, "audio", "it")); // a language only the rest holds
    const page = await streams(files, { get_probe_rows: "hold" });
    await expect.poll(() => commandCalls(page, "get_probe_rows").then((list) => list.length)).toBe(1);
    const [firstCall] = await commandCalls(page, "get_probe_rows");
    expect(firstCall!.args).toEqual({ from: 0, count: 150 });
    await settle(page, "get_probe_rows", { value: asRows(files.slice(0, 150), files.length) });
    await ready(page);
    expect(await page.getAttribute(".streams-table", "aria-rowcount")).toBe("151");
    expect(await page.evaluate(() => document.getElementById("app")!.inert)).toBe(true);
    expect(await page.getAttribute("#app", "aria-busy")).toBe("true");

    await expect.poll(() => commandCalls(page, "get_probe_rows").then((list) => list.length)).toBe(2);
    expect((await commandCalls(page, "get_probe_rows"))[1]!.args).toEqual({ from: 150, count: 1850 });
    await settle(page, "get_probe_rows", { value: asRows(files.slice(150), files.length) });
    await expect.poll(() => page.getAttribute(".streams-table", "aria-rowcount")).toBe("2001");
    expect(await page.evaluate(() => document.getElementById("app")!.inert)).toBe(false);
    expect(await page.getAttribute("#app", "aria-busy")).toBe("false");
    expect(await page.locator('.filter-chip[data-filter-type="audio"][data-filter-ietf="it"]').count()).toBe(1);
    await scrollTo(page, "bottom");
    await expect.poll(() => chip(page, last, 8).getAttribute("class")).toBe("track-chip selected");
    await chip(page, last, 8).click();
    expect(await chip(page, last, 8).getAttribute("class")).toBe("track-chip deselected");
  });

  test("only rows near the view exist; a filter click shows in the last row once it scrolls in", async () => {
    const page = await streams(LIBRARY);
    await ready(page);
    const rows = await page.locator(".streams-row").count();
    expect(rows).toBeGreaterThan(10);
    expect(rows).toBeLessThan(100);
    expect(await page.getAttribute(".streams-table", "aria-rowcount")).toBe("2001");
    expect(await page.getAttribute(".streams-head", "aria-rowindex")).toBe("1");

    await page.click(`.filter-chip[data-filter-type="video"]`);
    expect(await chip(page, last, 0).count()).toBe(0);
    await scrollTo(page, "bottom");
    await expect.poll(() => chip(page, last, 0).getAttribute("class")).toBe("track-chip deselected");
    expect(await page.locator(".streams-row").count()).toBeLessThan(100);
    expect(await page.locator(`.streams-row[data-file-idx="${last}"]`).getAttribute("aria-rowindex")).toBe("2001");
    expect(await page.locator(".track-chip.selected[data-track-type='video']").count()).toBe(0);
    expect(new Set(await rowClasses(page))).toEqual(new Set(["row-incomplete cell-toggle state-none"]));
    expect(await inView(page, `.streams-row[data-file-idx="${last}"]`)).toBe(true);

    // A click in a row built late changes it like any other.
    await chip(page, last, 0).click();
    expect(await chip(page, last, 0).getAttribute("class")).toBe("track-chip selected");
    expect((await rowClasses(page)).at(-1)).toBe("- cell-toggle state-all");
    await scrollTo(page, "top");
    await expect.poll(() => chip(page, 0, 0).getAttribute("class")).toBe("track-chip deselected");
  });

  test("a language moved with the filter picker shows on a row out of view when it scrolls in", async () => {
    const page = await streams(LIBRARY);
    await ready(page);
    // the last file's first audio track is English
    expect(LIBRARY[last]!.tracks[1]).toMatchObject({ track_type: "audio", language_ietf: "en" });
    await page.click(`.filter-chip[data-filter-type="audio"][data-filter-ietf="fr"]`); // off
    await page.click(`.filter-chip[data-filter-type="audio"][data-filter-ietf="en"]`, { button: "middle" });
    await page.click(`.flag-picker-item[data-ietf="fr"]`);
    await scrollTo(page, "bottom");
    await expect.poll(() => chip(page, last, 1).count()).toBe(1);
    expect(
      await chip(page, last, 1).evaluate((element) => ({
        flag: element.querySelector(".flag-wrap > span")!.className,
        code: element.querySelector(".track-lang")!.textContent,
        classes: element.className,
        language: (element as HTMLElement).dataset.language,
      })),
    ).toEqual({ flag: "fi fi-fr", code: "FR", classes: "track-chip deselected chip-staged", language: "fr" });
    await page.click("#btn-remux");
    await expect.poll(() => commandCalls(page, "set_selections").then((list) => list.length)).toBe(1);
    const sent = (await sentSelections(page))[last]!;
    expect(sent.selected_track_ids).not.toContain(1);
  });

  test("arrow Down from the last row in view scrolls the next one in and focuses its chip; the focused row stays", async () => {
    const page = await streams(LIBRARY);
    await ready(page);
    const lastInView = await page.evaluate(() => {
      const area = document.getElementById("streams-scroll")!.getBoundingClientRect();
      const whole = [...document.querySelectorAll<HTMLElement>(".streams-row")].filter((row) => row.getBoundingClientRect().bottom <= area.bottom);
      return Number(whole.at(-1)!.dataset.fileIdx);
    });
    const focused = () => page.evaluate(() => {
      const element = document.activeElement as HTMLElement;
      return `${element.dataset.fileIdx}:${element.dataset.trackId}`;
    });
    await chip(page, lastInView, 2).focus();
    await page.keyboard.press("ArrowDown");
    expect(await focused()).toBe(`${lastInView + 1}:2`);
    expect(await inView(page, `.streams-row[data-file-idx="${lastInView + 1}"]`)).toBe(true);
    expect(await page.evaluate(() => document.activeElement!.getAttribute("aria-label"))).toMatch(/^\w+ audio, AAC, selected$/);

    // Far past the rows built with the first screen, and back.
    for (let step = 0; step < 40; step++) await page.keyboard.press("ArrowDown");
    expect(await focused()).toBe(`${lastInView + 41}:2`);
    expect(await inView(page, `.streams-row[data-file-idx="${lastInView + 41}"]`)).toBe(true);
    for (let step = 0; step < 41; step++) await page.keyboard.press("ArrowUp");
    expect(await focused()).toBe(`${lastInView}:2`);
    expect(await inView(page, `.streams-row[data-file-idx="${lastInView}"]`)).toBe(true);

    // Scrolled far away, the row with the focus stays, and the keys go on from it.
    await scrollTo(page, "bottom");
    await expect.poll(() => chip(page, last, 0).count()).toBe(1);
    expect(await focused()).toBe(`${lastInView}:2`);
    await page.keyboard.press("Space");
    expect(await chip(page, lastInView, 2).getAttribute("class")).toContain("deselected");
    await page.keyboard.press("ArrowDown");
    expect(await focused()).toBe(`${lastInView + 1}:2`);
    expect(await inView(page, `.streams-row[data-file-idx="${lastInView + 1}"]`)).toBe(true);
  });

  test("Tab from the last row in view goes on to the next row's first element, Shift+Tab back to its last", async () => {
    const page = await streams(LIBRARY);
    await ready(page);
    const built = () => page.evaluate(() => [...document.querySelectorAll<HTMLElement>(".streams-row")].map((row) => Number(row.dataset.fileIdx)));
    const beyond = Math.max(...(await built())) + 1;
    const focused = () =>
      page.evaluate(() => {
        const element = document.activeElement as HTMLElement;
        return `${element.closest<HTMLElement>(".streams-row")?.dataset.fileIdx}:${element.className}`;
      });
    // the last chip of the last row built, the view left where it is: Tab would leave the table for the footer
    await chip(page, beyond - 1, 7).evaluate((element: HTMLElement) => element.focus({ preventScroll: true }));
    expect(await built()).not.toContain(beyond);
    await page.keyboard.press("Tab");
    expect(await focused()).toBe(`${beyond}:td cell-toggle state-all`);
    expect(await inView(page, `.streams-row[data-file-idx="${beyond}"]`)).toBe(true);
    await page.keyboard.press("Shift+Tab");
    expect(await focused()).toMatch(new RegExp(`^${beyond - 1}:track-chip `));
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.trackId)).toBe("7");
  });

  test("to the end and back by keyboard and by wheel: focus, row indexes and a staged chip stay in rows built again", async () => {
    const files = structuredClone(LIBRARY);
    files[5]!.tracks[1]!.name = "Director's commentary"; // an audio track with a name needs sync
    const page = await streams(files);
    await ready(page);
    await chip(page, 5, 1).click({ button: "right" });
    expect(await chip(page, 5, 1).getAttribute("class")).toBe("track-chip selected chip-staged");
    const atEnd = () =>
      page.evaluate(() => {
        const area = document.getElementById("streams-scroll")!;
        return area.scrollTop === 0 ? "top" : area.scrollTop + area.clientHeight >= area.scrollHeight - 1 ? "bottom" : "between";
      });
    /** The rows in the page in their order: each says its place to a screen reader, and all but the focused one are near the view. */
    const rowIndexes = () =>
      page.evaluate(() => [...document.querySelectorAll<HTMLElement>(".streams-row")].map((row) => [Number(row.dataset.fileIdx), Number(row.getAttribute("aria-rowindex"))]));
    const expectRowsInOrder = async (near: number, kept: number): Promise<void> => {
      const rows = await rowIndexes();
      for (const [index, rowIndex] of rows) expect(rowIndex).toBe(index + 2);
      expect(rows.map(([index]) => index)).toEqual(rows.map(([index]) => index).sort((a, b) => a - b));
      expect(rows.map(([index]) => index)).toContain(near);
      expect(rows.filter(([index]) => Math.abs(index - near) > 60).map(([index]) => index)).toEqual(kept === near ? [] : [kept]);
    };
    const focused = () => page.evaluate(() => `${(document.activeElement as HTMLElement).dataset.fileIdx}:${(document.activeElement as HTMLElement).dataset.trackId}`);

    // by keyboard, from a chip of the third row: the row with the focus stays while the others go
    await chip(page, 2, 3).focus();
    await page.keyboard.press("End");
    await expect.poll(atEnd).toBe("bottom");
    await expect.poll(() => chip(page, last, 0).count()).toBe(1);
    expect(await chip(page, 5, 1).count()).toBe(0);
    await expectRowsInOrder(last, 2);
    expect(await focused()).toBe("2:3");
    await page.keyboard.press("Home");
    await expect.poll(atEnd).toBe("top");
    await expect.poll(() => chip(page, 5, 1).getAttribute("class")).toBe("track-chip selected chip-staged");
    await expectRowsInOrder(0, 0);
    expect(await focused()).toBe("2:3");
    await page.keyboard.press("ArrowDown");
    expect(await focused()).toBe("3:3");

    // by wheel, over the table
    await page.mouse.move(600, 300);
    for (const [delta, end] of [[20000, "bottom"], [-20000, "top"]] as const)
      await expect
        .poll(async () => {
          await page.mouse.wheel(0, delta);
          return atEnd();
        })
        .toBe(end);
    await expect.poll(() => chip(page, 5, 1).getAttribute("class")).toBe("track-chip selected chip-staged");
    await expectRowsInOrder(0, 0);
    expect(await focused()).toBe("3:3");
    await page.click("#btn-remux");
    await expect.poll(() => commandCalls(page, "set_selections").then((list) => list.length)).toBe(1);
    expect((await sentSelections(page))[5]!.track_edits.find((edit) => edit.track_id === 1)).toMatchObject({ name: "" });
  });

  test("rows of different heights sit edge to edge wherever the view goes, and the last one ends the table", async () => {
    // from one subtitle to thirty: one line of chips to several
    const library = Array.from({ length: 600 }, (_u, index) =>
      file(`/tv/S01E${index}.mkv`, `S01E${index}`, [
        track(0, "video", "und", { language_ietf: null, name: `S01E${index}` }),
        ...Array.from({ length: 1 + ((index * 7) % 30) }, (_v, id) => track(1 + id, "subtitles", "en", { name: "English" })),
      ]),
    );
    const page = await streams(library);
    await ready(page);
    const gaps = () =>
      page.evaluate(() => {
        const boxes = [...document.querySelectorAll(".streams-row")].map((row) => row.getBoundingClientRect());
        return boxes.slice(1).filter((box, at) => Math.abs(box.top - boxes[at]!.bottom) > 0.5).length;
      });
    for (const share of [0.5, 0.2, 1]) {
      await page.evaluate((at) => {
        const area = document.getElementById("streams-scroll")!;
        area.scrollTop = at * area.scrollHeight;
      }, share);
      await page.waitForTimeout(100); // the rows scrolled in are measured and placed
      expect(await gaps()).toBe(0);
    }
    expect(await inView(page, `.streams-row[data-file-idx="599"]`)).toBe(true);
    const ends = await page.evaluate(() => {
      const area = document.getElementById("streams-scroll")!;
      return area.scrollTop + area.clientHeight - area.scrollHeight;
    });
    expect(Math.abs(ends)).toBeLessThan(1);
  });
});

describe("stream selector: preview and toast", () => {
  const PREVIEW_FILE = file("/tv/S01E01.mkv", "S01E01", [
    track(0, "video", "und", { language_ietf: null, name: "S01E01" }),
    track(1, "audio", "en"),
    track(2, "audio", "ja"),
    track(3, "subtitles", "en", { name: "English" }),
  ]);

  test("Ctrl+right-click previews the track by its place among its type", async () => {
    const page = await streams([PREVIEW_FILE]);
    await ready(page);
    await chip(page, 0, 2).click({ button: "right", modifiers: ["Control"] });
    await chip(page, 0, 3).click({ button: "right", modifiers: ["Control"] });
    await expect.poll(() => commandCalls(page, "preview_track").then((list) => list.length)).toBe(2);
    expect((await commandCalls(page, "preview_track")).map((call) => call.args)).toEqual([
      { inputPath: "/tv/S01E01.mkv", trackType: "audio", vlcIndex: 1 },
      { inputPath: "/tv/S01E01.mkv", trackType: "subtitles", vlcIndex: 0 },
    ]);
    expect(await chip(page, 0, 2).getAttribute("class")).toBe("track-chip selected");
  });

  test.each<[string, FakeSetup["commands"]]>([
    ["VLC missing", { check_vlc: { value: false } }],
    ["the VLC check failing", { check_vlc: { error: "no" } }],
  ])("with %s, Ctrl+right-click does nothing", async (_name, commands) => {
    const page = await streams([PREVIEW_FILE], commands);
    await ready(page);
    await chip(page, 0, 1).click({ button: "right", modifiers: ["Control"] });
    await page.waitForTimeout(200);
    expect(await commandCalls(page, "preview_track")).toEqual([]);
    expect(await page.locator(".toast").count()).toBe(0);
  });

  test("a failed preview shows a toast for six seconds, restarted by the next one", async () => {
    const page = await streams([PREVIEW_FILE], { preview_track: { error: "VLC launch failed: gone" } }, { clock: true });
    await ready(page);
    const toast = page.locator(".toast");
    await chip(page, 0, 1).click({ button: "right", modifiers: ["Control"] });
    await expect.poll(() => toast.getAttribute("class")).toBe("toast toast--shown");
    expect(await toast.textContent()).toBe("Preview failed: VLC launch failed: gone");
    await page.clock.runFor(5000);
    await chip(page, 0, 2).click({ button: "right", modifiers: ["Control"] });
    await expect.poll(() => commandCalls(page, "preview_track").then((list) => list.length)).toBe(2);
    await page.clock.runFor(5000);
    expect(await toast.getAttribute("class")).toBe("toast toast--shown");
    await page.clock.runFor(1001);
    expect(await toast.getAttribute("class")).toBe("toast");
  });
});

describe("stream selector: tooltips", () => {
  const tooltipText = (page: Page): Promise<string[]> =>
    page.$$eval(".track-tooltip > *", (blocks) => blocks.map((block) => (block as HTMLElement).innerText.replace(/\s+/g, " ").trim()));

  test("filter chip, track chip with statistics and roles, and file cell", async () => {
    const files = [
      file("/tv/Show/Movie.mp4", "Movie", [
        track(0, "video", "und", { language_ietf: null, name: "Movie", bitrate_bps: 4_000_000 }),
        track(1, "audio", "en", { language_ietf: "en-GB", commentary: true, audio_description: true, bitrate_bps: 191_600, name: "Director" }),
      ], { file_size_mb: 1234.5, duration_ns: 60e9, segment_title: "Movie" }),
    ];
    const page = await streams(files);
    await ready(page);
    await page.hover(`.filter-chip[data-filter-ietf="en-GB"]`);
    await expect.poll(() => tooltipText(page)).toEqual(["English (UK)"]);
    await page.hover(`.filter-chip[data-filter-ietf="und"]`);
    await expect.poll(() => tooltipText(page)).toEqual(["und"]);

    await chip(page, 0, 1).hover();
    await expect.poll(() => tooltipText(page)).toEqual([
      "INFORMATION",
      "Codec AAC",
      "Language en / en-GB",
      "Description Director",
      "",
      "STATISTICS",
      "Size 1.37 MB",
      "Bitrate 192 KB/s",
      "AUDIO DESCRIPTION COMMENTARY",
      "",
      "REMUX WRITES",
      "commentary no → yes",
      "audio description no → yes",
      'name "Director" → removed',
    ]);

    // Dropping the commentary track: the output estimate is the video's bitrate over the duration.
    await chip(page, 0, 1).click();
    await page.hover(".cell-episode");
    await expect.poll(() => tooltipText(page)).toEqual([
      "ORIGINAL",
      "Filename /tv/Show/Movie.mp4",
      "Size 1234.50 MB",
      "",
      "OUTPUT",
      "Filename Movie.mkv",
      "Size 28.61 MB",
      "",
      "REMUX WRITES",
      'file name "Movie.mp4" → "Movie.mkv"',
      "drops audio en-GB",
    ]);
    await page.mouse.move(1, 600);
    await expect.poll(() => page.locator(".track-tooltip").isHidden()).toBe(true);
  });

  test("a flag the file stores that is no role is among the track's tags, and Remux leaves it", async () => {
    const page = await streams([
      file("/tv/S01E01.mkv", "S01E01", [
        track(0, "video", "und", { language_ietf: null, name: "S01E01" }),
        track(1, "audio", "en", { name: "English", visual_impaired: true }),
      ]),
    ]);
    await ready(page);
    await chip(page, 0, 1).hover();
    await expect.poll(() => tooltipText(page)).toContain("VISUALLY IMPAIRED");
    expect((await tooltipText(page)).join("\n")).not.toContain("visually impaired");
  });

  test("Norwegian by any of its codes: its flag and its name on every chip", async () => {
    const page = await streams([
      file("/tv/S01E01.mkv", "S01E01", [
        track(0, "video", "und", { language_ietf: null, name: "S01E01" }),
        track(1, "audio", "nb", { language_ietf: "no" }), // as mkvmerge tags "nor"
        track(2, "subtitles", "nn", { name: "Norwegian", original: true }),
        track(3, "subtitles", "nb", { name: "Norwegian", original: true }),
      ]),
    ]);
    await ready(page);
    expect(await page.$$eval(".track-chip .flag-wrap > span", (flags) => flags.map((flag) => flag.className))).toEqual([
      "flag-unknown",
      "fi fi-no",
      "fi fi-no",
      "fi fi-no",
    ]);
    // a subtitle named for its language is in sync, whichever code names it
    expect(await classesOf(page, `.track-chip[data-track-type="subtitles"]`)).toEqual(["track-chip selected", "track-chip selected"]);
    for (const key of ["no", "nn", "nb"]) {
      const chip = page.locator(`.filter-chip[data-filter-ietf="${key}"]`);
      expect(await chip.locator("span").first().getAttribute("class")).toBe("fi fi-no");
      await chip.hover();
      await expect.poll(() => tooltipText(page)).toEqual(["Norwegian"]);
    }
  });
});
