import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import type { FileSelection, ProbedFile } from "../../../ui/shared/types";
import { asRows, file, track } from "../streams-fixtures";
import { commandCalls, emitted, openPage, settle, useBrowser, type FakeSetup } from "./harness";

useBrowser();

function streams(files: ProbedFile[], extra: FakeSetup["commands"] = {}, colorScheme: "light" | "dark" = "light"): Promise<Page> {
  return openPage(
    "streams.html",
    {
      label: "streams",
      commands: {
        check_vlc: { value: false },
        get_probe_rows: { value: asRows(files) },
        get_probe_failures: { value: [] },
        set_selections: { value: null },
        get_preferences: { value: { mark_original: false } },
        set_preferences: { value: null },
        ...extra,
      },
    },
    { viewport: { width: 1242, height: 620 }, colorScheme },
  );
}

async function ready(page: Page): Promise<void> {
  await expect.poll(() => emitted(page).then((list) => list.map((e) => e.event))).toContain("streams:ready");
}

const chip = (page: Page, fileIndex: number, trackId: number) =>
  page.locator(`.track-chip[data-file-idx="${fileIndex}"][data-track-id="${trackId}"]`);
const filterChip = (page: Page, type: string, key: string) =>
  page.locator(`.filter-chip[data-filter-type="${type}"][data-filter-ietf="${key}"]`);
const pickerItem = (page: Page, ietf: string) => page.locator(`.flag-picker-item[data-ietf="${ietf}"]`);

async function remuxSelections(page: Page): Promise<FileSelection[]> {
  await page.click("#btn-remux");
  await expect.poll(() => commandCalls(page, "set_selections").then((list) => list.length)).toBe(1);
  return (await commandCalls(page, "set_selections"))[0]!.args!.selections as FileSelection[];
}

/** What a chip shows: flag class, overlay or not, code, and its look. */
const chipLook = (page: Page, fileIndex: number, trackId: number) =>
  chip(page, fileIndex, trackId).evaluate((element) => ({
    flag: element.querySelector(".flag-wrap > span")!.className,
    overlay: element.querySelector(".chip-overlay") !== null,
    code: element.querySelector(".track-lang")!.textContent,
    classes: element.className,
    language: (element as HTMLElement).dataset.language,
  }));

const LIBRARY = [
  file("/tv/S01E01.mkv", "S01E01", [
    track(0, "video", "und", { language_ietf: null, name: "S01E01" }),
    track(1, "audio", "en", { language_ietf: "en-US", language_ietf_stored: "en-US", original: true }),
    track(2, "audio", "fr"),
    track(3, "subtitles", "en", { forced: true, forced_stored: true, name: "English [Forced]", original: true }),
    track(4, "subtitles", "und", { language_ietf: null, language_ietf_stored: null }),
  ]),
  file("/tv/S01E02.mkv", "S01E02", [
    track(0, "video", "und", { language_ietf: null, name: "S01E02" }),
    track(1, "audio", "en", { original: true }),
    track(2, "audio", "de"),
  ]),
];

const library = (): ProbedFile[] => structuredClone(LIBRARY);

describe("flag picker on a track", () => {
  test("a forced English subtitle: English and Forced are current; Normal clears the role and stages the chip", async () => {
    const page = await streams(library());
    await ready(page);
    await chip(page, 0, 3).click({ button: "middle" });
    expect(await page.isVisible(".flag-picker")).toBe(true);
    expect(await chip(page, 0, 3).getAttribute("class")).toContain("editing");
    expect(await page.$$eval(".flag-picker-item.current", (items) => items.map((i) => (i as HTMLElement).dataset.ietf))).toEqual(["en"]);
    expect(await page.locator(".flag-picker-item").count()).toBe(37);
    expect(await page.$$eval(".flag-picker-role", (list) => list.map((b) => `${b.textContent}${b.classList.contains("current") ? "*" : ""}`))).toEqual([
      "Normal",
      "Forced*",
      "Hearing impaired",
      "Text descriptions",
    ]);
    await page.click('.flag-picker-role[data-role="normal"]');
    expect(await page.isVisible(".flag-picker")).toBe(false);
    expect(await chipLook(page, 0, 3)).toEqual({ flag: "fi fi-us", overlay: false, code: "EN", classes: "track-chip selected chip-staged", language: "en" });
    const [first] = await remuxSelections(page);
    expect(first!.track_edits.find((edit) => edit.track_id === 3)).toMatchObject({ forced: false, hearing_impaired: false, name: "English" });
  });

  test("text descriptions are a subtitle role: shown on the chip, chosen in the picker, written by Remux", async () => {
    const page = await streams([
      file("/tv/S01E03.mkv", "S01E03", [
        track(0, "video", "und", { language_ietf: null, name: "S01E03" }),
        track(1, "audio", "en"),
        track(2, "subtitles", "en", { name: "English", audio_description: true, audio_description_stored: true }),
        track(3, "subtitles", "en", { name: "English" }),
      ]),
    ]);
    await ready(page);
    expect((await chipLook(page, 0, 2)).overlay).toBe(true);
    expect((await chipLook(page, 0, 3)).overlay).toBe(false);
    await chip(page, 0, 2).click({ button: "middle" });
    expect(await page.$$eval(".flag-picker-role.current", (list) => list.map((b) => b.textContent))).toEqual(["Text descriptions"]);
    await page.mouse.click(1, 600);
    await chip(page, 0, 3).click({ button: "middle" });
    await page.click('.flag-picker-role[data-role="text_descriptions"]');
    expect(await chipLook(page, 0, 3)).toMatchObject({ overlay: true, classes: "track-chip selected chip-staged" });
    await chip(page, 0, 3).hover();
    const tooltip = (): Promise<string[]> =>
      page.$$eval(".track-tooltip > *", (blocks) => blocks.map((block) => (block as HTMLElement).innerText.replace(/\s+/g, " ").trim()));
    await expect.poll(tooltip).toContain("TEXT DESCRIPTIONS");
    expect(await tooltip()).toContain("text descriptions no → yes");
    const [first] = await remuxSelections(page);
    expect(first!.track_edits.map((edit) => edit.track_id)).toEqual([3]);
    expect(first!.track_edits[0]).toMatchObject({ text_descriptions: true, forced: false, hearing_impaired: false, name: "English" });
  });

  test("audio and video chips have no role line; a track without a tag has no current item", async () => {
    const page = await streams(library());
    await ready(page);
    for (const [fileIndex, trackId, current] of [[0, 1, ["en-US"]], [0, 0, []], [0, 4, []]] as const) {
      await chip(page, fileIndex, trackId).click({ button: "middle" });
      expect(await page.$$eval(".flag-picker-item.current", (items) => items.map((i) => (i as HTMLElement).dataset.ietf))).toEqual(current);
      expect(await page.locator(".flag-picker-roles").count()).toBe(trackId === 4 ? 1 : 0);
    }
  });

  test.each([
    ["fr", { flag: "fi fi-fr", code: "FR", language: "fr" }],
    ["es-MX", { flag: "fi fi-mx", code: "ES", language: "es / es-MX" }],
  ])("choosing %s for an en-US track", async (ietf, look) => {
    const page = await streams(library());
    await ready(page);
    await chip(page, 0, 1).click({ button: "middle" });
    await pickerItem(page, ietf).click();
    expect(await chipLook(page, 0, 1)).toEqual({ ...look, overlay: false, classes: "track-chip selected chip-staged" });
    const [first] = await remuxSelections(page);
    expect(first!.track_edits.find((edit) => edit.track_id === 1)).toMatchObject({ language_ietf: ietf, name: "" });
  });

  test("a right press inside closes without a choice; a click between items keeps it; Shift+click opens it too", async () => {
    const page = await streams(library());
    await ready(page);
    await chip(page, 0, 1).click({ modifiers: ["Shift"] });
    expect(await page.isVisible(".flag-picker")).toBe(true);
    expect(await chip(page, 0, 1).getAttribute("class")).toBe("track-chip selected editing"); // not flipped
    const grid = await page.locator(".flag-picker-grid").boundingBox();
    const first = await pickerItem(page, "en").boundingBox();
    await page.mouse.click(first!.x + first!.width + 1.5, grid!.y + 5); // the 3 px gap after the first item
    expect(await page.isVisible(".flag-picker")).toBe(true);
    await pickerItem(page, "de").click({ button: "right" });
    expect(await page.isVisible(".flag-picker")).toBe(false);
    expect(await chipLook(page, 0, 1)).toMatchObject({ code: "EN", classes: "track-chip selected" });

    // A middle press on another chip moves the picker there.
    await chip(page, 0, 1).click({ button: "middle" });
    await chip(page, 0, 3).click({ button: "middle" });
    expect(await page.locator(".track-chip.editing").count()).toBe(1);
    expect(await chip(page, 0, 3).getAttribute("class")).toContain("editing");
  });
});

describe("flag picker on a filter chip", () => {
  test("French from the English chip when a French chip is off: merged, every English audio moved and dropped", async () => {
    const page = await streams(library());
    await ready(page);
    await filterChip(page, "audio", "fr").click(); // off
    await filterChip(page, "audio", "en").click({ button: "middle" });
    expect(await page.locator(".flag-picker-roles").count()).toBe(0);
    await pickerItem(page, "fr").click();
    expect(await page.$$eval('.filter-chip[data-filter-type="audio"]', (list) => list.map((c) => `${(c as HTMLElement).dataset.filterIetf}:${c.className}`))).toEqual([
      "en-US:filter-chip on",
      "fr:filter-chip off",
      "de:filter-chip on",
    ]);
    expect(await chipLook(page, 1, 1)).toEqual({ flag: "fi fi-fr", overlay: false, code: "FR", classes: "track-chip deselected chip-staged", language: "fr" });
    expect(await chipLook(page, 0, 1)).toMatchObject({ code: "EN", classes: "track-chip selected" }); // en-US is another key
  });

  test("French from the English chip with no French chip: relabelled, still on, selections kept", async () => {
    const files = library();
    files[0]!.tracks.splice(2, 1); // no French audio anywhere
    const page = await streams(files);
    await ready(page);
    await filterChip(page, "audio", "en").click({ button: "middle" });
    await pickerItem(page, "fr").click();
    expect(await filterChip(page, "audio", "fr").getAttribute("class")).toBe("filter-chip on");
    expect(await filterChip(page, "audio", "fr").locator(".filter-chip-lang").textContent()).toBe("FR");
    expect(await filterChip(page, "audio", "en").count()).toBe(0);
    expect(await chipLook(page, 1, 1)).toMatchObject({ code: "FR", classes: "track-chip selected chip-staged" });
  });

  test("English from the English chip changes nothing; English (US) moves the tracks to en-US", async () => {
    const page = await streams(library());
    await ready(page);
    await filterChip(page, "audio", "en").click({ button: "middle" });
    await pickerItem(page, "en").click();
    expect(await page.locator(".chip-staged").count()).toBe(0);
    await filterChip(page, "audio", "en").click({ button: "middle" });
    await pickerItem(page, "en-US").click();
    expect(await filterChip(page, "audio", "en").count()).toBe(0);
    expect(await chipLook(page, 1, 1)).toMatchObject({ flag: "fi fi-us", code: "EN", classes: "track-chip selected chip-staged", language: "en / en-US" });
  });
});

describe("title and date cells", () => {
  const meta = (page: Page, fileIndex: number, field: string) => page.locator(`.cell-meta[data-file-idx="${fileIndex}"][data-meta-field="${field}"]`);
  const look = (page: Page, fileIndex: number, field: string) =>
    meta(page, fileIndex, field).evaluate((cell) => `${cell.textContent}|${cell.className.replace("td cell-meta ", "")}`);
  const movie = (extra: Partial<ProbedFile>) =>
    file("/films/Alien.mkv", "Alien", [track(0, "video", "und", { language_ietf: null, name: "Alien" })], extra);

  test("adopting the single value, conflicts, an empty title, dates and the four-digit rule", async () => {
    const page = await streams([
      movie({ title_tag: "Alien", segment_title: "Alien", tags_fragmented: true, date_released: "1979", date_recorded: "1979" }),
      movie({ segment_title: "Alien", date_released: "1979" }),
      movie({ title_tag: "Alien", segment_title: "Aliens" }),
      movie({}),
      movie({ title_tag: "Alien", segment_title: "Aliens", metadata_editable: false }),
    ]);
    await ready(page);
    expect(await look(page, 0, "title")).toBe("Alien|cell-meta-title cell-meta-mismatch");
    expect(await look(page, 0, "date")).toBe("1979|cell-meta-date");
    expect(await look(page, 1, "date")).toBe("1979|cell-meta-date cell-meta-mismatch");
    expect(await look(page, 4, "title")).toBe("-|cell-meta-title cell-meta-readonly");

    // Right-click adopts the one value; on a conflict it does nothing.
    await meta(page, 0, "title").click({ button: "right" });
    await meta(page, 1, "title").click({ button: "right" });
    await meta(page, 1, "date").click({ button: "right" });
    await meta(page, 2, "title").click({ button: "right" });
    expect(await look(page, 0, "title")).toBe("Alien|cell-meta-title cell-meta-staged");
    expect(await look(page, 1, "title")).toBe("Alien|cell-meta-title cell-meta-staged");
    expect(await look(page, 1, "date")).toBe("1979|cell-meta-date cell-meta-staged");
    expect(await look(page, 2, "title")).toBe("-|cell-meta-title cell-meta-mismatch");

    // A conflict opens an empty editor; no title at all: an empty commit stages the empty title.
    await meta(page, 2, "title").click();
    expect(await page.inputValue(".meta-input")).toBe("");
    await page.keyboard.press("Escape");
    await meta(page, 3, "title").click();
    await page.keyboard.press("Enter");
    expect(await look(page, 3, "title")).toBe("-|cell-meta-title cell-meta-staged");

    // Dates: a year from 1870 to next year or a whole date that exists, spaces trimmed; anything
    // else keeps editing with a red underline and says why.
    await meta(page, 3, "date").click();
    await page.keyboard.type("19");
    await page.keyboard.press("Enter");
    expect(await page.getAttribute(".meta-input", "class")).toBe("meta-input meta-input--error");
    await expect.poll(() => page.textContent(".toast")).toMatch(/^Date: a year from 1870 to [0-9]{4}, or a whole date such as 1986-05-17$/);
    await page.keyboard.press("Escape");
    expect(await look(page, 3, "date")).toBe("-|cell-meta-date cell-meta-mismatch");
    const later = String(new Date().getFullYear() + 2);
    for (const refused of ["99", "2024-13-45", "99999", "abcd", "1869", later, "2023-02-29", "1986-5-17", "2024-02-3"]) {
      await meta(page, 3, "date").click();
      await page.keyboard.type(refused);
      await page.keyboard.press("Enter");
      expect(await page.getAttribute(".meta-input", "class"), refused).toBe("meta-input meta-input--error");
      expect(await page.getAttribute(".meta-input", "aria-invalid"), refused).toBe("true");
      await page.keyboard.press("Escape");
    }
    expect(await look(page, 3, "date")).toBe("-|cell-meta-date cell-meta-mismatch");
    await meta(page, 2, "date").click();
    await page.keyboard.type("2024-02-29");
    await page.keyboard.press("Enter");
    expect(await look(page, 2, "date")).toBe("2024-02-29|cell-meta-date cell-meta-staged");
    await meta(page, 3, "date").click();
    await page.keyboard.type(" 1986 7");
    await page.keyboard.press("Enter"); // "1986 7" once trimmed
    expect(await page.getAttribute(".meta-input", "class")).toBe("meta-input meta-input--error");
    await page.keyboard.press("Backspace"); // the text was selected again
    await page.keyboard.type("1986 ");
    await page.keyboard.press("Enter");
    expect(await look(page, 3, "date")).toBe("1986|cell-meta-date cell-meta-staged");

    // A read-only cell takes no editor.
    await meta(page, 4, "title").click();
    expect(await page.locator(".meta-input").count()).toBe(0);

    const selections = await remuxSelections(page);
    expect(selections.map((s) => [s.title, s.title_staged, s.date])).toEqual([
      ["Alien", true, null],
      ["Alien", true, "1979"],
      ["Aliens", false, "2024-02-29"],
      ["", true, "1986"],
      ["Aliens", false, null],
    ]);
  });

  test("a staged title turns the video chip to needs-sync, and its edit carries the new title", async () => {
    const page = await streams([movie({ segment_title: "Alien", title_tag: "Alien" })]);
    await ready(page);
    expect(await chip(page, 0, 0).getAttribute("class")).toBe("track-chip selected");
    await meta(page, 0, "title").click();
    await page.fill(".meta-input", "Alien (1979)");
    await page.keyboard.press("Enter");
    expect(await chip(page, 0, 0).getAttribute("class")).toBe("track-chip selected chip-needs-sync");
    const [selection] = await remuxSelections(page);
    expect(selection!.track_edits).toMatchObject([{ track_id: 0, name: "Alien (1979)" }]);
  });
});

describe("renaming a file", () => {
  const episode = (page: Page, fileIndex: number) => page.locator(`.cell-episode[data-file-idx="${fileIndex}"]`);

  test("offers the stem, renames at once, and the new name feeds the chips and the Remux button", async () => {
    const files = [
      file("/tv/show.s01e02.mkv", "S01E02", [track(0, "video", "und", { language_ietf: null, name: "S01E02" })]),
      file("/tv/.hidden", ".hidden", []),
    ];
    const page = await streams(files, { rename_file: "hold" });
    await ready(page);
    expect(await page.isEnabled("#btn-remux")).toBe(true); // needs renaming
    await episode(page, 1).click();
    expect(await page.inputValue(".meta-input")).toBe(".hidden");
    await page.keyboard.press("Escape");
    expect(await episode(page, 1).textContent()).toBe(".hidden");

    await episode(page, 0).click();
    expect(await page.inputValue(".meta-input")).toBe("show.s01e02");
    await page.fill(".meta-input", "  S01E02 ");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter"); // sent once only
    await page.locator("body").click({ position: { x: 5, y: 600 } }); // leaving the field cancels nothing now
    await settle(page, "rename_file", { value: { path: "/tv/S01E02.mkv", episode_name: "S01E02" } });
    expect((await commandCalls(page, "rename_file")).map((call) => call.args)).toEqual([{ oldPath: "/tv/show.s01e02.mkv", newStem: "S01E02" }]);
    await expect.poll(() => episode(page, 0).textContent()).toBe("S01E02");
    expect(await chip(page, 0, 0).getAttribute("data-input-path")).toBe("/tv/S01E02.mkv");
    expect(await page.isEnabled("#btn-remux")).toBe(false);
  });

  test("a failed rename says so and keeps the name; an empty name sends nothing", async () => {
    const page = await streams([file("/tv/a.mkv", "a", [])], { rename_file: { error: "rename failed: File exists" } });
    await ready(page);
    await episode(page, 0).click();
    await page.fill(".meta-input", "  ");
    await page.keyboard.press("Enter");
    expect(await commandCalls(page, "rename_file")).toEqual([]);
    await episode(page, 0).click();
    await page.fill(".meta-input", "b");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.textContent(".toast")).toBe("Renaming a.mkv failed: File exists");
    expect(await episode(page, 0).textContent()).toBe("a");
  });

  test.each([
    ["here a backslash is part of the name", "/", "/media/AC\\DC Live.mp4", "AC\\DC Live", "AC\\DC Live.mp4"],
    ["on Windows it separates a folder", "\\/", "D:\\media\\AC\\DC Live.mp4", "DC Live", "DC Live.mp4"],
  ])("%s: the name offered, the file left as it is foreseen, and Enter with no change is no failure", async (_what, pathSeparators, path, name, output) => {
    const page = await openPage(
      "streams.html",
      {
        label: "streams",
        pathSeparators,
        commands: {
          check_vlc: { value: false },
          get_probe_rows: { value: asRows([file(path, name, [track(0, "video", "und", { language_ietf: null, name })])]) },
          get_probe_failures: { value: [] },
          rename_file: { value: { path, episode_name: name } },
        },
      },
      { viewport: { width: 1242, height: 620 } },
    );
    await ready(page);
    await episode(page, 0).hover();
    await expect.poll(() => page.locator(".track-tooltip .tooltip-val").allTextContents()).toEqual([
      path,
      "700.00 MB",
      output,
      "700.00 MB",
      "nothing: the file stays as it is",
    ]);
    await episode(page, 0).click();
    expect(await page.inputValue(".meta-input")).toBe(name);
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "rename_file").then((list) => list.map((call) => call.args))).toEqual([{ oldPath: path, newStem: name }]);
    await expect.poll(() => page.locator(".meta-input").count()).toBe(0); // the answer is in
    expect(await episode(page, 0).textContent()).toBe(name);
    expect(await page.locator(".toast").count()).toBe(0);
  });
});

test("the keyboard alone: move, drop a track, change a language, stage a year, Remux", async () => {
  const page = await streams([
    file("/films/Alien.mkv", "Alien", [
      track(0, "video", "und", { language_ietf: null, name: "Alien" }),
      track(1, "audio", "en"),
      track(2, "audio", "de"),
    ], { segment_title: "Alien", title_tag: "Alien" }),
  ]);
  await ready(page);
  await page.locator(".cell-episode").focus();
  const press = async (...keys: string[]) => {
    for (const key of keys) await page.keyboard.press(key);
  };
  await press("ArrowRight", "ArrowRight", "Enter"); // the date cell
  await page.keyboard.type("1979");
  await press("Enter", "ArrowRight", "ArrowRight", "ArrowRight"); // video, English audio, German audio
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("German audio, AAC, selected");
  await press("Space");
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("German audio, AAC, not selected");
  await press("ArrowLeft", "F4");
  expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.ietf)).toBe("en");
  await press("ArrowDown", "ArrowDown", "ArrowRight"); // en → de → es, six to a line → es-MX
  expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.ietf)).toBe("es-MX");
  await press("Enter");
  expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.trackId)).toBe("1");
  await press("Tab"); // on to the German chip, then the footer
  await press("Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Enter"); // the six settings, Back, Remux
  await expect.poll(() => commandCalls(page, "set_selections").then((list) => list.length)).toBe(1);
  const [selection] = (await commandCalls(page, "set_selections"))[0]!.args!.selections as FileSelection[];
  expect(selection).toMatchObject({ date: "1979", selected_track_ids: [0, 1] });
  expect(selection!.track_edits).toMatchObject([{ track_id: 1, language_ietf: "es-MX" }]);
});

describe("default tracks", () => {
  const TWO_DEFAULTS = (): ProbedFile[] => [
    file("/tv/S01E01.mkv", "S01E01", [
      track(0, "video", "und", { language_ietf: null, name: "S01E01" }),
      track(1, "audio", "en", { default_track: true, original: true }),
      track(2, "audio", "de", { default_track: true }),
      track(3, "subtitles", "en", { default_track: true, name: "English", original: true }),
    ]),
    file("/tv/S01E02.mkv", "S01E02", [
      track(0, "video", "und", { language_ietf: null, name: "S01E02" }),
      track(1, "audio", "en", { default_track: true, original: true }),
      track(2, "audio", "de"),
    ]),
  ];
  const marks = (page: Page) =>
    page.$$eval(".track-chip", (chips) =>
      chips.filter((c) => (c as HTMLElement).dataset.default === "true").map((c) => `${(c as HTMLElement).dataset.fileIdx}:${(c as HTMLElement).dataset.trackId}`),
    );

  test("the default chips carry the mark and say it; a second default of a type needs sync and is cleared", async () => {
    const page = await streams(TWO_DEFAULTS());
    await ready(page);
    expect(await marks(page)).toEqual(["0:1", "0:2", "0:3", "1:1"]);
    expect(await chip(page, 0, 2).getAttribute("class")).toContain("chip-needs-sync");
    expect(await chip(page, 0, 1).getAttribute("class")).not.toContain("chip-needs-sync");
    await chip(page, 0, 1).hover();
    await expect.poll(() => page.textContent(".track-tooltip")).toContain("Default track");
    const [first] = await remuxSelections(page);
    expect(first!.track_edits.find((edit) => edit.track_id === 2)).toMatchObject({ default_track: false });
    expect(first!.track_edits.find((edit) => edit.track_id === 1)?.default_track).toBeUndefined();
  });

  test("by keyboard: Default makes the track the only default of its type; No default clears a subtitle's", async () => {
    const page = await streams(TWO_DEFAULTS());
    await ready(page);
    await chip(page, 1, 2).focus();
    await page.keyboard.press("F4");
    await page.locator('.flag-picker-default[data-default="on"]').focus();
    await page.keyboard.press("Enter");
    expect(await marks(page)).toEqual(["0:1", "0:2", "0:3", "1:2"]);
    await chip(page, 0, 3).click({ button: "middle" });
    expect(await page.$$eval(".flag-picker-default", (list) => list.map((b) => `${b.textContent}${b.classList.contains("current") ? "*" : ""}`))).toEqual([
      "Default*",
      "No default",
    ]);
    await page.click('.flag-picker-default[data-default="off"]');
    expect(await marks(page)).toEqual(["0:1", "0:2", "1:2"]);
    const [first, second] = await remuxSelections(page);
    // a flag alone changes nothing else of the track
    expect(second!.track_edits).toEqual([
      expect.objectContaining({ track_id: 1, default_track: false, language_ietf: null, name: null }),
      expect.objectContaining({ track_id: 2, default_track: true, language_ietf: null, name: null }),
    ]);
    expect(first!.track_edits.find((edit) => edit.track_id === 3)).toMatchObject({ default_track: false });
  });

  test("on a filter chip, Default makes that language the default in every file that keeps it", async () => {
    const page = await streams(TWO_DEFAULTS());
    await ready(page);
    await filterChip(page, "audio", "de").click({ button: "middle" });
    expect(await page.locator(".flag-picker-default").count()).toBe(1);
    await page.click('.flag-picker-default[data-default="on"]');
    expect(await marks(page)).toEqual(["0:2", "0:3", "1:2"]);
  });

  describe("the original flag", () => {
    const untagged = () => [
      file("/tv/S01E01.mkv", "S01E01", [
        track(0, "video", "und", { language_ietf: null, name: "S01E01" }),
        track(1, "audio", "en"),
        track(2, "audio", "ja"),
        track(3, "subtitles", "en", { name: "English" }),
      ]),
      file("/tv/S01E02.mkv", "S01E02", [track(0, "video", "und", { language_ietf: null, name: "S01E02" }), track(1, "audio", "ja")]),
    ];
    const needsSync = async (page: Page, fileIndex: number, id: number) =>
      (await chip(page, fileIndex, id).getAttribute("class"))!.includes("chip-needs-sync");

    test("a tidy library without the flag needs nothing: no chip outlined, Remux off", async () => {
      const page = await streams(untagged());
      await ready(page);
      expect([await needsSync(page, 0, 1), await needsSync(page, 0, 2), await needsSync(page, 0, 3)]).toEqual([false, false, false]);
      expect(await page.locator("#opt-mark-original").isChecked()).toBe(false);
      expect(await page.locator("#btn-remux").isDisabled()).toBe(true);
    });

    test("with the setting on, tracks in the original language without the flag need sync; synced, they are marked", async () => {
      const page = await streams(untagged(), { get_preferences: { value: { mark_original: true } } });
      await ready(page);
      expect(await page.locator("#opt-mark-original").isChecked()).toBe(true);
      expect([await needsSync(page, 0, 1), await needsSync(page, 0, 2), await needsSync(page, 0, 3)]).toEqual([true, false, true]);
      await chip(page, 0, 1).click({ button: "right" });
      expect(await chip(page, 0, 1).getAttribute("class")).toBe("track-chip selected chip-staged");
      // the tooltip still open on the chip says it at once
      await expect.poll(() => page.textContent(".track-tooltip")).toContain("Original language");
      const [first, second] = await remuxSelections(page);
      expect(first!.track_edits.map((edit) => [edit.track_id, edit.original])).toEqual([
        [1, true],
        [3, true],
      ]);
      expect(second!.track_edits.map((edit) => [edit.track_id, edit.original])).toEqual([[1, true]]);
    });

    test("the setting turned on outlines the chips at once and is kept", async () => {
      const page = await streams(untagged());
      await ready(page);
      await page.locator("#opt-mark-original").check();
      expect(await needsSync(page, 0, 1)).toBe(true);
      expect(await page.locator("#btn-remux").isDisabled()).toBe(false);
      const [kept] = await commandCalls(page, "set_preferences");
      expect(kept!.args).toEqual({ preferences: { mark_original: true, rename_episodes: true, keep_show_name: false, originals: "trash", hard_links: "skip", sidecars: "keep", keep_runs_days: 30 } });
      await page.locator("#opt-mark-original").uncheck();
      expect(await needsSync(page, 0, 1)).toBe(false);
      expect(await page.locator("#btn-remux").isDisabled()).toBe(true);
    });

    test("a filter chip's Mark as original marks its language's kept tracks in every file, and nothing else", async () => {
      const page = await streams(untagged());
      await ready(page);
      await filterChip(page, "audio", "ja").click({ button: "middle" });
      await page.click(".flag-picker-original");
      expect(await chip(page, 1, 1).getAttribute("data-original")).toBe("true");
      expect(await chip(page, 0, 1).getAttribute("data-original")).toBe("false");
      const [first, second] = await remuxSelections(page);
      // the flag alone: name, language and roles as stored
      expect(first!.track_edits).toEqual([
        { track_id: 2, track_uid: "9002", name: null, language_ietf: null, forced: false, hearing_impaired: false, commentary: false, text_descriptions: false, original: true },
      ]);
      expect(second!.track_edits.map((edit) => [edit.track_id, edit.original])).toEqual([[1, true]]);
    });
  });

  test("moving a language left in the filter bar puts its tracks before the others in every file", async () => {
    const page = await streams(TWO_DEFAULTS());
    await ready(page);
    await filterChip(page, "audio", "de").focus();
    await page.keyboard.press("F4");
    await page.locator('.flag-picker-move[data-step="-1"]').focus();
    await page.keyboard.press("Enter");
    expect(await page.$$eval('.filter-chip[data-filter-type="audio"]', (list) => list.map((c) => (c as HTMLElement).dataset.filterIetf))).toEqual([
      "de",
      "en",
    ]);
    const [first, second] = await remuxSelections(page);
    expect(first!.track_order).toEqual([0, 2, 1, 3]);
    expect(second!.track_order).toEqual([0, 2, 1]);
  });
});
