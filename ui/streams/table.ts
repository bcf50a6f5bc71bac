// The table of the Stream Selector: built once as markup, then changed in place.

import { audioDescriptionOverlay, commentaryOverlay, forcedOverlay, hearingImpairedOverlay, rowToggleIcon } from "../shared/icons";
import { renderFlag } from "../shared/languages";
import { escapeHtml } from "../shared/text";
import type { ProbedTrack } from "../shared/types";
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

const dataAttributes = (data: Record<string, string>): string =>
  Object.entries(data)
    .map(([key, text]) => ` data-${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}="${escapeHtml(text)}"`)
    .join("");

function chipMarkup(state: StreamsState, fileIndex: number, track: ProbedTrack, vlcIndex: number): string {
  const data = chipData(fileIndex, track, vlcIndex, state.files[fileIndex]!.path);
  return (
    `<button type="button" class="${chipClasses(state, fileIndex, track)}"${dataAttributes(data)}>` +
    `${chipContent(track, false)}</button>`
  );
}

function chipsCell(state: StreamsState, fileIndex: number, type: TrackType): string {
  const tracks = tracksOfType(state.files[fileIndex]!, type);
  if (tracks.length === 0) return `<td class="cell-empty">—</td>`;
  const chips = tracks.map((track, vlcIndex) => chipMarkup(state, fileIndex, track, vlcIndex)).join("");
  return `<td class="cell-chips"><div class="track-chips">${chips}</div></td>`;
}

export function metaCellMarkup(state: StreamsState, fileIndex: number, field: MetaField): string {
  const { text, colour } = metaDisplay(state, fileIndex, field);
  const readonly = state.files[fileIndex]!.metadata_editable ? "" : " cell-meta-readonly";
  const classes = `cell-meta cell-meta-${field}${readonly}${colour ? ` ${colour}` : ""}`;
  return `<td class="${classes}" data-file-idx="${fileIndex}" data-meta-field="${field}">${escapeHtml(text)}</td>`;
}

function rowMarkup(state: StreamsState, fileIndex: number, wide: boolean): string {
  const file = state.files[fileIndex]!;
  const rowClass = isIncomplete(state, fileIndex) ? ` class="row-incomplete"` : "";
  const meta = wide ? metaCellMarkup(state, fileIndex, "title") + metaCellMarkup(state, fileIndex, "date") : "";
  return (
    `<tr data-file-idx="${fileIndex}"${rowClass}>` +
    `<td class="cell-toggle state-${toggleState(state, fileIndex)}"></td>` +
    `<td class="cell-episode" data-file-idx="${fileIndex}">${escapeHtml(file.episode_name)}</td>` +
    meta +
    SHOWN_TYPES.map((type) => chipsCell(state, fileIndex, type)).join("") +
    `</tr>`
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
  const meta = wide ? `<th class="col-title">Title</th><th class="col-date">Date</th>` : "";
  const types = SHOWN_TYPES.map(
    (type) => `<th class="col-${type}"><div class="col-label">${HEADERS[type]}</div>${filterBar(state, type)}</th>`,
  ).join("");
  return (
    `<tr><th class="col-toggle" title="Toggle row">${rowToggleIcon()}</th>` +
    `<th class="col-file">Filename</th>${meta}${types}</tr>`
  );
}

/** The whole content of the table view: scroll area with the table, then the footer. */
export function tableViewMarkup(state: StreamsState, wide: boolean): string {
  const rows = state.files.map((_file, index) => rowMarkup(state, index, wide)).join("");
  return (
    `<div class="streams-scroll" id="streams-scroll">` +
    `<table class="streams-table${wide ? " streams-table--wide" : ""}"><thead>${headerMarkup(state, wide)}</thead>` +
    `<tbody>${rows}</tbody></table></div>` +
    `<div class="streams-footer">` +
    `<button type="button" class="btn-secondary" id="btn-back">Back</button>` +
    `<button type="button" class="btn-primary" id="btn-remux" disabled>Remux</button></div>`
  );
}

// ---- the elements, found once ----

export interface TableElements {
  rows: HTMLTableRowElement[];
  chips: Map<string, HTMLElement>;
  remux: HTMLButtonElement;
}

export function collectElements(root: HTMLElement): TableElements {
  const rows = [...root.querySelectorAll<HTMLTableRowElement>("tbody tr")];
  const chips = new Map<string, HTMLElement>();
  for (const chip of root.querySelectorAll<HTMLElement>(".track-chip"))
    chips.set(trackKey(Number(chip.dataset.fileIdx), Number(chip.dataset.trackId)), chip);
  return { rows, chips, remux: root.querySelector<HTMLButtonElement>("#btn-remux")! };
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
  const classes = chipClasses(state, fileIndex, track);
  if (chip.className.replace(/ ?editing/, "") !== classes) {
    const editing = chip.classList.contains("editing");
    chip.className = classes + (editing ? " editing" : "");
  }
  if (!redraw) return;
  const data = chipData(fileIndex, track, Number(chip.dataset.vlcIndex), state.files[fileIndex]!.path);
  Object.assign(chip.dataset, data);
  chip.innerHTML = chipContent(track, true);
}

export function refreshRow(state: StreamsState, elements: TableElements, fileIndex: number): void {
  const row = elements.rows[fileIndex];
  if (!row) return;
  row.classList.toggle("row-incomplete", isIncomplete(state, fileIndex));
  const toggle = row.cells[0]!;
  const all = toggleState(state, fileIndex) === "all";
  toggle.classList.toggle("state-all", all);
  toggle.classList.toggle("state-none", !all);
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
