// A plan made by rules (tarnwick-cli) against the selections the Stream
// Selector builds for the same clicks, on the fixture library's records.
// The backend's tests read the same table: its rules must give these clicks
// and these selections.
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import type { FileSelection, ProbedFile } from "../../../ui/shared/types";
import { FLAGS_OFF } from "../streams-fixtures";
import {
  buildSelections,
  moveLanguage,
  newState,
  setDefault,
  setDefaultLanguage,
  setSelected,
  stageDate,
  stageTitle,
  stageTrack,
  type StreamsState,
} from "../../../ui/streams/state";
import { filterKeys } from "../../../ui/streams/table";

interface Clicks {
  selected: number[];
  staged: number[];
  staged_title: string | null;
  staged_date: string | null;
}

/** A gesture in the filter bar or on the chips, made after the clicks. */
type Gesture =
  | { default: "audio" | "subtitles"; language: string }
  | { no_default: "audio" | "subtitles" }
  | { order: "audio" | "subtitles"; languages: string[] };

/** Each language moved to its place in the bar; one already there is nudged, as a user would move it to say so. */
function putInOrder(state: StreamsState, type: "audio" | "subtitles", languages: string[]): void {
  let bar = filterKeys(state)[type];
  const move = (key: string, step: -1 | 1): void => void (bar = moveLanguage(state, type, bar, key, step));
  languages.forEach((key, place) => {
    if (bar.indexOf(key) === place) {
      const away = place + 1 < bar.length ? 1 : -1;
      move(key, away);
      move(key, away === 1 ? -1 : 1);
    }
    while (bar.indexOf(key) > place) move(key, -1);
  });
}

function make(state: StreamsState, gesture: Gesture): void {
  if ("default" in gesture) setDefaultLanguage(state, gesture.default, gesture.language);
  else if ("no_default" in gesture)
    state.files.forEach((file, fileIndex) => {
      for (const track of file.tracks) if (track.track_type === gesture.no_default) setDefault(state, fileIndex, track, false);
    });
  else putInOrder(state, gesture.order, gesture.languages);
}

const read = JSON.parse(readFileSync(new URL("../../cases/rules_plans.json", import.meta.url), "utf8")) as {
  files: ProbedFile[];
  plans: {
    what: string;
    args: string[];
    settings?: { mark_original?: boolean };
    clicks: Clicks[];
    window?: Gesture[];
    selections: FileSelection[];
  }[];
};
// A flag the records leave out is off, as the backend's reader takes it.
const table = {
  ...read,
  files: read.files.map((file) => ({ ...file, tracks: file.tracks.map((track) => ({ ...FLAGS_OFF, ...track })) })),
};

describe("plans by rules are the window's selections (shared cases)", () => {
  test.each(table.plans.map((plan) => [plan.what, plan] as const))("%s", (_what, plan) => {
    const state = newState(structuredClone(table.files));
    state.markOriginal = plan.settings?.mark_original ?? false;
    plan.clicks.forEach((clicks, fileIndex) => {
      for (const track of table.files[fileIndex]!.tracks)
        if (!clicks.selected.includes(track.id)) setSelected(state, fileIndex, track.id, false);
      if (clicks.staged_title !== null) stageTitle(state, fileIndex, clicks.staged_title);
      if (clicks.staged_date !== null) stageDate(state, fileIndex, clicks.staged_date);
      for (const id of clicks.staged) stageTrack(state, fileIndex, id); // the right-click on a chip that needs sync
    });
    for (const gesture of plan.window ?? []) make(state, gesture);
    expect(buildSelections(state)).toEqual(plan.selections);
  });
});
