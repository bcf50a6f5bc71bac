import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import type { FileSelection, ProbedFile, ProbedTrack } from "../../../ui/shared/types";
import type { PageFile, PageTrack } from "../../../ui/streams/probe-rows";
import {
  buildSelections,
  filesFromRows,
  hardLinksNote,
  preferencesOf,
  takePreferences,
  fileToProcess,
  fileWillBeProcessed,
  effectiveTitle,
  expectedSubtitleName,
  needsRenaming,
  needsSync,
  newState,
  outputName,
  outputSizeMb,
  setSelected,
  stageTitle,
  stageTrack,
  willBeProcessed,
  remuxes,
  setSubtitleRole,
  subtitleRole,
  writtenName,
  type SubtitleRole,
} from "../../../ui/streams/state";
import { asRows, file, THREE_FILES, track } from "../streams-fixtures";

const stateOf = (...files: ProbedFile[]) => newState(files);

describe("needs sync", () => {
  const sub = (extra: Partial<ProbedTrack>) => track(0, "subtitles", "fr", extra);
  test.each<[string, ProbedTrack, boolean]>([
    ["forced found, not stored", sub({ forced: true, name: "French [Forced]" }), true],
    ["hearing impaired found, not stored", sub({ hearing_impaired: true, name: "French [Hearing Impaired]" }), true],
    ["audio description found, not stored", track(0, "audio", "en", { audio_description: true }), true],
    ["commentary found, not stored", track(0, "audio", "en", { commentary: true }), true],
    ["stored true, now false: not counted", sub({ forced_stored: true, hearing_impaired_stored: true, name: "French" }), false],
    ["tag differs from stored", sub({ language_ietf_stored: "fr-CA", name: "French" }), true],
    ["tag differs only in case", sub({ language_ietf_stored: "FR", name: "French" }), false],
    ["tag absent vs stored empty", sub({ language_ietf: null, language_ietf_stored: "" }), false],
    ["tag absent vs stored", sub({ language_ietf: null, language_ietf_stored: "fr" }), true],
    ["forced subtitle named as expected", sub({ forced: true, forced_stored: true, name: "French [Forced]" }), false],
    ["forced subtitle named plainly", sub({ forced: true, forced_stored: true, name: "French" }), true],
    ["hearing impaired wins over forced", sub({ forced: true, forced_stored: true, hearing_impaired: true, hearing_impaired_stored: true, name: "French [Hearing Impaired]" }), false],
    ["three-letter code: label is the code", sub({ language: "fre", forced: true, forced_stored: true, name: "FRE [Forced]" }), false],
    ["subtitle without tag: name never checked", sub({ language_ietf: null, language_ietf_stored: null, name: "anything" }), false],
    ["subtitle with no name when one is expected", sub({ name: null }), true],
    ["audio with a name", track(0, "audio", "en", { name: "Stereo" }), true],
    ["audio with an empty name, marked original", track(0, "audio", "en", { name: "", original: true }), false],
    ["audio in the original language, not marked: tidy", track(0, "audio", "en", { name: "" }), false],
    ["video named as the title", track(0, "video", "und", { language_ietf: null, name: "Pilot" }), false],
    ["video named otherwise", track(0, "video", "und", { language_ietf: null, name: "pilot" }), true],
    ["video without a name", track(0, "video", "und", { language_ietf: null }), true],
  ])("%s → %s", (_name, probed, expected) => {
    const state = stateOf(file("/tv/Pilot.mkv", "Pilot", [probed], { segment_title: "Pilot" }));
    expect(needsSync(state, 0, probed)).toBe(expected);
  });

  test("staging another title makes the video track need sync, and its edit carries the new title", () => {
    const video = track(0, "video", "und", { language_ietf: null, name: "Pilot" });
    const state = stateOf(file("/tv/Pilot.mkv", "Pilot", [video], { segment_title: "Pilot" }));
    let changes = 0;
    state.onChange = () => changes++;
    stageTitle(state, 0, "The Pilot");
    expect(changes).toBe(1);
    expect(needsSync(state, 0, video)).toBe(true);
    expect(buildSelections(state)[0]!.track_edits.map((edit) => edit.name)).toEqual(["The Pilot"]);
  });

  test.each<[string, Partial<ProbedTrack>, string | null]>([
    ["forced", { forced: true }, "French [Forced]"],
    ["hearing impaired and forced", { forced: true, hearing_impaired: true }, "French [Hearing Impaired]"],
    ["plain", {}, "French"],
    ["three-letter code", { language: "fre", forced: true }, "FRE [Forced]"],
    ["no tag", { language_ietf: null }, null],
    ["empty tag", { language_ietf: "" }, null],
  ])("expected subtitle name, %s", (_name, extra, expected) => {
    expect(expectedSubtitleName(track(0, "subtitles", "fr", extra))).toBe(expected);
  });
});

test.each<[string, Partial<ProbedFile>, string | undefined, string]>([
  ["staged wins", { segment_title: "S", title_tag: "T" }, "Staged", "Staged"],
  ["staged empty text", { segment_title: "S" }, "", ""],
  ["segment title first", { segment_title: "S", title_tag: "T" }, undefined, "S"],
  ["empty segment title is used", { segment_title: "", title_tag: "T" }, undefined, ""],
  ["then the title tag", { title_tag: "T" }, undefined, "T"],
  ["then the episode name", {}, undefined, "Pilot"],
])("effective title: %s", (_name, extra, staged, expected) => {
  const state = stateOf(file("/tv/a.mkv", "Pilot", [], extra));
  if (staged !== undefined) state.stagedTitles.set(0, staged);
  expect(effectiveTitle(state, 0)).toBe(expected);
});

test.each<[string, string, string, boolean]>([
  ["/tv/Show.S01E02.mkv", "S01E02", "S01E02.mkv", true],
  ["/tv/S01E02.mkv", "S01E02", "S01E02.mkv", false],
  ["C:\\tv\\S01E02.mkv", "S01E02", "S01E02.mkv", true], // one name here, in the current folder
  ["/tv/S01E02.mp4", "S01E02", "S01E02.mkv", true],
  ["/tv/Movie.MKV", "Movie", "Movie.MKV", false],
  ["/tv/Movie.2020.mp4", "Movie.2020", "Movie.2020.mkv", false],
  ["/tv/Movie", "Movie", "Movie.mkv", false],
  ["/tv/Movie.", "Movie.", "Movie..mkv", false],
])("output name of %s (%s): %s, renaming %s", (path, episode, output, renaming) => {
  const probed = file(path, episode, []);
  expect(outputName(probed, "/")).toBe(output);
  expect(needsRenaming(probed, "/")).toBe(renaming);
});

describe("output-size estimate", () => {
  const probed = (extra: Partial<ProbedFile> = {}, audioBitrate: number | null = 200_000) =>
    file("/tv/a.mkv", "S01E01", [
      track(0, "video", "und", { bitrate_bps: 1_000_000 }),
      track(1, "audio", "en", { bitrate_bps: audioBitrate }),
      track(2, "audio", "ja", { bitrate_bps: 100_000 }),
      track(3, "subtitles", "en"),
    ], { file_size_mb: 500, duration_ns: 8_388_608e3, ...extra });
  test.each<[string, ProbedFile, number[], number | null]>([
    ["every video and audio kept: the file's size, subtitles aside", probed(), [0, 1, 2], 500],
    ["sum of the kept bitrates over the duration", probed(), [0, 2, 3], 1_100_000 * 8.388608 / 8 / 1048576],
    ["no video kept counts as 0", probed(), [2], 100_000 * 8.388608 / 8 / 1048576],
    ["nothing of either kept: no estimate", probed(), [3], null],
    ["a kept track without bitrate: no estimate", probed({}, null), [0, 1], null],
    ["no duration: no estimate", probed({ duration_ns: null }), [0, 2], null],
  ])("%s", (_name, probedFile, kept, expected) => {
    const state = stateOf(probedFile);
    for (const probedTrack of probedFile.tracks) setSelected(state, 0, probedTrack.id, kept.includes(probedTrack.id));
    const estimate = outputSizeMb(state, 0);
    if (expected === null) expect(estimate).toBeNull();
    else expect(estimate).toBeCloseTo(expected, 9);
  });
});

describe("building the selections", () => {
  test("one per file, edits for staged or out-of-sync selected tracks, names per type, the original flag as stored, reselected ids last", () => {
    const files = [
      file("/tv/Show.S01E01.mkv", "S01E01", [
        track(0, "video", "und", { language_ietf: null, uid: "123456789012345678", name: "old" }),
        track(1, "audio", "en", { name: "Stereo", commentary: true }),
        track(2, "audio", "ja"),
        track(3, "subtitles", "xyz", { language_ietf: null, name: "Signs" }),
        track(4, "subtitles", "en", { hearing_impaired: true, name: "English" }),
        track(5, "buttons", "und", { language_ietf: null }),
      ]),
      file("/tv/Movie.mp4", "Movie", [track(0, "video", "und", { language_ietf: null, name: "Movie" })], { title_tag: "Movie" }),
    ];
    const state = stateOf(...files);
    stageTrack(state, 0, 3); // in sync, confirmed by hand
    stageTrack(state, 0, 2);
    setSelected(state, 0, 2, false); // staged but dropped: no edit
    setSelected(state, 0, 0, false);
    setSelected(state, 0, 0, true);
    state.stagedDates.set(1, "");

    const [first, second] = buildSelections(state);
    expect(first).toEqual({
      probe_index: 0,
      input_path: "/tv/Show.S01E01.mkv",
      episode_stem: "S01E01",
      title: "S01E01",
      title_staged: false,
      date: null,
      selected_track_ids: [1, 3, 4, 5, 0],
      track_edits: [
        { track_id: 0, track_uid: "123456789012345678", name: "S01E01", language_ietf: null, forced: false, hearing_impaired: false, commentary: false, text_descriptions: false },
        { track_id: 1, track_uid: "9001", name: "", language_ietf: "en", forced: false, hearing_impaired: false, commentary: true, text_descriptions: false },
        { track_id: 3, track_uid: "9003", name: null, language_ietf: null, forced: false, hearing_impaired: false, commentary: false, text_descriptions: false },
        { track_id: 4, track_uid: "9004", name: "English [Hearing Impaired]", language_ietf: "en", forced: false, hearing_impaired: true, commentary: false, text_descriptions: false },
      ],
    });
    expect(second).toEqual({
      probe_index: 1,
      input_path: "/tv/Movie.mp4",
      episode_stem: null,
      title: "Movie",
      title_staged: false,
      date: "",
      selected_track_ids: [0],
      track_edits: [],
    });
    expect(willBeProcessed(files[1]!, second!, "/")).toBe(true); // an empty date is a change
  });
});

// The same table drives the backend's unit tests: both sides must decide alike.
test("the file to process, kept up after each change to one file or to any, always says whether one will be", () => {
  const state = newState(Array.from({ length: 5 }, () => structuredClone(THREE_FILES[0]!))); // tidy files
  const anyWill = () => state.files.some((_file, index) => fileWillBeProcessed(state, index));
  let known = fileToProcess(state, null);
  expect(known).toBeNull();
  // a fixed walk of drops, takes back, titles staged and looks at the whole library
  let seed = 7;
  const next = (below: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % below;
  for (let step = 0; step < 200; step++) {
    const fileIndex = next(5);
    const trackId = state.files[fileIndex]!.tracks[next(state.files[fileIndex]!.tracks.length)]!.id;
    const kind = next(10);
    if (kind < 8) setSelected(state, fileIndex, trackId, !state.selection[fileIndex]!.includes(trackId));
    else if (kind === 8) state.stagedTitles.set(fileIndex, "Title");
    known = fileToProcess(state, known, kind === 9 ? undefined : fileIndex);
    expect(known !== null, `step ${step}`).toBe(anyWill());
    if (known !== null) expect(fileWillBeProcessed(state, known)).toBe(true);
  }
});

describe("will be processed (shared cases)", () => {
  interface Case {
    what: string;
    track_ids: number[];
    sidecar_ids?: number[];
    selection: FileSelection;
    will_be_processed: boolean;
    remuxes: boolean;
    written_name: string;
  }
  const table = JSON.parse(readFileSync(new URL("../../cases/will_be_processed.json", import.meta.url), "utf8")) as { cases: Case[] };
  test.each(table.cases.map((c) => [c.what, c] as const))("%s", (_what, c) => {
    const sidecars = (c.sidecar_ids ?? []).map((id) => track(id, "subtitles", "en", { sidecar: `/m/a.${id}.srt` }));
    const probed = file(c.selection.input_path, "x", [...c.track_ids.map((id) => track(id, "audio", "en")), ...sidecars]);
    expect(willBeProcessed(probed, c.selection, "/")).toBe(c.will_be_processed);
    expect(remuxes(probed, c.selection, "/")).toBe(c.remuxes);
    expect(writtenName(c.selection, "/")).toBe(c.written_name);
  });
});

test("the columns give back every field of the records, whatever the order of the flags' bits", () => {
  // every value told apart from the others: a field read from another's place shows
  const base = track(0, "audio", "en", { uid: "1", codec: "c", name: "n", language_ietf: "x", language_ietf_stored: "y", bitrate_bps: 5 });
  const flags = (Object.keys(base) as (keyof ProbedTrack)[]).filter((key) => typeof base[key] === "boolean");
  const tracks = flags.map((flag, id) => ({ ...base, id, [flag]: true }));
  const files = [
    file("/p", "e", tracks, { file_size_mb: 3, duration_ns: 7, title_tag: "t", segment_title: "s", date_released: "r", date_recorded: "d", metadata_editable: false, tags_fragmented: true, warnings: ["w", "e"], hard_links: 3 }),
    file("/q", "f", []),
    file("/r", "n", [{ ...base, id: 9, name: null, language_ietf: null, sidecar: "/r.en.srt" }]),
  ];
  const rows = asRows(files);
  // the page's records leave out what no page reads
  const held = files.map((f) => ({ ...f, tracks: f.tracks.map(({ sidecar_charset: _unread, ...kept }) => kept) }));
  // a held track's flags are read by name, not kept as members of their own
  const trackKeys = Object.keys(held[0]!.tracks[0]!) as (keyof PageTrack)[];
  const membersOf = (t: PageTrack) => Object.fromEntries(trackKeys.map((key) => [key, t[key]]));
  const asMembers = (made: PageFile[]) => made.map((f) => ({ ...f, tracks: f.tracks.map(membersOf) }));
  expect(asMembers(filesFromRows(rows))).toEqual(held);
  // the bits' order is the sender's
  const reversedBits = (bits: number, count: number): number => [...Array(count).keys()].reduce((out, n) => out | ((bits >> n) & 1) << (count - 1 - n), 0);
  const reversed = {
    ...rows,
    track_flags: [...rows.track_flags].reverse(),
    tracks: { ...rows.tracks, flags: rows.tracks.flags.map((bits) => reversedBits(bits, rows.track_flags.length)) },
  };
  expect(asMembers(filesFromRows(reversed))).toEqual(held);
  expect(filesFromRows(asRows([]))).toEqual([]);
  // a flag set by name changes that flag alone
  for (const flag of flags) {
    const made = filesFromRows(rows)[0]!.tracks[0]!;
    const before = membersOf(made);
    (made as unknown as Record<string, boolean>)[flag] = !before[flag];
    expect(membersOf(made)).toEqual({ ...before, [flag]: !before[flag] });
  }
});

test("a file of several hard links says what Remux does with it under each choice, and the choice is kept", () => {
  const linked = file("/tv/a.mkv", "a", [], { hard_links: 2 });
  expect(hardLinksNote(file("/tv/b.mkv", "b", []), "skip")).toBeNull();
  expect(hardLinksNote(linked, "skip")).toBe("has 2 hard links: Remux leaves it alone, since editing it would change the other copies too");
  expect(hardLinksNote(linked, "separate")).toMatch(/^has 2 hard links: Remux writes this name as a new file/);
  expect(hardLinksNote(linked, "edit")).toMatch(/a change that needs a remux is refused$/);
  const state = newState();
  for (const [given, taken] of [["edit", "edit"], ["separate", "separate"], ["all", "skip"], [undefined, "skip"]] as const) {
    takePreferences(state, { hard_links: given as "edit" });
    expect(preferencesOf(state).hard_links).toBe(taken);
  }
});

test("a subtitle track has one role at a time: the picker's choice sets it and clears the others", () => {
  const roles = (t: ProbedTrack) => [t.forced, t.hearing_impaired, t.audio_description];
  const cases: [SubtitleRole, boolean[]][] = [
    ["normal", [false, false, false]],
    ["forced", [true, false, false]],
    ["hearing_impaired", [false, true, false]],
    ["text_descriptions", [false, false, true]],
  ];
  for (const [role, flags] of cases) {
    const subtitles = track(2, "subtitles", "en", { forced: true, hearing_impaired: true, audio_description: true });
    setSubtitleRole(subtitles, role);
    expect(roles(subtitles), role).toEqual(flags);
    expect(subtitleRole(subtitles)).toBe(role);
  }
});
