import { describe, expect, test } from "vitest";
import type { ProbedFile } from "../../../ui/shared/types";
import { dateState, metaDisplay, titleState } from "../../../ui/streams/meta";
import { filterKey, isSelected, moveFilterLanguage, newState, renameStem, setSelected } from "../../../ui/streams/state";
import { file, track } from "../streams-fixtures";

const movie = (extra: Partial<ProbedFile>) => file("/films/Alien.mkv", "Alien", [], extra);

describe("title and date states", () => {
  test.each<[string, Partial<ProbedFile>, string, string]>([
    ["both empty", {}, "none", ""],
    ["equal", { title_tag: "Alien", segment_title: "Alien" }, "ok", "Alien"],
    ["equal, fragmented", { title_tag: "Alien", segment_title: "Alien", tags_fragmented: true }, "fragmented", "Alien"],
    ["only the segment title", { title_tag: "", segment_title: "Alien" }, "mismatch", "Alien"],
    ["only the tag", { title_tag: "Alien" }, "mismatch", "Alien"],
    ["different", { title_tag: "Alien", segment_title: "Aliens" }, "conflict", ""],
  ])("title: %s", (_name, extra, state, value) => {
    expect(titleState(movie(extra))).toEqual({ state, value });
  });

  test.each<[string, Partial<ProbedFile>, string, string]>([
    ["both empty", {}, "none", ""],
    ["equal", { date_released: "1979", date_recorded: "1979" }, "ok", "1979"],
    ["one", { date_recorded: "1979" }, "mismatch", "1979"],
    ["different", { date_released: "1979", date_recorded: "1980" }, "conflict", ""],
    ["fragments mean nothing for dates", { date_released: "1979", date_recorded: "1979", tags_fragmented: true }, "ok", "1979"],
  ])("date: %s", (_name, extra, state, value) => {
    expect(dateState(movie(extra))).toEqual({ state, value });
  });

  test.each<[string, Partial<ProbedFile>, string | undefined, string, string | null]>([
    ["staged wins", { title_tag: "Alien", segment_title: "Alien" }, "Mine", "Mine", "cell-meta-staged"],
    ["staged empty shows a dash", {}, "", "-", "cell-meta-staged"],
    ["ok is plain", { title_tag: "Alien", segment_title: "Alien" }, undefined, "Alien", null],
    ["fragmented warns", { title_tag: "Alien", segment_title: "Alien", tags_fragmented: true }, undefined, "Alien", "cell-meta-mismatch"],
    ["mismatch warns", { segment_title: "Alien" }, undefined, "Alien", "cell-meta-mismatch"],
    ["conflict is a warning dash", { title_tag: "Alien", segment_title: "Aliens" }, undefined, "-", "cell-meta-mismatch"],
    ["none is a warning dash", {}, undefined, "-", "cell-meta-mismatch"],
    ["read-only: no colour", { title_tag: "Alien", segment_title: "Aliens", metadata_editable: false }, undefined, "-", null],
    ["read-only staged: no colour", { metadata_editable: false }, "Mine", "Mine", null],
  ])("title display: %s", (_name, extra, staged, text, colour) => {
    const state = newState([movie(extra)]);
    if (staged !== undefined) state.stagedTitles.set(0, staged);
    expect(metaDisplay(state, 0, "title")).toEqual({ text, colour });
  });
});

describe("moving a filter chip's tracks to another language", () => {
  const library = () => [
    file("/tv/S01E01.mkv", "S01E01", [track(0, "video", "und"), track(1, "audio", "en"), track(2, "audio", "fr"), track(3, "subtitles", "en")]),
    file("/tv/S01E02.mkv", "S01E02", [track(0, "video", "und"), track(1, "audio", "en", { language_ietf: "en-US" }), track(2, "audio", "en")]),
  ];
  const keys = (state: ReturnType<typeof newState>) =>
    state.files.map((f) => f.tracks.filter((t) => t.track_type === "audio").map(filterKey));

  test.each<[string, boolean | null, boolean[]]>([
    ["merged into a chip that is on: selected", true, [true, true]],
    ["merged into a chip that is off: deselected", false, [false, false]],
    ["relabelled (no chip for the tag): selection kept", null, [false, true]],
  ])("%s", (_name, targetOn, selectedAfter) => {
    const state = newState(library());
    setSelected(state, 0, 1, false); // dropped by hand before the move
    let changes = 0;
    state.onChange = () => changes++;
    const moved = moveFilterLanguage(state, "audio", "en", "fr", targetOn);
    expect(moved.map(({ fileIndex, track: t }) => `${fileIndex}:${t.id}`)).toEqual(["0:1", "1:2"]);
    expect(keys(state)).toEqual([["fr", "fr"], ["en-US", "fr"]]);
    expect(state.files[0]!.tracks[3]!.language_ietf).toBe("en"); // subtitles are another type
    expect([isSelected(state, 0, 1), isSelected(state, 1, 2)]).toEqual(selectedAfter);
    expect([...state.staged]).toEqual(["0:1", "1:2"]);
    expect(changes).toBe(1);
  });

  test("the key's own tag moves nothing; a tag with a region sets the code to its language", () => {
    const state = newState(library());
    expect(moveFilterLanguage(state, "audio", "en", "en", null)).toEqual([]);
    expect(state.staged.size).toBe(0);
    moveFilterLanguage(state, "audio", "en", "es-MX", null);
    expect(state.files[1]!.tracks[2]).toMatchObject({ language: "es", language_ietf: "es-MX" });
  });
});

test.each([
  ["D:\\TV\\show.s01e02.mkv", "\\/", "show.s01e02"],
  ["D:\\TV\\show.s01e02.mkv", "/", "D:\\TV\\show.s01e02"],
  ["/tv/show.s01e02.mkv", "/", "show.s01e02"],
  ["/tv/.hidden", "/", ".hidden"],
  ["/tv/.hidden.mkv", "/", ".hidden"],
  ["/tv/noext", "/", "noext"],
])("the rename editor offers %s (separators %s) as %s", (path, separators, stem) => {
  expect(renameStem(path, separators)).toBe(stem);
});
