// What the Stream Selector shows of what Remux will do before it does it, and
// the ways out and around the table that must not lose or hide work.

import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import type { ProbedFile } from "../../../ui/shared/types";
import { asRows, file, track } from "../streams-fixtures";
import { commandCalls, emitted, openPage, useBrowser, type FakeSetup } from "./harness";

useBrowser();

function streams(files: ProbedFile[], extra: FakeSetup["commands"] = {}): Promise<Page> {
  return openPage(
    "streams.html",
    {
      label: "streams",
      commands: {
        check_vlc: { value: true },
        get_probe_rows: { value: asRows(files) },
        get_probe_failures: { value: [] },
        set_selections: { value: null },
        preview_track: { value: null },
        get_preferences: { value: { mark_original: false } },
        ...extra,
      },
    },
    { viewport: { width: 1242, height: 620 } },
  );
}

async function ready(page: Page): Promise<void> {
  await expect.poll(() => emitted(page).then((list) => list.map((e) => e.event))).toContain("streams:ready");
}

const chip = (page: Page, fileIndex: number, trackId: number) =>
  page.locator(`.track-chip[data-file-idx="${fileIndex}"][data-track-id="${trackId}"]`);
const filterChip = (page: Page, type: string, key: string) =>
  page.locator(`.filter-chip[data-filter-type="${type}"][data-filter-ietf="${key}"]`);
const episode = (page: Page, fileIndex: number) => page.locator(`.cell-episode[data-file-idx="${fileIndex}"]`);

/** Each block of the open tooltip as one line of text. */
const tooltipText = (page: Page): Promise<string[]> =>
  page.$$eval(".track-tooltip > *", (blocks) => blocks.map((block) => (block as HTMLElement).innerText.replace(/\s+/g, " ").trim()));

/** The track ids of one row's chips of a type, in the order shown. */
const shownOrder = (page: Page, fileIndex: number, type: string): Promise<string[]> =>
  page.$$eval(`.track-chip[data-file-idx="${fileIndex}"][data-track-type="${type}"]`, (chips) =>
    chips.map((c) => `${(c as HTMLElement).dataset.trackId}@${(c as HTMLElement).dataset.vlcIndex}`),
  );

async function moveFilterChip(page: Page, type: string, key: string, step: "-1" | "1"): Promise<void> {
  await filterChip(page, type, key).focus();
  await page.keyboard.press("F4");
  await page.locator(`.flag-picker-move[data-step="${step}"]`).click();
}

/** Two episodes of one show and a film, as a careful new user found them. */
const LIBRARY = [
  file("/tv/Bright Harbor/Bright.Harbor.S01E01.mkv", "S01E01", [
    track(0, "video", "und", { language_ietf: null, name: "Bright.Harbor.S01E01" }),
    track(1, "audio", "en"),
    track(2, "audio", "ja", { original: true }),
    track(3, "subtitles", "en", { hearing_impaired: true, name: "English (SDH)" }),
  ]),
  file("/tv/Bright Harbor/Bright.Harbor.S01E02.mkv", "S01E02", [
    track(0, "video", "und", { language_ietf: null, name: "S01E02" }),
    track(1, "audio", "en"),
    track(2, "audio", "ja", { original: true }),
  ]),
];

describe("what Remux will write, shown before", () => {
  test("a language moved in the filter bar reorders every row's chips; a preview still finds the track by its place", async () => {
    const page = await streams(LIBRARY);
    await ready(page);
    expect(await shownOrder(page, 0, "audio")).toEqual(["1@0", "2@1"]);
    await moveFilterChip(page, "audio", "ja", "-1");
    expect(await shownOrder(page, 0, "audio")).toEqual(["2@1", "1@0"]);
    expect(await shownOrder(page, 1, "audio")).toEqual(["2@1", "1@0"]);
    // Japanese is the file's second audio track: VLC is asked for that one
    await chip(page, 0, 2).click({ button: "right", modifiers: ["Control"] });
    await expect.poll(() => commandCalls(page, "preview_track").then((list) => list.map((call) => call.args))).toEqual([
      { inputPath: "/tv/Bright Harbor/Bright.Harbor.S01E01.mkv", trackType: "audio", vlcIndex: 1 },
    ]);

    await episode(page, 1).hover();
    await expect.poll(() => tooltipText(page)).toEqual([
      "ORIGINAL",
      "Filename /tv/Bright Harbor/Bright.Harbor.S01E02.mkv",
      "Size 700.00 MB",
      "",
      "OUTPUT",
      "Filename S01E02.mkv",
      "Size 700.00 MB",
      "",
      "REMUX WRITES",
      'file name "Bright.Harbor.S01E02.mkv" → "S01E02.mkv"',
      "audio order en, ja → ja, en",
      'title none → "S01E02"',
    ]);
    const [first] = (await (async () => {
      await page.click("#btn-remux");
      await expect.poll(() => commandCalls(page, "set_selections").then((list) => list.length)).toBe(1);
      return (await commandCalls(page, "set_selections"))[0]!.args!.selections as { track_order?: number[] }[];
    })());
    expect(first!.track_order).toEqual([0, 2, 1, 3]);
  });

  test("the names sync will write: in the track's tooltip and in the file's list", async () => {
    const page = await streams(LIBRARY);
    await ready(page);
    await chip(page, 0, 3).hover();
    await expect.poll(() => tooltipText(page)).toEqual([
      "INFORMATION",
      "Codec SubRip/SRT",
      "Language en",
      "Description English (SDH)",
      "HEARING IMPAIRED",
      "",
      "REMUX WRITES",
      "hearing impaired no → yes",
      'name "English (SDH)" → "English [Hearing Impaired]"',
    ]);
    await episode(page, 0).hover();
    await expect.poll(() => tooltipText(page).then((lines) => lines.slice(lines.indexOf("REMUX WRITES")))).toEqual([
      "REMUX WRITES",
      'file name "Bright.Harbor.S01E01.mkv" → "S01E01.mkv"',
      'video und: name "Bright.Harbor.S01E01" → "S01E01"',
      'subtitles en: hearing impaired no → yes, name "English (SDH)" → "English [Hearing Impaired]"',
    ]);

    // a tidy file says so
    const tidy = await streams([file("/tv/S01E03.mkv", "S01E03", [track(0, "video", "und", { language_ietf: null, name: "S01E03" })], { segment_title: "S01E03" })]);
    await ready(tidy);
    await episode(tidy, 0).hover();
    await expect.poll(() => tooltipText(tidy).then((lines) => lines.slice(-2))).toEqual(["REMUX WRITES", "nothing: the file stays as it is"]);
  });
});

test("a file named in capitals is written in small letters, and the list says so", async () => {
  const page = await streams([
    file("/films/Heat.MKV", "Heat", [track(0, "video", "und", { language_ietf: null, name: "Stereo" })], { segment_title: "Heat" }),
  ]);
  await ready(page);
  await episode(page, 0).hover();
  await expect.poll(() => tooltipText(page).then((lines) => lines.slice(lines.indexOf("OUTPUT")))).toEqual([
    "OUTPUT",
    "Filename Heat.mkv",
    "Size 700.00 MB",
    "",
    "REMUX WRITES",
    'file name "Heat.MKV" → "Heat.mkv"',
    'video und: name "Stereo" → "Heat"',
  ]);
});

describe("clashing names", () => {
  const rowClass = (page: Page, fileIndex: number) =>
    page.locator(`.streams-row[data-file-idx="${fileIndex}"]`).getAttribute("class");

  test("two episodes with one number: both rows marked, the tooltip names the other, Remux says it will skip one", async () => {
    const page = await streams([
      ...LIBRARY,
      file("/tv/Bright Harbor/Bright.Harbor.S01E02.REPACK.mkv", "S01E02", [track(0, "video", "und", { language_ietf: null, name: "S01E02" })]),
      // another folder: no clash
      file("/tv/Other/S01E02.mkv", "S01E02", [track(0, "video", "und", { language_ietf: null, name: "S01E02" })]),
    ]);
    await ready(page);
    await expect.poll(() => rowClass(page, 1)).toBe("streams-row row-clash");
    expect(await rowClass(page, 2)).toBe("streams-row row-clash");
    expect(await rowClass(page, 0)).toBe("streams-row");
    expect(await rowClass(page, 3)).toBe("streams-row");
    expect(await page.textContent("#remux-note")).toBe("Remux skips 1 file: same name as another");
    await episode(page, 2).hover();
    await expect.poll(() => tooltipText(page)).toContain(
      "S01E02.mkv is also the name of Bright.Harbor.S01E02.mkv: one of them will be skipped",
    );

    // dropping every track of one leaves nothing to process there: the clash is gone
    await page.locator('.streams-row[data-file-idx="2"] .cell-toggle').click();
    await expect.poll(() => rowClass(page, 2)).toBe("streams-row");
    expect(await rowClass(page, 1)).toBe("streams-row");
    expect(await page.textContent("#remux-note")).toBe("");
    // kept again, it clashes again: the click asks about its own file alone
    await page.locator('.streams-row[data-file-idx="2"] .cell-toggle').click();
    await expect.poll(() => rowClass(page, 2)).toBe("streams-row row-clash");
    expect(await rowClass(page, 1)).toBe("streams-row row-clash");
    expect(await page.textContent("#remux-note")).toBe("Remux skips 1 file: same name as another");
  });

  test("an inline rename to a name another file will get marks both", async () => {
    const films = [
      file("/films/Alien.mkv", "Alien", [track(0, "video", "und", { language_ietf: null, name: "Alien" })], { segment_title: "Alien" }),
      file("/films/S01E01.mkv", "S01E01", [track(0, "video", "und", { language_ietf: null, name: "S01E01" })], { segment_title: "S01E01" }),
    ];
    const page = await streams(films, { rename_file: { value: { path: "/films/Pilot.S01E01.mkv", episode_name: "S01E01" } } });
    await ready(page);
    expect(await page.textContent("#remux-note")).toBe("");
    await episode(page, 0).click();
    await page.fill(".meta-input", "Pilot.S01E01");
    await page.keyboard.press("Enter");
    await expect.poll(() => rowClass(page, 0)).toBe("streams-row row-clash");
    expect(await rowClass(page, 1)).toBe("streams-row row-clash");
    expect(await page.textContent("#remux-note")).toBe("Remux skips 1 file: same name as another");
  });
});

describe("Back", () => {
  test("with nothing changed it goes back at once", async () => {
    const page = await streams(LIBRARY);
    await ready(page);
    await page.click("#btn-back");
    await expect.poll(() => emitted(page).then((list) => list.at(-1)?.event)).toBe("streams:back");
  });

  test("with changes it asks first: Keep editing (or Escape) stays, Discard goes", async () => {
    const page = await streams(LIBRARY);
    await ready(page);
    await chip(page, 0, 1).click();
    await filterChip(page, "subtitles", "en").click({ button: "middle" });
    await page.locator(".flag-picker-item[data-ietf='fr']").click();
    await page.click("#btn-back");
    await expect.poll(() => page.textContent(".confirm-question")).toBe("Discard the changes to 1 file?");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("confirm-stay");
    await page.keyboard.press("Escape");
    expect(await page.locator(".confirm").count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("btn-back");
    await page.click("#btn-back");
    await page.click("#confirm-stay");
    expect((await emitted(page)).map((e) => e.event)).toEqual(["streams:ready"]);
    // the change made in the other file counts too
    await chip(page, 1, 2).click();
    await page.click("#btn-back");
    await expect.poll(() => page.textContent(".confirm-question")).toBe("Discard the changes to 2 files?");
    await page.click("#confirm-proceed");
    await expect.poll(() => emitted(page).then((list) => list.at(-1)?.event)).toBe("streams:back");
  });
});

describe("keyboard", () => {
  const focused = (page: Page) =>
    page.evaluate(() => {
      const element = document.activeElement as HTMLElement;
      return element.classList.contains("filter-chip") ? `filter:${element.dataset.filterIetf}` : `${element.dataset.fileIdx}:${element.dataset.trackId}`;
    });

  test("Down from a header chip goes to the first row's chip of its column, in view; Up comes back", async () => {
    const page = await streams(Array.from({ length: 40 }, () => LIBRARY).flat().map((f, at) => ({ ...f, path: `/tv/${at}.mkv` })));
    await ready(page);
    await filterChip(page, "audio", "ja").focus();
    await page.keyboard.press("ArrowDown");
    expect(await focused(page)).toBe("0:2");
    expect(await page.evaluate(() => document.getElementById("streams-scroll")!.scrollTop)).toBe(0);
    const row = await page.locator('.streams-row[data-file-idx="0"]').boundingBox();
    const head = await page.locator(".streams-head").boundingBox();
    expect(row!.y).toBeGreaterThanOrEqual(head!.y + head!.height - 1);
    await page.keyboard.press("ArrowUp");
    expect(await focused(page)).toBe("filter:ja");
    await page.keyboard.press("ArrowUp");
    expect(await focused(page)).toBe("filter:ja");
    expect(await page.evaluate(() => document.getElementById("streams-scroll")!.scrollTop)).toBe(0);
  });

  test("Move left is disabled on a bar's first chip, Move right on its last", async () => {
    const page = await streams(LIBRARY);
    await ready(page);
    const moves = () => page.$$eval(".flag-picker-move", (buttons) => buttons.map((b) => `${b.textContent}:${(b as HTMLButtonElement).disabled}`));
    await filterChip(page, "audio", "en").focus();
    await page.keyboard.press("F4");
    expect(await moves()).toEqual(["Move left:true", "Move right:false"]);
    await page.keyboard.press("Escape");
    await filterChip(page, "audio", "ja").focus();
    await page.keyboard.press("F4");
    expect(await moves()).toEqual(["Move left:false", "Move right:true"]);
    await page.keyboard.press("Escape");
    await filterChip(page, "subtitles", "en").focus();
    await page.keyboard.press("F4");
    expect(await moves()).toEqual(["Move left:true", "Move right:true"]);
  });
});

describe("episode names as users keep them", () => {
  const TWO_SHOWS = [
    file("/tv/Bright.Harbor.S01E01.1080p.mkv", "S01E01", [track(0, "video", "und", { language_ietf: null, name: "S01E01" })]),
    file("/tv/Other Show - S01E01.mkv", "S01E01", [track(0, "video", "und", { language_ietf: null, name: "S01E01" })]),
  ];
  const names = (page: Page) => page.locator(".cell-episode").allTextContents();

  test("the show's name kept: the rows tell the shows apart, nothing clashes, the choice is kept and sent", async () => {
    const page = await streams(TWO_SHOWS, { set_preferences: { value: null } });
    await ready(page);
    // as S01E01 both would take one name
    expect(await names(page)).toEqual(["S01E01", "S01E01"]);
    expect(await page.textContent("#remux-note")).toBe("Remux skips 1 file: same name as another");
    await page.selectOption("#opt-names", "show");
    expect(await names(page)).toEqual(["Bright Harbor S01E01", "Other Show S01E01"]);
    expect(await page.textContent("#remux-note")).toBe("");
    expect((await commandCalls(page, "set_preferences")).map((call) => call.args)).toEqual([
      { preferences: { mark_original: false, rename_episodes: true, keep_show_name: true, originals: "trash", hard_links: "skip", sidecars: "keep", keep_runs_days: 30 } },
    ]);
    await episode(page, 1).hover();
    await expect.poll(() => tooltipText(page)).toContain('file name "Other Show - S01E01.mkv" → "Other Show S01E01.mkv"');
    await page.click("#btn-remux");
    await expect.poll(() => commandCalls(page, "set_selections").then((list) => list.length)).toBe(1);
    const [call] = await commandCalls(page, "set_selections");
    expect((call!.args!.selections as { episode_stem: string | null }[]).map((s) => s.episode_stem)).toEqual([
      "Bright Harbor S01E01",
      "Other Show S01E01",
    ]);
  });

  test("kept as they are: no rename, the rows show the names the files keep; the setting comes back as kept", async () => {
    const page = await streams(TWO_SHOWS, {
      set_preferences: { value: null },
      get_preferences: { value: { mark_original: false, rename_episodes: false, keep_show_name: false } },
    });
    await ready(page);
    expect(await page.inputValue("#opt-names")).toBe("keep");
    expect(await names(page)).toEqual(["Bright.Harbor.S01E01.1080p", "Other Show - S01E01"]);
    // nothing else to change: nothing to remux
    expect(await page.isDisabled("#btn-remux")).toBe(true);
    await page.selectOption("#opt-names", "episode");
    expect(await names(page)).toEqual(["S01E01", "S01E01"]);
    expect(await page.isDisabled("#btn-remux")).toBe(false);
  });
});

describe("files with other hard links", () => {
  const LINKED = [
    file("/tv/S01E01.mkv", "S01E01", [track(0, "video", "und", { language_ietf: null, name: "S01E01" })], { hard_links: 2 }),
    file("/tv/S01E02.mkv", "S01E02", [track(0, "video", "und", { language_ietf: null, name: "S01E02" })]),
  ];

  test("the row is marked, its tooltip says what Remux does, and the settings are kept and sent", async () => {
    const page = await streams(LINKED, {
      set_preferences: { value: null },
      get_preferences: { value: { mark_original: false, rename_episodes: true, keep_show_name: false, originals: "delete", hard_links: "edit", sidecars: "keep", keep_runs_days: 30 } },
    });
    await ready(page);
    expect(await page.inputValue("#opt-hardlinks")).toBe("edit");
    expect(await page.inputValue("#opt-originals")).toBe("delete");
    const marks = await page.locator(".cell-episode").evaluateAll((cells) => cells.map((cell) => cell.getAttribute("data-links")));
    expect(marks).toEqual(["2", null]);
    await episode(page, 0).hover();
    await expect.poll(() => tooltipText(page)).toContain(
      "has 2 hard links: Remux edits the shared file for every name; a change that needs a remux is refused",
    );
    await page.selectOption("#opt-hardlinks", "skip");
    expect((await commandCalls(page, "set_preferences")).map((call) => call.args)).toEqual([
      { preferences: { mark_original: false, rename_episodes: true, keep_show_name: false, originals: "delete", hard_links: "skip", sidecars: "keep", keep_runs_days: 30 } },
    ]);
    await page.mouse.move(0, 0);
    await episode(page, 1).hover();
    await episode(page, 0).hover();
    await expect.poll(() => tooltipText(page)).toContain(
      "has 2 hard links: Remux leaves it alone, since editing it would change the other copies too",
    );
    await page.selectOption("#opt-originals", "trash");
    expect((await commandCalls(page, "set_preferences")).at(-1)!.args).toEqual({
      preferences: { mark_original: false, rename_episodes: true, keep_show_name: false, originals: "trash", hard_links: "skip", sidecars: "keep", keep_runs_days: 30 },
    });
  });
});

describe("the records of runs", () => {
  test("the kept number of days is shown, even off the list, and a new one is kept and sent", async () => {
    const kept = { mark_original: false, rename_episodes: true, keep_show_name: false, originals: "trash", hard_links: "skip", sidecars: "keep" };
    const page = await streams([file("/tv/S01E01.mkv", "S01E01", [track(0, "video", "und", { language_ietf: null })])], {
      set_preferences: { value: null },
      get_preferences: { value: { ...kept, keep_runs_days: 45 } },
    });
    await ready(page);
    expect(await page.inputValue("#opt-keep-runs")).toBe("45");
    expect(await page.$$eval("#opt-keep-runs option", (options) => options.map((o) => o.textContent))).toEqual([
      "7 days",
      "30 days",
      "45 days",
      "90 days",
      "365 days",
    ]);
    await page.selectOption("#opt-keep-runs", "90");
    expect((await commandCalls(page, "set_preferences")).map((call) => call.args)).toEqual([
      { preferences: { ...kept, keep_runs_days: 90 } },
    ]);
  });
});
