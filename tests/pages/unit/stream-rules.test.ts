// The Stream Selector's rules, from the case table the backend's tests read too.
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { languageLabel } from "../../../ui/shared/languages";
import type { FileSelection, ProbedFile, ProbedTrack } from "../../../ui/shared/types";
import { FLAGS_OFF } from "../streams-fixtures";
import { adoptableValue, dateState, titleState } from "../../../ui/streams/meta";
import {
  baseName,
  buildSelection,
  effectiveTitle,
  expectedSubtitleName,
  needsRenaming,
  needsSync,
  newState,
  proposedTracks,
  outputName,
  outputSizeMb,
  renameStem,
  setSelected,
  trackKey,
  type StreamsState,
} from "../../../ui/streams/state";

interface Choices {
  selected: number[];
  staged: number[];
  staged_title: string | null;
  staged_date: string | null;
}

type Partial<T> = { [K in keyof T]?: T[K] };

const table = JSON.parse(readFileSync(new URL("../../cases/stream_rules.json", import.meta.url), "utf8")) as {
  track: ProbedTrack;
  file: ProbedFile;
  needs_sync: {
    what: string;
    track: Partial<ProbedTrack>;
    staged_title?: string;
    mark_original?: boolean;
    needs_sync: boolean;
    expected_subtitle_name: string | null;
  }[];
  effective_title: { what: string; file: Partial<ProbedFile>; staged_title?: string; title: string }[];
  file_name: { what: string; path: string; separators: string; base_name: string; stem: string }[];
  output_name: {
    what: string;
    file: Partial<ProbedFile>;
    separators: string;
    names?: { rename: boolean; keep_show_name: boolean };
    output_name: string;
    needs_renaming: boolean;
  }[];
  output_size: { what: string; file: Partial<ProbedFile>; selected: number[]; size_mb: number | null }[];
  meta: {
    what: string;
    file: Partial<ProbedFile>;
    title_state: string;
    title_value: string;
    date_state: string;
    date_value: string;
    adoptable_title: string | null;
    adoptable_date: string | null;
  }[];
  selection: { what: string; file: Partial<ProbedFile>; choices: Choices; mark_original?: boolean; selection: FileSelection }[];
  language_label: { code: string; label: string }[];
  sidecar_proposal: { what: string; file: Partial<ProbedFile>; proposed: number[] }[];
};

const trackOf = (changes: Partial<ProbedTrack>): ProbedTrack => ({ ...FLAGS_OFF, ...table.track, ...changes });
const fileOf = (changes: Partial<ProbedFile> = {}): ProbedFile => {
  const file = { ...table.file, ...changes };
  return { ...file, tracks: file.tracks.map((track) => trackOf(track)) };
};
const cases = <T extends { what: string }>(list: T[]) => list.map((c) => [c.what, c] as const);

/** The window's state after these clicks on one file. */
export function clicked(file: ProbedFile, choices: Choices): StreamsState {
  const state = newState([file]);
  for (const track of file.tracks) setSelected(state, 0, track.id, false);
  for (const id of choices.selected) setSelected(state, 0, id, true);
  for (const id of choices.staged) state.staged.add(trackKey(0, id));
  if (choices.staged_title !== null) state.stagedTitles.set(0, choices.staged_title);
  if (choices.staged_date !== null) state.stagedDates.set(0, choices.staged_date);
  return state;
}

describe("stream rules (shared cases)", () => {
  test.each(cases(table.needs_sync))("needs sync: %s", (_what, c) => {
    const track = trackOf(c.track);
    const state = newState([fileOf({ tracks: [track] })]);
    if (c.staged_title !== undefined) state.stagedTitles.set(0, c.staged_title);
    state.markOriginal = c.mark_original ?? false; // the setting "Mark the original language"
    expect(needsSync(state, 0, track)).toBe(c.needs_sync);
    expect(expectedSubtitleName(track)).toBe(c.expected_subtitle_name);
  });

  test.each(cases(table.sidecar_proposal))("sidecar proposal: %s", (_what, c) => {
    expect(proposedTracks(fileOf(c.file))).toEqual(c.proposed);
    expect(newState([fileOf(c.file)]).selection[0]).toEqual(c.proposed);
  });

  test.each(cases(table.effective_title))("effective title: %s", (_what, c) => {
    const state = newState([fileOf(c.file)]);
    if (c.staged_title !== undefined) state.stagedTitles.set(0, c.staged_title);
    expect(effectiveTitle(state, 0)).toBe(c.title);
  });

  test.each(cases(table.file_name))("file name and offered stem: %s", (_what, c) => {
    expect(baseName(c.path, c.separators)).toBe(c.base_name);
    expect(renameStem(c.path, c.separators)).toBe(c.stem);
  });

  test.each(cases(table.output_name))("output name: %s", (_what, c) => {
    const file = fileOf(c.file);
    const names = c.names ? { rename: c.names.rename, keepShowName: c.names.keep_show_name } : undefined;
    expect(outputName(file, c.separators, names)).toBe(c.output_name);
    expect(needsRenaming(file, c.separators, names)).toBe(c.needs_renaming);
  });

  test.each(cases(table.output_size))("output size: %s", (_what, c) => {
    const file = fileOf(c.file);
    const state = clicked(file, { selected: c.selected, staged: [], staged_title: null, staged_date: null });
    const estimate = outputSizeMb(state, 0);
    if (c.size_mb === null) expect(estimate).toBeNull();
    else expect(estimate).toBeCloseTo(c.size_mb, 9);
  });

  test.each(cases(table.meta))("title and date: %s", (_what, c) => {
    const file = fileOf(c.file);
    expect(titleState(file)).toEqual({ state: c.title_state, value: c.title_value });
    expect(dateState(file)).toEqual({ state: c.date_state, value: c.date_value });
    expect(adoptableValue(file, "title")).toBe(c.adoptable_title);
    expect(adoptableValue(file, "date")).toBe(c.adoptable_date);
  });

  test.each(cases(table.selection))("selection: %s", (_what, c) => {
    const state = clicked(fileOf(c.file), c.choices);
    state.markOriginal = c.mark_original ?? false;
    expect(buildSelection(state, 0)).toEqual(c.selection);
  });

  test.each(table.language_label.map((c) => [c.code, c.label] as const))("language label of %j: %j", (code, label) => {
    expect(languageLabel(code)).toBe(label);
  });
});
