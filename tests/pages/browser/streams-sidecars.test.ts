import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import type { FileSelection, ProbedFile } from "../../../ui/shared/types";
import { asRows, file, track } from "../streams-fixtures";
import { commandCalls, emitted, openPage, useBrowser } from "./harness";

useBrowser();

function streams(files: ProbedFile[]): Promise<Page> {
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
        set_preferences: { value: null },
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
const tooltipText = (page: Page): Promise<string[]> =>
  page.$$eval(".track-tooltip > *", (blocks) => blocks.map((block) => (block as HTMLElement).innerText.replace(/\s+/g, " ").trim()));

// A video with English subtitles of its own, and beside it: English subtitles
// again (a duplicate), forced French ones and a German commentary.
const WITH_SIDECARS = (): ProbedFile[] => [
  file(
    "/tv/S01E01.mkv",
    "S01E01",
    [
      track(0, "video", "und", { language_ietf: null, name: "S01E01" }),
      track(1, "audio", "en"),
      track(2, "subtitles", "en", { name: "English" }),
      track(3, "subtitles", "en", { name: "English", sidecar: "/tv/S01E01.en.srt" }),
      track(4, "subtitles", "fr", { forced: true, forced_stored: true, name: "French [Forced]", sidecar: "/tv/S01E01.fr.forced.srt", sidecar_charset: "WINDOWS-1252" }),
      track(5, "audio", "de", { commentary: true, commentary_stored: true, sidecar: "/tv/S01E01.Commentary.de.ac3" }),
    ],
    { warnings: ["sidecar not added: mkvmerge --identify failed for /tv/S01E01.es.srt: unknown format"] },
  ),
];

describe("stream selector: sidecar tracks", () => {
  test("a chip in its type's column, marked; a duplicate proposed dropped; its file in the tooltip; counted by the filter bar", async () => {
    const page = await streams(WITH_SIDECARS());
    await ready(page);
    expect(await page.$$eval('.track-chip[data-track-type="subtitles"]', (chips) => chips.map((c) => `${(c as HTMLElement).dataset.trackId} ${c.className}`))).toEqual([
      "2 track-chip selected",
      "3 track-chip deselected chip-sidecar",
      "4 track-chip selected chip-sidecar",
    ]);
    expect(await chip(page, 0, 5).getAttribute("class")).toBe("track-chip selected chip-sidecar");
    // the row stays whole with the duplicate left out
    expect(await page.locator(".cell-toggle").getAttribute("class")).toContain("state-all");
    expect(await page.$$eval(".filter-chip", (chips) => chips.map((c) => `${(c as HTMLElement).dataset.filterType} ${(c as HTMLElement).dataset.filterIetf}`))).toEqual(
      expect.arrayContaining(["audio de", "subtitles fr"]),
    );

    await chip(page, 0, 4).hover();
    await expect.poll(() => tooltipText(page)).toEqual([
      "INFORMATION",
      "Codec SubRip/SRT",
      "Language fr",
      "Description French [Forced]",
      "From S01E01.fr.forced.srt",
      "FORCED SUBTITLES",
    ]);
    await page.hover(".cell-episode");
    await expect.poll(() => tooltipText(page)).toContain("WARNINGS");
    expect(await tooltipText(page)).toContain("sidecar not added: mkvmerge --identify failed for /tv/S01E01.es.srt: unknown format");
  });

  test("a language or a whole row turned on again takes the file's own tracks and the sidecars proposed, not the duplicate", async () => {
    const page = await streams(WITH_SIDECARS());
    await ready(page);
    const english = page.locator('.filter-chip[data-filter-type="subtitles"][data-filter-ietf="en"]');
    const selected = () => page.$$eval(".track-chip.selected", (chips) => chips.map((c) => Number((c as HTMLElement).dataset.trackId)));
    await english.click();
    expect(await selected()).toEqual([0, 1, 5, 4]);
    await english.click();
    expect(await selected()).toEqual([0, 1, 5, 2, 4]);
    await page.click(".cell-toggle");
    expect(await selected()).toEqual([]);
    await page.click(".cell-toggle");
    expect(await selected()).toEqual([0, 1, 5, 2, 4]);
  });

  test("the same editors as the file's own tracks; Remux sends the kept sidecars with their edits", async () => {
    const page = await streams(WITH_SIDECARS());
    await ready(page);
    // the language and role picker: German, hearing impaired
    await chip(page, 0, 4).click({ button: "middle" });
    await page.click('.flag-picker-item[data-ietf="de"]');
    await chip(page, 0, 4).click({ button: "middle" });
    await page.click('.flag-picker-role[data-role="hearing_impaired"]');
    expect(await chip(page, 0, 4).getAttribute("class")).toBe("track-chip selected chip-staged chip-sidecar");
    // the duplicate taken after all, the commentary left out
    await chip(page, 0, 3).click();
    await chip(page, 0, 5).click();

    await page.click("#btn-remux");
    await expect.poll(() => commandCalls(page, "set_selections").then((list) => list.length)).toBe(1);
    const [selection] = (await commandCalls(page, "set_selections"))[0]!.args!.selections as FileSelection[];
    expect([...selection!.selected_track_ids].sort()).toEqual([0, 1, 2, 3, 4]);
    expect(selection!.track_edits.find((edit) => edit.track_id === 4)).toMatchObject({
      language_ietf: "de",
      forced: false,
      hearing_impaired: true,
      name: "German [Hearing Impaired]",
    });
  });

  test("Ctrl+right-click previews a sidecar as its own file", async () => {
    const page = await streams(WITH_SIDECARS());
    await ready(page);
    await chip(page, 0, 5).click({ button: "right", modifiers: ["Control"] });
    await expect.poll(() => commandCalls(page, "preview_track").then((list) => list.length)).toBe(1);
    expect((await commandCalls(page, "preview_track"))[0]!.args).toEqual({
      inputPath: "/tv/S01E01.Commentary.de.ac3",
      trackType: "audio",
      vlcIndex: 0,
    });
  });
});
