// A plan made by rules (tarnwick-cli) against the selections the Stream
// Selector builds for the same clicks, on the fixture library's records.
// The backend's tests read the same table: its rules must give these clicks
// and these selections.
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import type { FileSelection, ProbedFile } from "../../../ui/shared/types";
import { buildSelections, newState, setSelected, stageDate, stageTitle, stageTrack } from "../../../ui/streams/state";

interface Clicks {
  selected: number[];
  staged: number[];
  staged_title: string | null;
  staged_date: string | null;
}

const table = JSON.parse(readFileSync(new URL("../../cases/rules_plans.json", import.meta.url), "utf8")) as {
  files: ProbedFile[];
  plans: { what: string; args: string[]; clicks: Clicks[]; selections: FileSelection[] }[];
};

describe("plans by rules are the window's selections (shared cases)", () => {
  test.each(table.plans.map((plan) => [plan.what, plan] as const))("%s", (_what, plan) => {
    const state = newState(structuredClone(table.files));
    plan.clicks.forEach((clicks, fileIndex) => {
      for (const track of table.files[fileIndex]!.tracks)
        if (!clicks.selected.includes(track.id)) setSelected(state, fileIndex, track.id, false);
      if (clicks.staged_title !== null) stageTitle(state, fileIndex, clicks.staged_title);
      if (clicks.staged_date !== null) stageDate(state, fileIndex, clicks.staged_date);
      for (const id of clicks.staged) stageTrack(state, fileIndex, id); // the right-click on a chip that needs sync
    });
    expect(buildSelections(state)).toEqual(plan.selections);
  });
});
