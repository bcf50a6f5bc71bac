// The title and date of a file: whether its two places agree, and how a cell shows it.

import type { PageFile } from "./probe-rows";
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

export function titleState(file: PageFile): MetaValue {
  const compared = compare(file.title_tag ?? "", file.segment_title ?? "");
  return compared.state === "ok" && file.tags_fragmented ? { ...compared, state: "fragmented" } : compared;
}

export const dateState = (file: PageFile): MetaValue => compare(file.date_released ?? "", file.date_recorded ?? "");

export const metaState = (file: PageFile, field: MetaField): MetaValue =>
  field === "title" ? titleState(file) : dateState(file);

/** The one value a file holds for the field, which adopting stages; null when there is none or it cannot be edited. */
export function adoptableValue(file: PageFile, field: MetaField): string | null {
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

/** The first year a date cell takes: films are older than that by little. */
export const FIRST_YEAR = 1870;

/**
 * Why a date cell refuses `text` (trimmed), or null when it takes it: the
 * empty text (no date), a year from 1870 to next year, or a whole date of
 * those years that exists.
 */
export function dateRefusal(text: string, today: Date = new Date()): string | null {
  if (text === "") return null;
  const last = today.getFullYear() + 1;
  const refusal = `a year from ${FIRST_YEAR} to ${last}, or a whole date such as 1986-05-17`;
  const match = /^([0-9]{4})(?:-([0-9]{2})-([0-9]{2}))?$/.exec(text);
  if (!match) return refusal;
  const year = Number(match[1]);
  if (year < FIRST_YEAR || year > last) return refusal;
  if (match[2] === undefined) return null;
  const month = Number(match[2]);
  const day = Number(match[3]);
  // the day after the month's last is day 0 of the next
  const daysInMonth = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth ? null : `${text} is not a date: ${refusal}`;
}
