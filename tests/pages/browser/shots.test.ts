// Screenshots of every view, light and dark, for a person to look at:
//   PAGE_SHOTS=1 node tests/pages/run.mjs shots     → build/page-shots/*.png
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { describe, test } from "vitest";
import { drag, drop, openPage, sendEvent, sendOnChannel, settle, useBrowser } from "./harness";
import { languageLabel, PRIMARY_LABELS } from "../../../ui/shared/languages";
import { asRows, file, THREE_FILES, track } from "../streams-fixtures";

useBrowser();

const folder = fileURLToPath(new URL("../../../build/page-shots/", import.meta.url));
const schemes = ["light", "dark"] as const;
const mainCommands = { scan: "hold", probe_files: "hold", get_streams_pos: { value: null }, process: "hold" } as const;

const shot = (page: Page, name: string, scheme: string) =>
  page.screenshot({ path: `${folder}${name}-${scheme}.png`, animations: "disabled" });

async function mainAt(scheme: (typeof schemes)[number]): Promise<Page> {
  return openPage("index.html", { label: "main", commands: mainCommands }, { colorScheme: scheme });
}

describe.runIf(process.env.PAGE_SHOTS)("screenshots", () => {
  mkdirSync(folder, { recursive: true });

  test.each(schemes)("main window, %s", async (scheme) => {
    let page = await mainAt(scheme);
    await page.locator("#drop-zone").waitFor();
    await shot(page, "main-idle", scheme);
    await page.click("#about-btn");
    await page.locator(".about-row").first().waitFor();
    await shot(page, "main-about", scheme);
    await page.keyboard.press("Escape");
    await drag(page, "over");
    await shot(page, "main-drag-over", scheme);
    await drop(page, ["/tv"]);
    await shot(page, "main-scanning", scheme);
    await settle(page, "scan", { value: { count: 3 } });
    await page.locator("#review-btn").waitFor();
    await shot(page, "main-found", scheme);
    await page.click("#review-btn");
    await sendOnChannel(page, "probe_files", { type: "file_done", done: 1, total: 3, pct: 42.7 });
    await page.waitForTimeout(400);
    await shot(page, "main-reading", scheme);
    await sendOnChannel(page, "probe_files", { type: "done" });
    await sendEvent(page, "streams:ready");
    await sendEvent(page, "streams:process", { total: 3 });
    await sendOnChannel(page, "process", { type: "progress", done: 2, total: 3, overall_pct: 66.66667 });
    await page.waitForTimeout(400);
    await shot(page, "main-processing", scheme);
    await sendOnChannel(page, "process", { type: "done", total: 3, error_count: 1, warning_count: 2, probe_failure_count: 1 });
    await page.locator(".status-buttons").waitFor();
    await page.hover("#icon-warning");
    await shot(page, "main-outcome-done", scheme);

    page = await mainAt(scheme);
    await drop(page, ["/tv"]);
    await settle(page, "scan", { value: { count: 0 } });
    await page.locator(".scan-count").waitFor();
    await shot(page, "main-no-files", scheme);
    await drop(page, ["/tv"]);
    await settle(page, "scan", { error: "walk failed: permission denied (os error 13)" });
    await page.locator(".scan-error-title").waitFor();
    await shot(page, "main-error", scheme);
  });

  test.each(schemes)("results window, %s", async (scheme) => {
    const track = (language: string, language_ietf: string | null = null) => ({ language, language_ietf });
    const result = (episode_name: string, status: string, subs: ReturnType<typeof track>[]) => ({
      episode_name,
      input_path: `/media/tv/The Show/Season 1/The.Show.${episode_name}.1080p.WEB.mkv`,
      input_size_mb: 1234.5,
      output_path: `/media/tv/The Show/Season 1/${episode_name}.mkv`,
      output_size_mb: status === "error" ? null : 1100.25,
      status,
      retained_video: [track("und")],
      retained_audio: [track("jpn"), track("eng", "en-US")],
      retained_subs: subs,
      note: null,
    });
    const results = [
      result("S01E01", "ok", [track("eng"), track("fre", "fr-CA"), track("por", "pt-BR")]),
      { ...result("S01E02", "warning", []), message: "the modification time could not be kept: Operation not permitted" },
      { ...result("S01E03", "error", [track("xyz")]), message: 'skipped: "S01E03.mkv" already exists in this folder' },
      {
        ...result("S01E04", "error", [track("eng")]),
        message: "Error: The file '/media/tv/The Show/Season 1/The.Show.S01E04.1080p.WEB.mkv' could not be opened for reading: the data is damaged (EBML header not found).",
      },
    ];
    const open = (viewport: { width: number; height: number }) =>
      openPage("summary.html", { label: "summary", commands: { get_process_results: { value: results } } }, { colorScheme: scheme, viewport });
    let page = await open({ width: 700, height: 480 });
    await page.getByText("S01E01", { exact: true }).hover();
    await page.locator(".track-tooltip").waitFor();
    await page.waitForTimeout(100);
    await shot(page, "results", scheme);
    await page.getByText("S01E03", { exact: true }).hover();
    await page.waitForTimeout(300);
    await shot(page, "results-failure", scheme);
    // the window's least size
    page = await open({ width: 500, height: 300 });
    await page.locator(".cell-file").first().waitFor();
    await shot(page, "results-least", scheme);
  });

  test.each(schemes)("message windows, %s", async (scheme) => {
    const lists = {
      errors: [
        { path: "/media/tv/S01E03.mkv", message: 'skipped: "S01E03.mkv" already exists in this folder' },
        { path: "/media/tv/broken.mkv", message: "mkvmerge failed: the file could not be read" },
      ],
      warnings: [{ path: "/media/tv/S01E02.mkv", message: "mkvmerge finished with warnings: track 3 has no language" }],
    };
    for (const kind of ["warning", "error"]) {
      const page = await openPage(
        `message.html?kind=${kind}`,
        { label: `${kind}s`, commands: { get_results: { value: lists } } },
        { colorScheme: scheme, viewport: { width: 720, height: 480 } },
      );
      await page.locator(".error-item").first().waitFor();
      await shot(page, `message-${kind}s`, scheme);
    }
  });

  test.each(schemes)("stream selector, %s", async (scheme) => {
    const commands = (files: unknown) => ({
      check_vlc: { value: true },
      get_probe_rows: { value: asRows(files) },
      get_probe_failures: { value: [{ path: "/media/tv/broken.mkv", message: "mkvmerge --identify failed for /media/tv/broken.mkv: exited with code 2" }] },
      preview_track: { error: "VLC launch failed: No such file or directory" },
    });
    const files = [
      ...THREE_FILES,
      file("/media/tv/The.Show.S01E04.mkv", "S01E04", [
        track(0, "video", "und", { language_ietf: null, name: "S01E04", bitrate_bps: 4_000_000 }),
        track(1, "audio", "ja", { bitrate_bps: 192_000 }),
        track(2, "audio", "en", { language_ietf: "en-GB", commentary: true, commentary_stored: true }),
        track(3, "audio", "de", { audio_description: true, audio_description_stored: true }),
        track(4, "subtitles", "en", { hearing_impaired: true, hearing_impaired_stored: true, name: "English [Hearing Impaired]" }),
        track(5, "subtitles", "pt", { language_ietf: "pt-BR", name: "Portuguese" }),
        track(6, "subtitles", "xyz", { language_ietf: null }),
      ], { segment_title: "Pilot", title_tag: "Pilot", date_released: "2021" }),
    ];
    const viewports = { wide: { width: 1242, height: 620 }, narrow: { width: 1000, height: 620 } };
    let page = await openPage("streams.html", { label: "streams", commands: commands(files) }, { colorScheme: scheme, viewport: viewports.wide });
    await page.locator(".track-chip").first().waitFor();
    await page.click('.track-chip[data-file-idx="0"][data-track-id="0"]'); // incomplete row
    await page.click('.track-chip[data-file-idx="3"][data-track-id="2"]'); // deselected
    await page.click('.track-chip[data-file-idx="1"][data-track-id="1"]', { button: "right" }); // staged
    await page.click('.track-chip[data-file-idx="1"][data-track-id="0"]', { modifiers: ["Control"], button: "right" }); // toast
    await page.hover('.track-chip[data-file-idx="3"][data-track-id="1"]');
    await page.waitForTimeout(400);
    await shot(page, "streams-wide", scheme);
    await page.hover('.cell-episode >> nth=3');
    await page.waitForTimeout(300);
    await shot(page, "streams-file-tooltip", scheme);
    await page.hover('.filter-chip[data-filter-ietf="pt-BR"]');
    await page.waitForTimeout(300);
    await shot(page, "streams-filter-tooltip", scheme);

    page = await openPage("streams.html", { label: "streams", commands: commands([THREE_FILES[0], THREE_FILES[1], files[3]]) }, { colorScheme: scheme, viewport: viewports.narrow });
    await page.locator(".track-chip").first().waitFor();
    await page.click('.filter-chip[data-filter-type="audio"][data-filter-ietf="ja"]');
    await page.waitForTimeout(300);
    await shot(page, "streams-narrow", scheme);

    page = await openPage("streams.html", { label: "streams", commands: commands([]) }, { colorScheme: scheme, viewport: viewports.narrow });
    await page.locator("#fetch-error-back").waitFor();
    await shot(page, "streams-message", scheme);
  });

  test.each(schemes)("stream selector before Remux: the changes listed and a clash, %s", async (scheme) => {
    const show = "/tv/Bright Harbor";
    const files = [
      file(`${show}/Bright.Harbor.S01E01.mkv`, "S01E01", [
        track(0, "video", "und", { language_ietf: null, name: "Bright.Harbor.S01E01" }),
        track(1, "audio", "en"),
        track(2, "audio", "ja", { original: true }),
        track(3, "subtitles", "en", { hearing_impaired: true, name: "English (SDH)" }),
      ]),
      file(`${show}/Bright.Harbor.S01E02.mkv`, "S01E02", [
        track(0, "video", "und", { language_ietf: null, name: "S01E02" }),
        track(1, "audio", "en"),
        track(2, "audio", "ja", { original: true }),
      ]),
      file(`${show}/Bright.Harbor.S01E02.REPACK.mkv`, "S01E02", [
        track(0, "video", "und", { language_ietf: null, name: "S01E02" }),
        track(1, "audio", "en"),
        track(2, "audio", "ja", { original: true }),
      ]),
    ];
    const page = await openPage(
      "streams.html",
      {
        label: "streams",
        commands: { check_vlc: { value: true }, get_probe_rows: { value: asRows(files) }, get_probe_failures: { value: [] }, set_preferences: { value: null } },
      },
      { colorScheme: scheme, viewport: { width: 1000, height: 620 } },
    );
    await page.locator(".track-chip").first().waitFor();
    // Japanese, the original language, first in every file
    await page.click('.filter-chip[data-filter-type="audio"][data-filter-ietf="ja"]', { button: "middle" });
    await page.click('.flag-picker-move[data-step="-1"]');
    await page.hover('.cell-episode[data-file-idx="0"]');
    await page.waitForTimeout(300);
    await shot(page, "streams-changes", scheme);
    await page.hover('.track-chip[data-file-idx="0"][data-track-id="3"]');
    await page.waitForTimeout(300);
    await shot(page, "streams-track-changes", scheme);
    await page.hover('.cell-episode[data-file-idx="2"]');
    await page.waitForTimeout(300);
    await shot(page, "streams-clash", scheme);
    await page.click("#btn-back");
    await page.locator(".confirm").waitFor();
    await shot(page, "streams-back", scheme);
    await page.click("#confirm-stay");
    // the show's name kept: the rows tell the shows apart
    await page.selectOption("#opt-names", "show");
    await page.hover('.cell-episode[data-file-idx="2"]');
    await page.waitForTimeout(300);
    await shot(page, "streams-show-names", scheme);
  });

  test.each(schemes)("stream selector with a long release name and with 28 languages, %s", async (scheme) => {
    const release = "Lawrence.of.Arabia.1962.Restored.Directors.Cut.2160p.UHD.BluRay.REMUX.HDR10.HEVC.DTS-HD.MA.5.1-GROUP";
    const languages = [...PRIMARY_LABELS.keys()];
    const film = (name: string, audio: string[], subtitles: string[]) =>
      file(`/films/${name}.mkv`, name, [
        track(0, "video", "und", { language_ietf: null, name, bitrate_bps: 8_000_000 }),
        ...audio.map((language, index) => track(1 + index, "audio", language, { bitrate_bps: 640_000 })),
        ...subtitles.map((language, index) => track(1 + audio.length + index, "subtitles", language, { name: languageLabel(language) })),
      ], { segment_title: name, title_tag: name, date_released: "1962", date_recorded: "1962" });
    const titles = ["Alien", "Aliens", "Heat", "Ronin", "Sicario", "Zodiac", "Fargo", "Memento", "Se7en", "Brazil"];
    const batches = {
      "long-name": [film(release, ["en", "fr"], ["en", "fr", "de", "es"]), ...titles.map((title) => film(title, ["en"], ["en", "fr"]))],
      "28-languages": titles.map((title, index) =>
        film(title, languages.filter((_l, i) => i % titles.length === index), index === 0 ? languages : ["en", "fr", "de"]),
      ),
    };
    batches["long-name"][0]!.tracks[1]!.name = "Stereo"; // a track to tidy: Remux is on
    for (const [name, files] of Object.entries(batches)) {
      const page = await openPage(
        "streams.html",
        { label: "streams", commands: { check_vlc: { value: true }, get_probe_rows: { value: asRows(files) }, get_probe_failures: { value: [] } } },
        { colorScheme: scheme, viewport: { width: 1242, height: 620 } },
      );
      await page.locator(".track-chip").first().waitFor();
      await page.hover(`.cell-episode[data-file-idx="0"]`);
      await page.waitForTimeout(300);
      await shot(page, `streams-${name}`, scheme);
    }
  });

  test.each(schemes)("stream selector default tracks, %s", async (scheme) => {
    const episode = (n: number, defaults: number[]) =>
      file(`/tv/S01E0${n}.mkv`, `S01E0${n}`, [
        track(0, "video", "und", { language_ietf: null, name: `S01E0${n}` }),
        ...["ja", "en", "pl"].map((language, i) => track(1 + i, "audio", language, { default_track: defaults.includes(1 + i) })),
        ...["en", "id", "pl"].map((language, i) => track(4 + i, "subtitles", language, { default_track: defaults.includes(4 + i) })),
      ]);
    const files = [episode(1, [1, 4]), episode(2, [1, 2, 5]), episode(3, [])];
    // "Mark the original language" on: the original-language tracks need sync too
    const commands = {
      check_vlc: { value: true },
      get_preferences: { value: { mark_original: true } },
      get_probe_rows: { value: asRows(files) },
      get_probe_failures: { value: [] },
    };
    const page = await openPage(
      "streams.html",
      { label: "streams", commands },
      { colorScheme: scheme, viewport: { width: 1242, height: 620 } },
    );
    await page.locator(".track-chip").first().waitFor();
    await page.hover('.track-chip[data-file-idx="0"][data-track-id="1"]');
    await page.waitForTimeout(300);
    await shot(page, "streams-defaults", scheme);
    await page.click('.track-chip[data-file-idx="2"][data-track-id="5"]', { button: "middle" });
    await page.waitForTimeout(300);
    await shot(page, "streams-defaults-picker", scheme);
    // the first audio track is Japanese: synced, a Japanese track is marked original
    await page.keyboard.press("Escape");
    await page.click('.track-chip[data-file-idx="0"][data-track-id="1"]', { button: "right" });
    await page.hover('.track-chip[data-file-idx="0"][data-track-id="2"]');
    await page.hover('.track-chip[data-file-idx="0"][data-track-id="1"]');
    await page.waitForTimeout(300);
    await shot(page, "streams-original", scheme);
    await page.click('.filter-chip[data-filter-type="audio"][data-filter-ietf="pl"]', { button: "middle" });
    await page.waitForTimeout(300);
    await shot(page, "streams-mark-original-picker", scheme);
  });

  test.each(schemes)("stream selector editors, %s", async (scheme) => {
    const movie = (path: string, extra: object) =>
      file(path, path.slice(7, -4), [
        track(0, "video", "und", { language_ietf: null, name: "x" }),
        track(1, "audio", "en"),
        track(2, "audio", "fr"),
        track(3, "subtitles", "en", { forced: true, forced_stored: true, name: "English [Forced]" }),
      ], extra);
    const files = [
      movie("/films/Alien.mkv", { title_tag: "Alien", segment_title: "Alien", date_released: "1979", date_recorded: "1979" }),
      movie("/films/Aliens.mkv", { title_tag: "Aliens", segment_title: "Aliens", tags_fragmented: true, date_released: "1986" }),
      movie("/films/Alien 3.mkv", { title_tag: "Alien 3", segment_title: "Alien³", date_released: "1992", date_recorded: "1991" }),
      movie("/films/Resurrection.mkv", {}),
      movie("/films/Read only.mkv", { title_tag: "A", segment_title: "B", metadata_editable: false }),
    ];
    const commands = { check_vlc: { value: true }, get_probe_rows: { value: asRows(files) }, get_probe_failures: { value: [] }, rename_file: { error: "rename failed: File exists" } };
    const open = () => openPage("streams.html", { label: "streams", commands }, { colorScheme: scheme, viewport: { width: 1242, height: 620 } });
    let page = await open();
    await page.locator(".track-chip").first().waitFor();
    await page.click('.cell-meta[data-file-idx="1"][data-meta-field="title"]', { button: "right" });
    await page.click('.cell-meta[data-file-idx="3"][data-meta-field="date"]');
    await page.keyboard.type("19");
    await page.keyboard.press("Enter");
    await page.click('.track-chip[data-file-idx="0"][data-track-id="3"]', { button: "middle" });
    await page.hover('.flag-picker-item[data-ietf="fr-CA"]');
    await page.waitForTimeout(300);
    await shot(page, "streams-picker-track", scheme);

    page = await open();
    await page.locator(".track-chip").first().waitFor();
    await page.click('.cell-episode >> nth=2');
    await page.keyboard.press("Enter");
    await page.click('.filter-chip[data-filter-type="audio"][data-filter-ietf="en"]', { button: "middle" });
    await page.waitForTimeout(300);
    await shot(page, "streams-picker-filter", scheme);
  });

  test.each(schemes)("stream selector with sidecar tracks, %s", async (scheme) => {
    const files = [
      file("/films/Movie (2001).mkv", "Movie (2001)", [
        track(0, "video", "und", { language_ietf: null, name: "Movie (2001)", bitrate_bps: 4_000_000 }),
        track(1, "audio", "en", { bitrate_bps: 640_000, default_track: true }),
        track(2, "subtitles", "en", { name: "English" }),
        track(3, "audio", "en", { commentary: true, commentary_stored: true, sidecar: "/films/Movie (2001).Commentary.en.ac3" }),
        track(4, "subtitles", "en", { name: "English", sidecar: "/films/Movie (2001).en.srt" }),
        track(5, "subtitles", "en", { forced: true, forced_stored: true, name: "English [Forced]", sidecar: "/films/Movie (2001).en.forced.srt" }),
        track(6, "subtitles", "pt", { language_ietf: "pt-BR", name: "Portuguese", sidecar: "/films/Movie (2001).pt-BR.ass" }),
      ], { segment_title: "Movie (2001)", title_tag: "Movie (2001)", date_released: "2001" }),
      file("/films/Other.mkv", "Other", [
        track(0, "video", "und", { language_ietf: null, name: "Other" }),
        track(1, "audio", "fr", { default_track: true }),
        track(2, "subtitles", "de", { name: "German", sidecar: "/films/Other.de.srt", sidecar_charset: "WINDOWS-1252" }),
      ], { segment_title: "Other", title_tag: "Other", warnings: ["sidecar not added: mkvmerge --identify failed for /films/Other.es.srt: unknown format"] }),
    ];
    const page = await openPage(
      "streams.html",
      { label: "streams", commands: { check_vlc: { value: true }, get_probe_rows: { value: asRows(files) }, get_probe_failures: { value: [] } } },
      { colorScheme: scheme, viewport: { width: 1242, height: 620 } },
    );
    await page.locator(".track-chip").first().waitFor();
    await page.hover('.track-chip[data-file-idx="0"][data-track-id="5"]');
    await page.waitForTimeout(400);
    await shot(page, "streams-sidecars", scheme);
    await page.hover('.cell-episode >> nth=1');
    await page.waitForTimeout(300);
    await shot(page, "streams-sidecars-file-tooltip", scheme);
  });
});
