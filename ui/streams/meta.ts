// The title and date of a file: whether its two places agree, and how a cell shows it.

import type { ProbedFile } from "../shared/types";
import type { StreamsState } from "./state";

export type MetaField = "title" | "date";
export type MetaState = "none" | "ok" | "fragmented" | "mismatch" | "conflict";

export interface MetaValue {
  state: MetaState;
  /** The value the state stands for; empty for none and conflict. */
  value: string;
}

/** The two places a file keeps a value, and whether they agree. */
function compare(first: string, second: string): MetaValue {
  if (first === "" && second === "") return { state: "none", value: "" };
  if (first === second) return { state: "ok", value: first };
  if (first === "" || second === "") return { state: "mismatch", value: first || second };
  return { state: "conflict", value: "" };
}

export function titleState(file: ProbedFile): MetaValue {
  const compared = compare(file.title_tag ?? "", file.segment_title ?? "");
  return compared.state === "ok" && file.tags_fragmented ? { ...compared, state: "fragmented" } : compared;
}

export const dateState = (file: ProbedFile): MetaValue => compare(file.date_released ?? "", file.date_recorded ?? "");

export const metaState = (file: ProbedFile, field: MetaField): MetaValue =>
  field === "title" ? titleState(file) : dateState(file);

/** The one value a file holds for the field, which adopting stages; null when there is none or it cannot be edited. */
export function adoptableValue(file: ProbedFile, field: MetaField): string | null {
  const { state: agreement, value } = metaState(file, field);
  const single = agreement === "mismatch" || (field === "title" && agreement === "fragmented");
  return file.metadata_editable && single ? value : null;
}

export interface MetaDisplay {
  text: string;
  colour: "cell-meta-staged" | "cell-meta-mismatch" | null;
}

/** What a title or date cell shows; a staged value wins over the file's own. */
export function metaDisplay(state: StreamsState, fileIndex: number, field: MetaField): MetaDisplay {
  const file = state.files[fileIndex]!;
  const staged = (field === "title" ? state.stagedTitles : state.stagedDates).get(fileIndex);
  const colour = (name: MetaDisplay["colour"]): MetaDisplay["colour"] => (file.metadata_editable ? name : null);
  if (staged !== undefined) return { text: staged || "-", colour: colour("cell-meta-staged") };
  const { state: agreement, value } = metaState(file, field);
  if (agreement === "ok") return { text: value, colour: null };
  if (agreement === "mismatch" || agreement === "fragmented") return { text: value, colour: colour("cell-meta-mismatch") };
  return { text: "-", colour: colour("cell-meta-mismatch") };
}
