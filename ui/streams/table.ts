// The table of the Stream Selector: built once as markup, then changed in place.

import { audioDescriptionOverlay, commentaryOverlay, forcedOverlay, hearingImpairedOverlay, rowToggleIcon } from "../shared/icons";
import { languageLabel, renderFlag } from "../shared/languages";
import { escapeHtml } from "../shared/text";
import type { ProbedTrack } from "../shared/types";
import { columnTemplate, columnWidths, leastWidth, type ColumnNeeds } from "./columns";
import { metaDisplay, type MetaField } from "./meta";
import {
  anyWillBeProcessed,
  chipState,
  filterKey,
  isIncomplete,
  isSelected,
  SHOWN_TYPES,
  toggleState,
  trackKey,
  tracksOfType,
  type StreamsState,
  type TrackType,
} from "./state";

const HEADERS: Record<TrackType, string> = { video: "Video", audio: "Audio", subtitles: "Subtitles" };

// ---- markup ----

function roleOverlay(track: ProbedTrack): string {
  if (track.track_type === "subtitles") {
    if (track.hearing_impaired) return hearingImpairedOverlay();
    if (track.forced) return forcedOverlay();
  } else if (track.track_type === "audio") {
    if (track.audio_description) return audioDescriptionOverlay();
    if (track.commentary) return commentaryOverlay();
  }
  return "";
}

/** `language`, with the tag beside it when the tag says something else. */
export function languageText(track: ProbedTrack): string {
  const tag = track.language_ietf;
  return tag && tag.toLowerCase() !== track.language.toLowerCase() ? `${track.language} / ${tag}` : track.language;
}

/** Flag, role overlay and language code; after an edit the code is the track's `language`. */
function chipContent(track: ProbedTrack, edited: boolean): string {
  const code = edited || !track.language_ietf ? track.language : track.language_ietf.split("-")[0]!;
  return (
    `<span class="flag-wrap">${renderFlag(track.language, track.language_ietf)}${roleOverlay(track)}</span>` +
    `<span class="track-lang">${escapeHtml(code.toUpperCase())}</span>`
  );
}

function chipClasses(state: StreamsState, fileIndex: number, track: ProbedTrack): string {
  const look = chipState(state, fileIndex, track);
  const selected = isSelected(state, fileIndex, track.id) ? "selected" : "deselected";
  return `track-chip ${selected}${look ? ` chip-${look}` : ""}`;
}

/** The values a chip carries for its tooltip, the preview and the editors. */
function chipData(fileIndex: number, track: ProbedTrack, vlcIndex: number, path: string): Record<string, string> {
  return {
    fileIdx: String(fileIndex),
    trackId: String(track.id),
    trackType: track.track_type,
    vlcIndex: String(vlcIndex),
    inputPath: path,
    codec: track.codec || track.track_type,
    language: languageText(track),
    name: track.name ?? "",
    hearingImpaired: String(track.hearing_impaired),
    audioDescription: String(track.audio_description),
    commentary: String(track.commentary),
    forced: String(track.forced),
    bitrateBps: track.bitrate_bps == null ? "" : String(track.bitrate_bps),
  };
}

const attributeNames = new Map<string, string>();
const attributeName = (key: string): string => {
  let name = attributeNames.get(key);
  if (!name) attributeNames.set(key, (name = `data-${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`));
  return name;
};
const MARKUP = /[&<>"]/;

/** `data-*` attributes; the table holds thousands, so plain texts skip the escaping. */
function dataAttributes(data: Record<string, string>): string {
  let markup = "";
  for (const key in data) {
    const text = data[key]!;
    markup += ` ${attributeName(key)}="${MARKUP.test(text) ? escapeHtml(text) : text}"`;
  }
  return markup;
}

function chipMarkup(state: StreamsState, fileIndex: number, track: ProbedTrack, vlcIndex: number): string {
  const data = chipData(fileIndex, track, vlcIndex, state.files[fileIndex]!.path);
  return (
    `<button type="button" class="${chipClasses(state, fileIndex, track)}"${dataAttributes(data)}>` +
    `${chipContent(track, false)}</button>`
  );
}

function chipsCell(state: StreamsState, fileIndex: number, type: TrackType): string {
  const tracks = tracksOfType(state.files[fileIndex]!, type);
  if (tracks.length === 0) return `<div class="td cell-empty" role="cell">—</div>`;
  const chips = tracks.map((track, vlcIndex) => chipMarkup(state, fileIndex, track, vlcIndex)).join("");
  return `<div class="td cell-chips" role="cell"><div class="track-chips">${chips}</div></div>`;
}

function metaCellClasses(state: StreamsState, fileIndex: number, field: MetaField): string {
  const { colour } = metaDisplay(state, fileIndex, field);
  const readonly = state.files[fileIndex]!.metadata_editable ? "" : " cell-meta-readonly";
  return `td cell-meta cell-meta-${field}${readonly}${colour ? ` ${colour}` : ""}`;
}

function metaCellMarkup(state: StreamsState, fileIndex: number, field: MetaField): string {
  const { text } = metaDisplay(state, fileIndex, field);
  const focusable = state.files[fileIndex]!.metadata_editable ? ` tabindex="0"` : "";
  return (
    `<div class="${metaCellClasses(state, fileIndex, field)}" role="cell"${focusable} data-file-idx="${fileIndex}" ` +
    `data-meta-field="${field}" aria-label="${field === "title" ? "Title" : "Date"}">${escapeHtml(text)}</div>`
  );
}

/** Shows a title or date cell's value again, after an edit or a cancel. */
export function redrawMetaCell(state: StreamsState, cell: HTMLElement): void {
  const fileIndex = Number(cell.dataset.fileIdx);
  const field = cell.dataset.metaField as MetaField;
  cell.className = metaCellClasses(state, fileIndex, field);
  cell.textContent = metaDisplay(state, fileIndex, field).text;
}

function rowMarkup(state: StreamsState, fileIndex: number, wide: boolean): string {
  const file = state.files[fileIndex]!;
  const rowClass = isIncomplete(state, fileIndex) ? " row-incomplete" : "";
  const meta = wide ? metaCellMarkup(state, fileIndex, "title") + metaCellMarkup(state, fileIndex, "date") : "";
  return (
    `<div class="streams-row${rowClass}" role="row" data-file-idx="${fileIndex}">` +
    `<div class="td cell-toggle state-${toggleState(state, fileIndex)}" role="cell" tabindex="0" aria-label="Toggle row"></div>` +
    `<div class="td cell-episode" role="cell" tabindex="0" data-file-idx="${fileIndex}">${escapeHtml(file.episode_name)}</div>` +
    meta +
    SHOWN_TYPES.map((type) => chipsCell(state, fileIndex, type)).join("") +
    `</div>`
  );
}

/** Each type's filter keys over all files, in file then track order, each once. */
export function filterKeys(state: StreamsState, type: TrackType): string[] {
  const keys = new Set<string>();
  for (const file of state.files) for (const track of tracksOfType(file, type)) keys.add(filterKey(track));
  return [...keys];
}

export function filterChipContent(key: string): string {
  const code = key.split("-")[0]!;
  return `${renderFlag(code, key)}<span class="filter-chip-lang">${escapeHtml(code.toUpperCase())}</span>`;
}

function filterBar(state: StreamsState, type: TrackType): string {
  const keys = filterKeys(state, type);
  if (keys.length === 0) return "";
  const chips = keys.map(
    (key) =>
      `<button type="button" class="filter-chip on" data-filter-type="${type}" data-filter-ietf="${escapeHtml(key)}">` +
      `${filterChipContent(key)}</button>`,
  );
  return `<div class="filter-chips-bar">${chips.join("")}</div>`;
}

function headerMarkup(state: StreamsState, wide: boolean): string {
  const header = (column: string, content: string, extra = ""): string =>
    `<div class="th col-${column}" role="columnheader"${extra}>${content}</div>`;
  const meta = wide ? header("title", "Title") + header("date", "Date") : "";
  const types = SHOWN_TYPES.map((type) =>
    header(type, `<div class="col-label">${HEADERS[type]}</div>${filterBar(state, type)}`),
  ).join("");
  return (
    `<div class="streams-head" role="row">${header("toggle", rowToggleIcon(), ` title="Toggle row"`)}` +
    `${header("file", "Filename")}${meta}${types}</div>`
  );
}

/** The whole content of the table view: scroll area with the table, then the footer. */
/** The table view with its header and no rows yet: `appendRows` adds them. */
export function tableViewMarkup(state: StreamsState, wide: boolean): string {
  return (
    `<div class="streams-scroll" id="streams-scroll">` +
    `<div class="streams-table" role="table">${headerMarkup(state, wide)}` +
    `<div class="streams-body" role="rowgroup"></div></div></div>` +
    `<div class="streams-footer">` +
    `<button type="button" class="btn-secondary" id="btn-back">Back</button>` +
    `<button type="button" class="btn-primary" id="btn-remux" disabled>Remux</button></div>`
  );
}

// ---- column sizes ----

/** What the column widths follow: the longest file name and the number of filter chips. */
function columnNeeds(state: StreamsState, wide: boolean): ColumnNeeds {
  let longest = "";
  for (const file of state.files) if (file.episode_name.length > longest.length) longest = file.episode_name;
  const context = document.createElement("canvas").getContext("2d");
  if (context) context.font = `600 12px ${getComputedStyle(document.documentElement).getPropertyValue("--font-mono")}`;
  return {
    wide,
    longestName: Math.ceil(context?.measureText(longest).width ?? 0),
    audioKeys: filterKeys(state, "audio").length,
    subtitleKeys: filterKeys(state, "subtitles").length,
  };
}

/**
 * Every row is a grid of its own so that it is laid out alone; the header
 * and the rows share these column widths, set from the window's width and
 * the data, and set again when the window changes size.
 */
export function sizeColumns(root: HTMLElement, state: StreamsState, wide: boolean): void {
  const scroll = root.querySelector<HTMLElement>(".streams-scroll");
  const table = root.querySelector<HTMLElement>(".streams-table");
  if (!scroll || !table) return;
  const needs = columnNeeds(state, wide);
  table.style.minWidth = `${leastWidth(wide)}px`;
  let room = -1;
  const apply = (): void => {
    if (scroll.clientWidth === room) return;
    room = scroll.clientWidth;
    table.style.setProperty("--streams-columns", columnTemplate(columnWidths(room, needs)));
  };
  apply();
  new ResizeObserver(apply).observe(scroll);
}

// ---- the elements, found once ----

export interface TableElements {
  body: HTMLElement;
  /** By file index; rows not built yet are missing. */
  rows: HTMLElement[];
  chips: Map<string, HTMLElement>;
  remux: HTMLButtonElement;
  wide: boolean;
}

export function collectElements(root: HTMLElement, wide: boolean): TableElements {
  return {
    body: root.querySelector<HTMLElement>(".streams-body")!,
    rows: [],
    chips: new Map(),
    remux: root.querySelector<HTMLButtonElement>("#btn-remux")!,
    wide,
  };
}

/** Rows per group: a change re-lays out its group, not a body of thousands of rows. */
const ROWS_PER_GROUP = 50;

/**
 * Builds the rows of files `from` up to `to` after those built before. Rows are
 * drawn from the state as it is when they are built, so changes made before a
 * row exists show in it; changes after go through the refresh functions.
 */
export function appendRows(state: StreamsState, elements: TableElements, from: number, to: number): void {
  for (let start = from; start < to; ) {
    const groupIndex = Math.floor(start / ROWS_PER_GROUP);
    const end = Math.min(to, (groupIndex + 1) * ROWS_PER_GROUP);
    let group = elements.body.children[groupIndex] as HTMLElement | undefined;
    if (!group) {
      group = document.createElement("div");
      group.className = "streams-group";
      group.setAttribute("role", "presentation");
      elements.body.append(group);
    }
    let markup = "";
    for (let index = start; index < end; index++) markup += rowMarkup(state, index, elements.wide);
    group.insertAdjacentHTML("beforeend", markup);
    let row = group.children[start - groupIndex * ROWS_PER_GROUP] as HTMLElement | undefined;
    for (let index = start; index < end && row; index++, row = row.nextElementSibling as HTMLElement | undefined) {
      elements.rows[index] = row;
      for (const chip of row.querySelectorAll<HTMLElement>(".track-chip"))
        elements.chips.set(trackKey(index, Number(chip.dataset.trackId)), chip);
    }
    start = end;
  }
}

/** What a screen reader says for a chip: "English audio, AAC, selected". */
export function chipSpokenName(chip: HTMLElement): string {
  const { language = "", trackType, codec } = chip.dataset;
  const selected = chip.classList.contains("selected") ? "selected" : "not selected";
  return `${languageLabel(language.split(" / ")[0]!)} ${trackType}, ${codec}, ${selected}`;
}

// ---- changes in place ----

/** Selected look and state class of one chip; with `redraw`, also its values and content after an edit. */
export function refreshChip(
  state: StreamsState,
  elements: TableElements,
  fileIndex: number,
  track: ProbedTrack,
  redraw = false,
): void {
  const chip = elements.chips.get(trackKey(fileIndex, track.id));
  if (!chip) return;
  // an open flag picker's mark stays
  const classes = chipClasses(state, fileIndex, track) + (chip.classList.contains("editing") ? " editing" : "");
  if (chip.className !== classes) chip.className = classes;
  if (!redraw) return;
  const data = chipData(fileIndex, track, Number(chip.dataset.vlcIndex), state.files[fileIndex]!.path);
  Object.assign(chip.dataset, data);
  chip.innerHTML = chipContent(track, true);
}

/** The selected look of one chip, for a change of selection alone. */
export function setChipSelected(elements: TableElements, fileIndex: number, trackId: number, on: boolean): void {
  const chip = elements.chips.get(trackKey(fileIndex, trackId));
  if (on) chip?.classList.replace("deselected", "selected");
  else chip?.classList.replace("selected", "deselected");
}

export function refreshRow(state: StreamsState, elements: TableElements, fileIndex: number): void {
  const row = elements.rows[fileIndex];
  if (!row) return;
  // one write at most per element: after a filter click every row is refreshed
  const rowClass = `streams-row${isIncomplete(state, fileIndex) ? " row-incomplete" : ""}`;
  if (row.className !== rowClass) row.className = rowClass;
  const toggle = row.firstElementChild!;
  const toggleClass = `td cell-toggle state-${toggleState(state, fileIndex)}`;
  if (toggle.className !== toggleClass) toggle.className = toggleClass;
}

export function refreshRemux(state: StreamsState, elements: TableElements): void {
  elements.remux.disabled = !anyWillBeProcessed(state);
}

/** Every video chip: a staged title changes what their names should be. */
export function refreshVideoChips(state: StreamsState, elements: TableElements): void {
  state.files.forEach((file, index) => {
    for (const track of tracksOfType(file, "video")) refreshChip(state, elements, index, track);
  });
}
