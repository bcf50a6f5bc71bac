// The Stream Selector's columns at its wide size (1242 × 620): long names and
// many languages leave the header low and the rows in view.
import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { PRIMARY_LABELS } from "../../../ui/shared/languages";
import type { ProbedFile } from "../../../ui/shared/types";
import { asRows, file, track } from "../streams-fixtures";
import { emitted, openPage, pixelsOf, settle, useBrowser } from "./harness";

useBrowser();

const WINDOW = { width: 1242, height: 620 };

async function streams(files: ProbedFile[], commands: Record<string, unknown> = {}): Promise<Page> {
  const page = await openPage(
    "streams.html",
    {
      label: "streams",
      commands: { check_vlc: { value: false }, get_probe_rows: { value: asRows(files) }, get_probe_failures: { value: [] }, ...commands },
    },
    { viewport: WINDOW },
  );
  await expect.poll(() => emitted(page).then((list) => list.map((e) => e.event))).toContain("streams:ready");
  return page;
}

const RELEASE = "Lawrence.of.Arabia.1962.Restored.Directors.Cut.2160p.UHD.BluRay.REMUX.HDR10.HEVC.DTS-HD.MA.5.1-GROUP";
const LANGUAGES = [...PRIMARY_LABELS.keys()]; // 28

/** A film with video, the audio and the subtitles given. */
const film = (name: string, audio: string[], subtitles: string[]): ProbedFile =>
  file(`/films/${name}.mkv`, name, [
    track(0, "video", "und", { language_ietf: null, name }),
    ...audio.map((language, index) => track(1 + index, "audio", language)),
    ...subtitles.map((language, index) => track(1 + audio.length + index, "subtitles", language, { name: language })),
  ], { segment_title: name, title_tag: name });

/** Seven films that share out the audio languages; the first carries every subtitle language. */
const films = (audio: string[], subtitles: string[], first = "Alien"): ProbedFile[] =>
  Array.from({ length: 7 }, (_unused, index) =>
    film(index === 0 ? first : `Film ${index}`, audio.filter((_l, i) => i % 7 === index), index === 0 ? subtitles : ["en"]),
  );

interface Layout {
  header: number;
  fileColumn: number;
  /** Per filter bar: the lines its chips take, and whether some of them scroll out of sight. */
  bars: Record<string, { lines: number; scrolls: boolean }>;
  /** Rows wholly in view below the header. */
  rowsInView: number;
}

const layout = (page: Page): Promise<Layout> =>
  page.evaluate(() => {
    const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
    const bars: Layout["bars"] = {};
    for (const bar of document.querySelectorAll<HTMLElement>(".filter-chips-bar")) {
      const tops = new Set([...bar.children].map((chip) => Math.round(chip.getBoundingClientRect().top + bar.scrollTop)));
      bars[(bar.querySelector(".filter-chip") as HTMLElement).dataset.filterType!] = {
        lines: tops.size,
        scrolls: bar.scrollHeight > bar.clientHeight,
      };
    }
    const header = box(".streams-head");
    const bottom = box(".streams-footer").top;
    const rowsInView = [...document.querySelectorAll(".streams-row")].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.top >= header.bottom - 1 && r.bottom <= bottom + 1;
    }).length;
    return { header: header.height, fileColumn: box(".th.col-file").width, bars, rowsInView };
  });

describe("stream selector: columns", () => {
  test("a long release name is cut with an ellipsis, whole in its tooltip; the filter bars keep one line", async () => {
    const page = await streams(films(["en", "fr", "de"], ["en", "fr", "de", "es", "it"], RELEASE));
    const shown = await layout(page);
    expect(shown.fileColumn).toBeLessThanOrEqual(WINDOW.width * 0.3);
    expect(shown.bars).toEqual({
      video: { lines: 1, scrolls: false },
      audio: { lines: 1, scrolls: false },
      subtitles: { lines: 1, scrolls: false },
    });
    const cell = page.locator(`.cell-episode[data-file-idx="0"]`);
    expect(await cell.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
    await cell.hover();
    await expect.poll(() => page.locator(".track-tooltip .tooltip-val").first().textContent()).toBe(`/films/${RELEASE}.mkv`);
  });

  test.each([
    ["28 languages of audio and of subtitles", films(LANGUAGES, LANGUAGES), false, 5],
    ["a long name and 28 languages", films(LANGUAGES, LANGUAGES, RELEASE), false, 5],
    // more than three lines can hold: that bar scrolls, and the header stays as low (one row holds all 90)
    ["a long name and 90 subtitle languages", films(LANGUAGES, Array.from({ length: 90 }, (_u, i) => `x${i}`), RELEASE), true, 0],
  ])("%s: the header takes at most a quarter of the window", async (_what, batch, subtitlesScroll, rows) => {
    const page = await streams(batch);
    const shown = await layout(page);
    expect(shown.header).toBeLessThanOrEqual(WINDOW.height / 4);
    expect(shown.bars.audio).toEqual({ lines: 3, scrolls: false });
    expect(shown.bars.subtitles!.scrolls).toBe(subtitlesScroll);
    if (!subtitlesScroll) expect(shown.bars.subtitles!.lines).toBeLessThanOrEqual(3);
    expect(shown.rowsInView).toBeGreaterThanOrEqual(rows);
  });

  test("the Title header lines up with the titles below it", async () => {
    const page = await streams(films(["en"], ["en"]));
    const [header, title] = await page.evaluate(() =>
      [".th.col-title", ".cell-meta-title"].map((selector) => {
        const text = document.createRange();
        text.selectNodeContents(document.querySelector(selector)!);
        return text.getBoundingClientRect().left;
      }),
    );
    expect(Math.abs(header! - title!)).toBeLessThan(1);
  });

  test("a longer name after a rename stays in its cell", async () => {
    const page = await streams(films(["en"], ["en"]), { rename_file: "hold" });
    await page.click(`.cell-episode[data-file-idx="0"]`);
    await page.keyboard.press("Enter");
    await settle(page, "rename_file", { value: { path: `/films/${RELEASE}.mkv`, episode_name: RELEASE } });
    await expect.poll(() => page.locator(`.cell-episode[data-file-idx="0"]`).textContent()).toBe(RELEASE);
    // The Title cell's spacing before its text shows the row's background alone, no letters run into it.
    const title = (await page.locator(`.cell-meta[data-file-idx="0"][data-meta-field="title"]`).boundingBox())!;
    // (above its hairline)
    const strip = await pixelsOf(page, { x: Math.ceil(title.x) + 1, y: Math.ceil(title.y) + 1, width: 8, height: Math.floor(title.height) - 3 });
    const colours = new Set<string>();
    for (let at = 0; at < strip.data.length; at += 4) colours.add(strip.data.slice(at, at + 3).join());
    expect([...colours]).toHaveLength(1);
  });
});
