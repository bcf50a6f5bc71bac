// The flag picker: one panel per window, opened on a track chip to change that
// track's language or subtitle role, or on a filter chip to move every track of
// its type and language.

import { LANGUAGE_CATALOGUE, renderFlag } from "../shared/languages";
import { placePopup } from "../shared/placement";
import { escapeHtml } from "../shared/text";
import { TRACK_FLAGS, type PickerRole } from "../shared/track-properties";
import type { PageTrack } from "./probe-rows";
import { hideTooltip, hoverTooltips, value } from "../shared/tooltip";
import {
  isDefault,
  markOriginalLanguage,
  moveFilterLanguage,
  setDefault,
  setDefaultLanguage,
  moveLanguage,
  setSubtitleRole,
  setTrackLanguage,
  stageTrack,
  subtitleRole,
  trackOf,
  type StreamsState,
  type SubtitleRole,
} from "./state";
import { filterChipContent, refreshChip, refreshChipOrder, refreshRows, type TableElements } from "./table";

const ROLES: readonly [SubtitleRole, string][] = [
  ["normal", "Normal"],
  ...TRACK_FLAGS.filter((flag) => flag.picker !== "").map(
    (flag): [SubtitleRole, string] => [flag.name as PickerRole, flag.picker],
  ),
];

interface Picker {
  panel: HTMLElement;
  anchor: HTMLElement | null;
  fileIndex: number;
  trackId: number;
  filterMode: boolean;
  type: string;
  key: string;
}

let picker: Picker | null = null;
let context: { state: StreamsState; elements: () => TableElements | null } | null = null;

export const isPickerOpen = (): boolean => Boolean(picker?.anchor);

/** Makes the hidden panel; call once when the page loads. */
export function createPicker(state: StreamsState, elements: () => TableElements | null): void {
  const panel = document.createElement("div");
  panel.className = "flag-picker";
  panel.hidden = true;
  document.body.append(panel);
  picker = { panel, anchor: null, fileIndex: -1, trackId: -1, filterMode: false, type: "", key: "" };
  context = { state, elements };

  panel.addEventListener("click", onPanelClick);
  panel.addEventListener("keydown", onPanelKey);
  panel.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    event.stopPropagation();
    closePicker();
  });
  hoverTooltips(panel, ".flag-picker-item", (item) => ({
    content: value(item.dataset.label ?? ""),
    options: { centre: true, minWidth: "0", gap: 4 },
  }));
  // Seen before any other handler: a press outside (or a right press inside) closes first.
  document.addEventListener(
    "mousedown",
    (event) => {
      if (!isPickerOpen()) return;
      const inside = panel.contains(event.target as Node);
      if (!inside || event.button === 2) closePicker();
    },
    true,
  );
}

function itemsMarkup(current: string): string {
  return LANGUAGE_CATALOGUE.map((row) => {
    const isCurrent = row.ietf.toLowerCase() === current ? " current" : "";
    return (
      `<button type="button" class="flag-picker-item${isCurrent}" data-ietf="${escapeHtml(row.ietf)}" ` +
      `data-label="${escapeHtml(row.label)}" aria-label="${escapeHtml(row.label)}">${renderFlag(row.ietf.split("-")[0]!, row.ietf)}</button>`
    );
  }).join("");
}

function rolesMarkup(current: SubtitleRole): string {
  const buttons = ROLES.map(
    ([role, text]) =>
      `<button type="button" class="flag-picker-role${role === current ? " current" : ""}" data-role="${role}">${text}</button>`,
  );
  return `<div class="flag-picker-roles">${buttons.join("")}</div>`;
}

/**
 * The default line: "Default" for audio and subtitles, "No default" for
 * subtitles too; `current` marks the choice the track has now.
 */
function defaultsMarkup(type: string, current: boolean | null, filterMode = false): string {
  if (type !== "audio" && type !== "subtitles") return "";
  const choices: [string, string, boolean][] = [["on", "Default", current === true]];
  if (type === "subtitles") choices.push(["off", "No default", current === false]);
  const buttons = choices.map(
    ([value, text, isCurrent]) =>
      `<button type="button" class="flag-picker-default${isCurrent ? " current" : ""}" data-default="${value}">${text}</button>`,
  );
  // on a filter chip, the user tells that its language is every file's original one
  if (filterMode) buttons.push(`<button type="button" class="flag-picker-original">Mark as original</button>`);
  return `<div class="flag-picker-defaults">${buttons.join("")}</div>`;
}

/**
 * On a filter chip of audio or subtitles: move its language left or right, the
 * order of the kept tracks; the first chip of its bar cannot go left, the last not right.
 */
function orderMarkup(chip: HTMLElement, type: string): string {
  if (type !== "audio" && type !== "subtitles") return "";
  const disabled = (end: Element | null): string => (end === chip ? " disabled" : "");
  const bar = chip.parentElement;
  return (
    `<div class="flag-picker-order">` +
    `<button type="button" class="flag-picker-move" data-step="-1"${disabled(bar?.firstElementChild ?? null)}>Move left</button>` +
    `<button type="button" class="flag-picker-move" data-step="1"${disabled(bar?.lastElementChild ?? null)}>Move right</button></div>`
  );
}

/** Opens the picker on a track chip (track mode) or a filter chip (filter mode). */
export function openPicker(chip: HTMLElement): void {
  if (!picker || !context) return;
  closePicker();
  hideTooltip();
  picker.anchor = chip;
  chip.classList.add("editing");
  let current: string;
  let roles = "";
  if (chip.classList.contains("filter-chip")) {
    picker.filterMode = true;
    picker.type = chip.dataset.filterType ?? "";
    picker.key = chip.dataset.filterIetf ?? "";
    current = picker.key.toLowerCase();
    roles = defaultsMarkup(picker.type, null, true) + orderMarkup(chip, picker.type);
  } else {
    picker.fileIndex = Number(chip.dataset.fileIdx);
    picker.trackId = Number(chip.dataset.trackId);
    const track = trackOf(context.state, picker.fileIndex, picker.trackId);
    current = (track?.language_ietf ?? "").toLowerCase();
    if (track?.track_type === "subtitles") roles = rolesMarkup(subtitleRole(track));
    if (track) roles += defaultsMarkup(track.track_type, isDefault(context.state, picker.fileIndex, track));
  }
  const { panel } = picker;
  panel.innerHTML = `<div class="flag-picker-grid">${itemsMarkup(current)}</div>${roles}`;
  panel.style.left = "-9999px";
  panel.style.top = "-9999px";
  panel.hidden = false;
  placePopup(panel, chip.getBoundingClientRect(), { gap: 4 });
}

export function closePicker(): void {
  if (!picker) return;
  // the keyboard goes back to the chip it came from
  if (picker.panel.contains(document.activeElement) && picker.anchor?.isConnected) picker.anchor.focus();
  picker.panel.hidden = true;
  hideTooltip();
  picker.anchor?.classList.remove("editing");
  Object.assign(picker, { anchor: null, fileIndex: -1, trackId: -1, filterMode: false, type: "", key: "" });
}

/** Puts the keyboard in the panel, on the current item or the first. */
export function focusPicker(): void {
  const panel = picker?.panel;
  (panel?.querySelector<HTMLElement>(".flag-picker-item.current") ?? panel?.querySelector<HTMLElement>(".flag-picker-item"))?.focus();
}

// ---- choices ----

function chooseForTrack(change: (track: PageTrack) => void): void {
  const track = trackOf(context!.state, picker!.fileIndex, picker!.trackId);
  const elements = context!.elements();
  if (track && elements) {
    const { state } = context!;
    change(track);
    stageTrack(state, picker!.fileIndex, track.id);
    refreshChip(state, elements, picker!.fileIndex, track, true);
  }
  closePicker();
}

/** Moves the tracks of the anchor's type and key; merges into the tag's own filter chip when there is one. */
function chooseForFilter(ietf: string): void {
  const { state } = context!;
  const elements = context!.elements();
  const { anchor, type, key } = picker!;
  if (!elements || !anchor || ietf === key) return closePicker();
  const target = [...document.querySelectorAll<HTMLElement>(`.filter-chip[data-filter-type="${type}"]`)].find(
    (chip) => chip.dataset.filterIetf === ietf,
  );
  const targetOn = target ? target.classList.contains("on") : null;
  for (const { fileIndex, track } of moveFilterLanguage(state, type, key, ietf, targetOn))
    refreshChip(state, elements, fileIndex, track, true);
  if (target) anchor.remove();
  else {
    anchor.dataset.filterIetf = ietf;
    anchor.innerHTML = filterChipContent(ietf);
  }
  refreshRows(state, elements);
  closePicker();
}

/** The track (or, on a filter chip, its language in every file) becomes the default, or not one. */
function chooseDefault(on: boolean): void {
  const { state } = context!;
  const elements = context!.elements();
  const { filterMode, fileIndex, type, key } = picker!;
  const track = filterMode ? undefined : trackOf(state, fileIndex, picker!.trackId);
  const changed = filterMode
    ? setDefaultLanguage(state, type, key)
    : track
      ? setDefault(state, fileIndex, track, on).map((moved) => ({ fileIndex, track: moved }))
      : [];
  if (elements) for (const moved of changed) refreshChip(state, elements, moved.fileIndex, moved.track);
  closePicker();
}

/** The filter chip's language, in every file, is marked as the original language. */
function chooseOriginal(): void {
  const { state } = context!;
  const elements = context!.elements();
  const marked = markOriginalLanguage(state, picker!.type, picker!.key);
  if (elements) for (const { fileIndex, track } of marked) refreshChip(state, elements, fileIndex, track);
  closePicker();
}

/** Moves the anchor filter chip in its bar; every file's kept tracks of the type follow the bar. */
function chooseMove(step: -1 | 1): void {
  const { state } = context!;
  const anchor = picker!.anchor!;
  const bar = anchor.parentElement!;
  const keys = [...bar.querySelectorAll<HTMLElement>(".filter-chip")].map((chip) => chip.dataset.filterIetf ?? "");
  const order = moveLanguage(state, picker!.type, keys, picker!.key, step);
  for (const key of order) {
    const chip = [...bar.children].find((c) => (c as HTMLElement).dataset.filterIetf === key);
    if (chip) bar.append(chip);
  }
  const elements = context!.elements();
  if (elements) refreshChipOrder(state, elements, picker!.type);
  closePicker();
}

function onPanelClick(event: MouseEvent): void {
  if (!picker?.anchor) return;
  const target = event.target as Element;
  const move = target.closest<HTMLElement>(".flag-picker-move");
  if (move) return chooseMove(move.dataset.step === "-1" ? -1 : 1);
  if (target.closest(".flag-picker-original")) return chooseOriginal();
  const choice = target.closest<HTMLElement>(".flag-picker-default");
  if (choice) return chooseDefault(choice.dataset.default === "on");
  const item = target.closest<HTMLElement>(".flag-picker-item");
  const role = target.closest<HTMLElement>(".flag-picker-role");
  if (item) {
    const ietf = item.dataset.ietf ?? "";
    if (picker.filterMode) chooseForFilter(ietf);
    else chooseForTrack((track) => setTrackLanguage(track, ietf));
  } else if (role) {
    chooseForTrack((track) => setSubtitleRole(track, role.dataset.role as SubtitleRole));
  }
}

// ---- keyboard: arrows move among the choices, Enter takes one, Escape leaves ----

function onPanelKey(event: KeyboardEvent): void {
  const anchor = picker?.anchor;
  if (!anchor) return;
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    closePicker();
    return;
  }
  const choices = [
    ...picker!.panel.querySelectorAll<HTMLElement>(
      ".flag-picker-item, .flag-picker-role, .flag-picker-default, .flag-picker-original, .flag-picker-move:enabled",
    ),
  ];
  const at = choices.indexOf(document.activeElement as HTMLElement);
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -6, ArrowDown: 6 }[event.key];
  if (step === undefined || at < 0) return;
  event.preventDefault();
  choices[Math.min(choices.length - 1, Math.max(0, at + step))]?.focus();
}
