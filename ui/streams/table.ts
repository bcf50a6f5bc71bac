// The table of the Stream Selector: the header built once, each row built from
// the state when it comes into view (visible-rows.ts), then changed in place.

import { ROLE_OVERLAYS, rowToggleIcon } from "../shared/icons";
import { languageLabel, renderFlag } from "../shared/languages";
import { escapeHtml } from "../shared/text";
import { SHOWN_FLAGS, TRACK_FLAGS, type TrackFlag } from "../shared/track-properties";
import type { PageTrack } from "./probe-rows";
import { columnTemplate, columnWidths, leastWidth, type ColumnNeeds, type ColumnWidths } from "./columns";
import { metaDisplay, type MetaField } from "./meta";
import {
  baseName,
  chipState,
  clashGroups,
  clashIndex,
  updateClashIndex,
  type ClashIndex,
  isDefault,
  isOriginal,
  fileToProcess,
  filterKey,
  isIncomplete,
  isSelected,
  SHOWN_TYPES,
  shownName,
  skippedForClashes,
  toggleState,
  trackKey,
  tracksInOutputOrder,
  tracksOfType,
  type StreamsState,
  type TrackType,
} from "./state";

const HEADERS: Record<TrackType, string> = { video: "Video", audio: "Audio", subtitles: "Subtitles" };

// ---- markup ----

/** The mark of the first role the track holds that has one on its type. */
function roleOverlay(track: PageTrack): string {
  for (const flag of SHOWN_FLAGS) {
    const overlay = track[flag.proposed] ? ROLE_OVERLAYS[flag.name]?.[track.track_type] : undefined;
    if (overlay) return overlay();
  }
  return "";
}

/** A chip's data key for a flag: a role's as the probe record names it ("audioDescription"), another flag's its name. */
export const flagDataKey = (flag: TrackFlag): string =>
  (flag.role ? flag.proposed : flag.name).replace(/_(.)/g, (_, letter: string) => letter.toUpperCase());

type FlagAfter = (state: StreamsState, fileIndex: number, track: PageTrack) => boolean;

/** The flags the page sets apart from the roles, as the output will have them; `refreshChip` sets these without a redraw. */
const FLAGS_AFTER: Partial<Record<string, FlagAfter>> = { default: isDefault, original: isOriginal };

/** Each flag with its data key; a role's value is the track's own. */
const CHIP_FLAGS: readonly { flag: TrackFlag; key: string; after?: FlagAfter }[] = TRACK_FLAGS.map((flag) => ({
  flag,
  key: flagDataKey(flag),
  after: FLAGS_AFTER[flag.name],
}));

/** `language`, with the tag beside it when the tag says something else. */
export function languageText(track: PageTrack): string {
  const tag = track.language_ietf;
  return tag && tag.toLowerCase() !== track.language.toLowerCase() ? `${track.language} / ${tag}` : track.language;
}

/** Flag, role overlay and language code; after an edit the code is the track's `language`. */
function chipContent(track: PageTrack, edited: boolean): string {
  const code = edited || !track.language_ietf ? track.language : track.language_ietf.split("-")[0]!;
  return (
    `<span class="flag-wrap">${renderFlag(track.language, track.language_ietf)}${roleOverlay(track)}</span>` +
    `<span class="track-lang">${escapeHtml(code.toUpperCase())}</span>`
  );
}

function chipClasses(state: StreamsState, fileIndex: number, track: PageTrack): string {
  const look = chipState(state, fileIndex, track);
  const selected = isSelected(state, fileIndex, track.id) ? "selected" : "deselected";
  return `track-chip ${selected}${look ? ` chip-${look}` : ""}${track.sidecar ? " chip-sidecar" : ""}`;
}

/** The values a chip carries for its tooltip, the preview and the editors; `default` also draws its mark. */
function chipData(state: StreamsState, fileIndex: number, track: PageTrack, vlcIndex: number): Record<string, string> {
  // a sidecar previews as the file it is, holding its one track
  const path = track.sidecar ?? state.files[fileIndex]!.path;
  return {
    fileIdx: String(fileIndex),
    trackId: String(track.id),
    trackType: track.track_type,
    vlcIndex: String(track.sidecar ? 0 : vlcIndex),
    inputPath: path,
    codec: track.codec || track.track_type,
    language: languageText(track),
    name: track.name ?? "",
    ...flagData(state, fileIndex, track),
    bitrateBps: track.bitrate_bps == null ? "" : String(track.bitrate_bps),
    // only on a sidecar's chip: its file's name
    ...(track.sidecar ? { sidecar: baseName(track.sidecar, state.separators) } : {}),
  };
}

/** Every flag as the chip shows it: "true" or "false". */
function flagData(state: StreamsState, fileIndex: number, track: PageTrack): Record<string, string> {
  const data: Record<string, string> = {};
  for (const { flag, key, after } of CHIP_FLAGS)
    data[key] = String(after ? after(state, fileIndex, track) : track[flag.proposed]);
  return data;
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

function chipMarkup(state: StreamsState, fileIndex: number, track: PageTrack, vlcIndex: number, edited: boolean): string {
  const data = chipData(state, fileIndex, track, vlcIndex);
  return (
    `<button type="button" class="${chipClasses(state, fileIndex, track)}"${dataAttributes(data)}>` +
    `${chipContent(track, edited)}</button>`
  );
}

function chipsCell(state: StreamsState, fileIndex: number, type: TrackType, edited: ReadonlySet<string>): string {
  const tracks = tracksOfType(state.files[fileIndex]!, type);
  if (tracks.length === 0) return `<div class="td cell-empty" role="cell">—</div>`;
  // a preview finds a track by its place in the file; the row shows the output's order
  const chips = tracksInOutputOrder(state, fileIndex, type)
    .map((track) => chipMarkup(state, fileIndex, track, tracks.indexOf(track), edited.has(trackKey(fileIndex, track.id))))
    .join("");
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

/** A row's classes: incomplete when all video or audio is dropped, clashing when its output name is another's. */
const rowClassName = (state: StreamsState, fileIndex: number, clashes: ReadonlyMap<number, number[]>): string =>
  `streams-row${isIncomplete(state, fileIndex) ? " row-incomplete" : ""}${clashes.has(fileIndex) ? " row-clash" : ""}`;

/** A file of several hard links carries their number, which its name cell shows as a mark. */
const linksMark = (links: number): string => (links > 1 ? ` data-links="${links}"` : "");

/**
 * One file's row, drawn from the state as it is now. `edited` holds the keys of
 * the tracks redrawn after an edit, whose chips show their `language`; `clashes`
 * the files whose output names clash.
 */

export function rowMarkup(
  state: StreamsState,
  fileIndex: number,
  wide: boolean,
  edited: ReadonlySet<string>,
  clashes: ReadonlyMap<number, number[]> = new Map(),
): string {
  const file = state.files[fileIndex]!;
  const meta = wide ? metaCellMarkup(state, fileIndex, "title") + metaCellMarkup(state, fileIndex, "date") : "";
  // the header is row 1
  return (
    `<div class="${rowClassName(state, fileIndex, clashes)}" role="row" aria-rowindex="${fileIndex + 2}" data-file-idx="${fileIndex}">` +
    `<div class="td cell-toggle state-${toggleState(state, fileIndex)}" role="cell" tabindex="0" aria-label="Toggle row"></div>` +
    `<div class="td cell-episode" role="cell" tabindex="0" data-file-idx="${fileIndex}"${linksMark(file.hard_links)}>${escapeHtml(shownName(state, file))}</div>` +
    meta +
    SHOWN_TYPES.map((type) => chipsCell(state, fileIndex, type, edited)).join("") +
    `</div>`
  );
}

export type FilterKeys = Record<TrackType, string[]>;

/** Each type's filter keys over all files, in file then track order, each once; one pass over a large library. */
export function filterKeys(state: StreamsState): FilterKeys {
  const keys: Record<string, Set<string>> = {};
  for (const type of SHOWN_TYPES) keys[type] = new Set();
  for (const file of state.files) for (const track of file.tracks) keys[track.track_type]?.add(filterKey(track));
  return { video: [...keys.video!], audio: [...keys.audio!], subtitles: [...keys.subtitles!] };
}

export function filterChipContent(key: string): string {
  const code = key.split("-")[0]!;
  return `${renderFlag(code, key)}<span class="filter-chip-lang">${escapeHtml(code.toUpperCase())}</span>`;
}

function filterBar(type: TrackType, keys: string[]): string {
  if (keys.length === 0) return "";
  const chips = keys.map(
    (key) =>
      `<button type="button" class="filter-chip on" data-filter-type="${type}" data-filter-ietf="${escapeHtml(key)}">` +
      `${filterChipContent(key)}</button>`,
  );
  return `<div class="filter-chips-bar">${chips.join("")}</div>`;
}

function headerMarkup(keys: FilterKeys, wide: boolean): string {
  const header = (column: string, content: string, extra = ""): string =>
    `<div class="th col-${column}" role="columnheader"${extra}>${content}</div>`;
  const meta = wide ? header("title", "Title") + header("date", "Date") : "";
  const types = SHOWN_TYPES.map((type) =>
    header(type, `<div class="col-label">${HEADERS[type]}</div>${filterBar(type, keys[type])}`),
  ).join("");
  return (
    `<div class="streams-head" role="row" aria-rowindex="1">${header("toggle", rowToggleIcon(), ` title="Toggle row"`)}` +
    `${header("file", "Filename")}${meta}${types}</div>`
  );
}

const NAME_FORMS: readonly [string, string][] = [
  ["episode", "S01E01"],
  ["show", "Show S01E01"],
  ["keep", "Unchanged"],
];

/** How episodes are renamed: the episode name, the show's name before it, or not at all. */
function namesSetting(state: StreamsState): string {
  const current = !state.names.rename ? "keep" : state.names.keepShowName ? "show" : "episode";
  const options = NAME_FORMS.map(
    ([form, text]) => `<option value="${form}"${form === current ? " selected" : ""}>${text}</option>`,
  ).join("");
  return `<label class="streams-setting">Episode names <select id="opt-names">${options}</select></label>`;
}

const ORIGINALS_CHOICES: readonly [string, string][] = [
  ["trash", "To the Trash"],
  ["delete", "Delete"],
];

/** Where an original that a remux replaces goes. */
function originalsSetting(state: StreamsState): string {
  const options = ORIGINALS_CHOICES.map(
    ([choice, text]) => `<option value="${choice}"${choice === state.originals ? " selected" : ""}>${text}</option>`,
  ).join("");
  return `<label class="streams-setting">Originals <select id="opt-originals">${options}</select></label>`;
}

const SIDECARS_CHOICES: readonly [string, string][] = [
  ["keep", "Keep"],
  ["trash", "To the Trash"],
];

/** What becomes of the files beside a video once a remux has merged them. */
function sidecarsSetting(state: StreamsState): string {
  const options = SIDECARS_CHOICES.map(
    ([choice, text]) => `<option value="${choice}"${choice === state.sidecars ? " selected" : ""}>${text}</option>`,
  ).join("");
  return `<label class="streams-setting">Merged sidecars <select id="opt-sidecars">${options}</select></label>`;
}

const KEEP_RUNS_CHOICES: readonly number[] = [7, 30, 90, 365];

/** How long the records of runs, which Undo reads, are kept; a kept value off the list is offered too. */
function keepRunsSetting(state: StreamsState): string {
  const days = [...new Set([...KEEP_RUNS_CHOICES, state.keepRunsDays])].sort((a, b) => a - b);
  const options = days
    .map((n) => `<option value="${n}"${n === state.keepRunsDays ? " selected" : ""}>${n} days</option>`)
    .join("");
  return `<label class="streams-setting">Keep runs <select id="opt-keep-runs">${options}</select></label>`;
}

const HARD_LINK_CHOICES: readonly [string, string][] = [
  ["skip", "Skip"],
  ["separate", "Separate copy"],
  ["edit", "Edit every link"],
];

/** What Remux does with a file that has other hard links. */
function hardLinksSetting(state: StreamsState): string {
  const options = HARD_LINK_CHOICES.map(
    ([choice, text]) => `<option value="${choice}"${choice === state.hardLinks ? " selected" : ""}>${text}</option>`,
  ).join("");
  return `<label class="streams-setting streams-setting--last">Hard links <select id="opt-hardlinks">${options}</select></label>`;
}

/** The table view with its header and no rows yet (visible-rows.ts draws them), then the footer. */
export function tableViewMarkup(state: StreamsState, keys: FilterKeys, wide: boolean): string {
  return (
    `<div class="streams-scroll" id="streams-scroll">` +
    `<div class="streams-table" role="table" aria-rowcount="${state.files.length + 1}">${headerMarkup(keys, wide)}` +
    `<div class="streams-body" role="rowgroup"></div></div></div>` +
    `<div class="streams-footer">` +
    `<label class="streams-setting"><input type="checkbox" id="opt-mark-original"${state.markOriginal ? " checked" : ""}>` +
    `Mark the original language</label>` +
    namesSetting(state) +
    originalsSetting(state) +
    sidecarsSetting(state) +
    keepRunsSetting(state) +
    hardLinksSetting(state) +
    `<span class="remux-note" id="remux-note" role="status"></span>` +
    `<span class="streams-actions"><button type="button" class="btn-secondary" id="btn-back">Back</button>` +
    `<button type="button" class="btn-primary" id="btn-remux" disabled>Remux</button></span></div>`
  );
}

// ---- column sizes ----

/** What the column widths follow: the longest file name and the number of filter chips. */
function columnNeeds(state: StreamsState, keys: FilterKeys, wide: boolean): ColumnNeeds {
  let longest = "";
  // wide enough for the names under every setting: the setting may change while the table stays
  const showNames = { ...state, names: { rename: true, keepShowName: true } };
  for (const file of state.files)
    for (const name of [shownName(state, file), shownName(showNames, file)]) if (name.length > longest.length) longest = name;
  const context = document.createElement("canvas").getContext("2d");
  if (context) context.font = `600 12px ${getComputedStyle(document.documentElement).getPropertyValue("--font-mono")}`;
  return {
    wide,
    longestName: Math.ceil(context?.measureText(longest).width ?? 0),
    audioKeys: keys.audio.length,
    subtitleKeys: keys.subtitles.length,
  };
}

/**
 * Every row is a grid of its own so that it is laid out alone; the header
 * and the rows share these column widths, set from the window's width and
 * the data, and set again when the window changes size. `onResize` hears of
 * every change of the scroll area's size, with the widths then in force.
 */
export function sizeColumns(
  root: HTMLElement,
  state: StreamsState,
  keys: FilterKeys,
  wide: boolean,
  onResize: (widths: ColumnWidths) => void = () => {},
): ColumnWidths | null {
  const scroll = root.querySelector<HTMLElement>(".streams-scroll");
  const table = root.querySelector<HTMLElement>(".streams-table");
  if (!scroll || !table) return null;
  const needs = columnNeeds(state, keys, wide);
  table.style.minWidth = `${leastWidth(wide)}px`;
  let room = -1;
  let widths = columnWidths(0, needs);
  const apply = (): void => {
    if (scroll.clientWidth === room) return;
    room = scroll.clientWidth;
    widths = columnWidths(room, needs);
    table.style.setProperty("--streams-columns", columnTemplate(widths));
  };
  apply();
  new ResizeObserver(() => {
    apply();
    onResize(widths);
  }).observe(scroll);
  return widths;
}

// ---- the elements, found once ----

export interface TableElements {
  scroll: HTMLElement;
  body: HTMLElement;
  /** The rows in the page, by file index; the others are built when they come into view. */
  rows: Map<number, HTMLElement>;
  /** Keys of the tracks redrawn after an edit: their rows show it when built again. */
  edited: Set<string>;
  remux: HTMLButtonElement;
  /** A file that will be processed, as last found; null when none will. */
  toProcess: number | null;
  /** File index → the group of files that would end at the same path, itself included. */
  clashes: Map<number, number[]>;
  /** Where each file ends, kept as files change; none until the first look. */
  clashIndex: ClashIndex | null;
  /** Beside the Remux button: how many files it will skip for a clash of names. */
  remuxNote: HTMLElement;
  wide: boolean;
}

export function collectElements(root: HTMLElement, wide: boolean): TableElements {
  return {
    scroll: root.querySelector<HTMLElement>(".streams-scroll")!,
    body: root.querySelector<HTMLElement>(".streams-body")!,
    rows: new Map(),
    edited: new Set(),
    remux: root.querySelector<HTMLButtonElement>("#btn-remux")!,
    toProcess: null,
    clashes: new Map(),
    clashIndex: null,
    remuxNote: root.querySelector<HTMLElement>("#remux-note")!,
    wide,
  };
}

/** What a screen reader says for a chip: "English audio, AAC, selected". */
export function chipSpokenName(chip: HTMLElement): string {
  const { language = "", trackType, codec, sidecar } = chip.dataset;
  const selected = chip.classList.contains("selected") ? "selected" : "not selected";
  const from = sidecar ? `, from ${sidecar} beside the file` : "";
  return `${languageLabel(language.split(" / ")[0]!)} ${trackType}, ${codec}${from}, ${selected}`;
}

// ---- changes in place ----

/**
 * The chip of a track in a row in the page. Found when needed rather than kept:
 * a chip held from script outlives its row until the next full collection.
 */
export const chipOf = (elements: TableElements, fileIndex: number, trackId: number): HTMLElement | null =>
  elements.rows.get(fileIndex)?.querySelector<HTMLElement>(`.track-chip[data-track-id="${trackId}"]`) ?? null;

/** Selected look and state class of one chip; with `redraw`, also its values and content after an edit. */
export function refreshChip(
  state: StreamsState,
  elements: TableElements,
  fileIndex: number,
  track: PageTrack,
  redraw = false,
): void {
  if (redraw) elements.edited.add(trackKey(fileIndex, track.id));
  const chip = chipOf(elements, fileIndex, track.id);
  if (!chip) return;
  // an open flag picker's mark stays
  const classes = chipClasses(state, fileIndex, track) + (chip.classList.contains("editing") ? " editing" : "");
  if (chip.className !== classes) chip.className = classes;
  for (const { key, after } of CHIP_FLAGS) {
    const text = after && String(after(state, fileIndex, track));
    if (text && chip.dataset[key] !== text) chip.dataset[key] = text;
  }
  if (!redraw) return;
  const data = chipData(state, fileIndex, track, Number(chip.dataset.vlcIndex));
  Object.assign(chip.dataset, data);
  chip.innerHTML = chipContent(track, true);
}

/** The selected look of one chip, for a change of selection alone. */
export function setChipSelected(elements: TableElements, fileIndex: number, trackId: number, on: boolean): void {
  const chip = chipOf(elements, fileIndex, trackId);
  if (on) chip?.classList.replace("deselected", "selected");
  else chip?.classList.replace("selected", "deselected");
}

/** The selected look of every chip in the page, after a change of selection in many files. */
export function refreshSelectedLooks(state: StreamsState, elements: TableElements): void {
  for (const chip of elements.body.querySelectorAll<HTMLElement>(".track-chip")) {
    const on = isSelected(state, Number(chip.dataset.fileIdx), Number(chip.dataset.trackId));
    if (chip.classList.contains("selected") !== on) chip.classList.replace(on ? "deselected" : "selected", on ? "selected" : "deselected");
  }
}

export function refreshRow(state: StreamsState, elements: TableElements, fileIndex: number): void {
  const row = elements.rows.get(fileIndex);
  if (!row) return;
  // one write at most per element: after a filter click every row is refreshed
  const rowClass = rowClassName(state, fileIndex, elements.clashes);
  if (row.className !== rowClass) row.className = rowClass;
  const toggle = row.firstElementChild!;
  const toggleClass = `td cell-toggle state-${toggleState(state, fileIndex)}`;
  if (toggle.className !== toggleClass) toggle.className = toggleClass;
}

/** The Remux button, after a change to the file `changed` alone, or to any. */
export function refreshRemux(state: StreamsState, elements: TableElements, changed?: number): void {
  elements.toProcess = fileToProcess(state, elements.toProcess, changed);
  elements.remux.disabled = elements.toProcess === null;
}

/**
 * Finds the files whose output names clash, marks their rows in the page and
 * says beside Remux how many it will skip.
 */
export function refreshClashes(state: StreamsState, elements: TableElements, changed?: number): void {
  if (changed === undefined || !elements.clashIndex) elements.clashIndex = clashIndex(state);
  else updateClashIndex(state, elements.clashIndex, changed);
  const groups = clashGroups(elements.clashIndex);
  const before = elements.clashes;
  elements.clashes = new Map(groups.flatMap((group) => group.map((index) => [index, group] as const)));
  for (const index of new Set([...before.keys(), ...elements.clashes.keys()])) refreshRow(state, elements, index);
  const skipped = skippedForClashes(groups);
  elements.remuxNote.textContent =
    skipped === 0 ? "" : `Remux skips ${skipped === 1 ? "1 file" : `${skipped} files`}: same name as another`;
}

/** Every row's file name in the page, after a change of how episodes are renamed. */
export function refreshNames(state: StreamsState, elements: TableElements): void {
  for (const [index, row] of elements.rows) {
    const cell = row.querySelector<HTMLElement>(".cell-episode");
    if (cell && !cell.querySelector(".meta-input")) cell.textContent = shownName(state, state.files[index]!);
  }
}

/** Every video chip in the page: a staged title changes what their names should be. */
export function refreshVideoChips(state: StreamsState, elements: TableElements): void {
  for (const index of elements.rows.keys())
    for (const track of tracksOfType(state.files[index]!, "video")) refreshChip(state, elements, index, track);
}

/** The chips of a type in every row in the page, put in the order the output will have. */
export function refreshChipOrder(state: StreamsState, elements: TableElements, type: string): void {
  for (const index of elements.rows.keys()) {
    const chips = tracksInOutputOrder(state, index, type).map((track) => chipOf(elements, index, track.id));
    const holder = chips[0]?.parentElement;
    if (!holder) continue;
    for (const chip of chips) if (chip) holder.append(chip);
  }
}

/** Every chip in the page, after a change to what every file's tracks need. */
export function refreshAllChips(state: StreamsState, elements: TableElements): void {
  for (const index of elements.rows.keys())
    for (const track of state.files[index]!.tracks) refreshChip(state, elements, index, track);
}

/** The toggle and incomplete mark of every row in the page. */
export function refreshRows(state: StreamsState, elements: TableElements): void {
  for (const index of elements.rows.keys()) refreshRow(state, elements, index);
}
