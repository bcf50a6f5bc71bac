// What Remux will write to a file, line by line, read from the selection the
// window sends: the tooltips list it, so nothing changes on disk unseen.

import { TRACK_FLAGS } from "../shared/track-properties";
import type { FileSelection, TrackEdit } from "../shared/types";
import type { PageFile, PageTrack } from "./probe-rows";
import { baseName, buildSelection, filterKey, remuxes, willBeProcessed, writtenName, type StreamsState } from "./state";

/** A text in quotes, or "none". */
const quoted = (text: string | null | undefined): string => (text == null || text === "" ? "none" : JSON.stringify(text));

/** "forced no → yes" when the flag changes. */
function flagChange(name: string, before: boolean, after: boolean | null | undefined): string | null {
  if (after == null || before === after) return null;
  return `${name} ${after ? "no → yes" : "yes → no"}`;
}

/** What one track's edit changes: "name "English (SDH)" → "English [Hearing Impaired]", forced no → yes". */
export function editChanges(track: PageTrack, edit: TrackEdit): string[] {
  const changes: (string | null)[] = [];
  const stored = track.language_ietf_stored ?? "";
  if (edit.language_ietf != null && edit.language_ietf.toLowerCase() !== stored.toLowerCase())
    changes.push(`language ${quoted(stored)} → ${quoted(edit.language_ietf)}`);
  for (const flag of TRACK_FLAGS) {
    const label = track.track_type === "subtitles" ? flag.subtitleLabel : flag.label;
    changes.push(flagChange(label, track[flag.stored], edit[flag.edit]));
  }
  if (edit.name != null && edit.name !== (track.name ?? ""))
    changes.push(`name ${quoted(track.name)} → ${edit.name === "" ? "removed" : quoted(edit.name)}`);
  return changes.filter((change): change is string => change !== null);
}

/** What Remux changes of one track of a file; empty when the track is dropped or left as it is. */
export function trackChanges(state: StreamsState, fileIndex: number, track: PageTrack): string[] {
  const selection = buildSelection(state, fileIndex);
  if (!willBeProcessed(state.files[fileIndex]!, selection, state.separators)) return [];
  const edit = selection.track_edits.find((candidate) => candidate.track_id === track.id);
  return edit ? editChanges(track, edit) : [];
}

const trackLabel = (track: PageTrack): string => `${track.track_type} ${filterKey(track)}`;

/** "audio order en, ja → ja, en" for each type whose kept tracks change places. */
function orderChanges(file: PageFile, selection: FileSelection): string[] {
  const order = selection.track_order;
  if (!order) return [];
  const kept = file.tracks.filter((track) => selection.selected_track_ids.includes(track.id));
  const byId = new Map(file.tracks.map((track) => [track.id, track]));
  const lines: string[] = [];
  for (const type of new Set(kept.map((track) => track.track_type))) {
    const before = kept.filter((track) => track.track_type === type);
    const after = order.map((id) => byId.get(id)!).filter((track) => track?.track_type === type);
    if (before.every((track, at) => after[at] === track)) continue;
    const languages = (tracks: PageTrack[]): string => tracks.map(filterKey).join(", ");
    lines.push(`${type} order ${languages(before)} → ${languages(after)}`);
  }
  return lines;
}

/** The title a file's output carries: a remux always writes one, an edit in place only a staged one. */
function titleChange(file: PageFile, selection: FileSelection, remux: boolean): string | null {
  if (!remux && !selection.title_staged) return null;
  const before = file.segment_title ?? "";
  if (!selection.title_staged && selection.title === before) return null;
  return `title ${quoted(before)} → ${quoted(selection.title)}`;
}

/**
 * Every change Remux will make to the file, as the command line's plan lists
 * them ("name none → "S01E02""); empty when the file will not be processed.
 */
export function fileChanges(state: StreamsState, fileIndex: number): string[] {
  const file = state.files[fileIndex]!;
  const selection = buildSelection(state, fileIndex);
  const { separators } = state;
  if (!willBeProcessed(file, selection, separators)) return [];
  const lines: string[] = [];
  const name = baseName(file.path, separators);
  const output = writtenName(selection, separators);
  if (output !== name) lines.push(`file name ${quoted(name)} → ${quoted(output)}`);
  const dropped = file.tracks.filter((track) => !selection.selected_track_ids.includes(track.id));
  if (dropped.length > 0) lines.push(`drops ${dropped.map(trackLabel).join(", ")}`);
  lines.push(...orderChanges(file, selection));
  const title = titleChange(file, selection, remuxes(file, selection, separators));
  if (title) lines.push(title);
  if (selection.date != null) {
    const before = file.date_released ?? file.date_recorded ?? "";
    lines.push(`date ${quoted(before)} → ${selection.date === "" ? "removed" : quoted(selection.date)}`);
  }
  for (const edit of selection.track_edits) {
    const track = file.tracks.find((candidate) => candidate.id === edit.track_id);
    const changes = track ? editChanges(track, edit) : [];
    if (track && changes.length > 0) lines.push(`${trackLabel(track)}: ${changes.join(", ")}`);
  }
  return lines;
}
