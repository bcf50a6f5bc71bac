// The Stream Selector: loads the identified files, lets the user choose tracks,
// and hands the selections to the main window for processing.

import "./streams.css";
import { currentWindow, emitTo, invoke, pathSeparators } from "../shared/bridge";
import { flagsAsBitmaps } from "../shared/flag-bitmaps";
import { APP_EVENT } from "../shared/protocol";
import { errorText, escapeHtml, plural } from "../shared/text";
import { confirmDialog } from "../shared/confirm";
import { hoverTooltips, tooltipPanel } from "../shared/tooltip";
import type { FileMessage, FileSelection } from "../shared/types";
import type { PageFile } from "./probe-rows";
import {
  buildSelections,
  filesChangedByUser,
  filesFromRows,
  filterKey,
  isProposed,
  isSelected,
  isWide,
  keptDays,
  loadFiles,
  needsSync,
  newState,
  preferencesOf,
  takePreferences,
  setSelected,
  stageTrack,
  toggleState,
  trackOf,
  willBeProcessed,
  type StreamsState,
} from "./state";
import {
  chipSpokenName,
  collectElements,
  filterKeys,
  refreshAllChips,
  refreshChip,
  refreshNames,
  refreshClashes,
  refreshRemux,
  refreshRow,
  refreshRows,
  refreshSelectedLooks,
  refreshVideoChips,
  setChipSelected,
  sizeColumns,
  tableViewMarkup,
  type TableElements,
} from "./table";
import { showRows, type VisibleRows } from "./visible-rows";
import { adoptMeta, editMeta, renameFile } from "./editors";
import { closePicker, createPicker, focusPicker, isPickerOpen, openPicker } from "./picker";
import { showToast } from "./toast";
import { fileTooltip, filterTooltip, trackTooltip } from "./tooltips";

const WIDE_SIZE = { width: 1242, height: 620 };
const WIDE_MIN_SIZE = { width: 841, height: 420 };

const app = document.getElementById("app") as HTMLElement;
const thisWindow = currentWindow();

const state: StreamsState = newState([], pathSeparators());
let elements: TableElements | null = null;
let visibleRows: VisibleRows | null = null;

const fileIndexOf = (element: Element): number =>
  Number(element.closest<HTMLElement>("[data-file-idx]")!.dataset.fileIdx);

// ---- selecting ----

function refreshAfterSelecting(fileIndex?: number): void {
  if (!elements) return;
  if (fileIndex === undefined) refreshRows(state, elements);
  else refreshRow(state, elements, fileIndex);
  refreshRemux(state, elements, fileIndex);
  refreshClashes(state, elements, fileIndex);
}

function flipTrack(chip: HTMLElement): void {
  const fileIndex = Number(chip.dataset.fileIdx);
  const trackId = Number(chip.dataset.trackId);
  const select = !isSelected(state, fileIndex, trackId);
  setSelected(state, fileIndex, trackId, select);
  setChipSelected(elements!, fileIndex, trackId, select);
  if (document.activeElement === chip) chip.setAttribute("aria-label", chipSpokenName(chip));
  refreshAfterSelecting(fileIndex);
}

function toggleRow(fileIndex: number): void {
  const select = toggleState(state, fileIndex) === "none";
  const file = state.files[fileIndex]!;
  for (const track of file.tracks) {
    if (isSelected(state, fileIndex, track.id) === select || (select && !isProposed(file, track))) continue;
    setSelected(state, fileIndex, track.id, select);
    setChipSelected(elements!, fileIndex, track.id, select);
  }
  refreshAfterSelecting(fileIndex);
}

/**
 * Turning a filter chip on selects, off deselects, its language's tracks of its
 * type in every file; only the rows in the page have elements to change.
 */
function flipFilter(chip: HTMLElement): void {
  const select = chip.classList.contains("off");
  chip.classList.toggle("on", select);
  chip.classList.toggle("off", !select);
  const { filterType = "", filterIetf } = chip.dataset;
  state.files.forEach((file, fileIndex) => {
    for (const track of file.tracks)
      if (track.track_type === filterType && filterKey(track) === filterIetf && (!select || isProposed(file, track)))
        setSelected(state, fileIndex, track.id, select);
  });
  refreshSelectedLooks(state, elements!);
  refreshAfterSelecting();
}

// ---- right-click: confirm a correction, or preview with Ctrl ----

function preview(chip: HTMLElement): void {
  if (!state.vlcAvailable) return;
  const { inputPath, trackType, vlcIndex } = chip.dataset;
  if (inputPath === undefined || trackType === undefined) return;
  invoke("preview_track", { inputPath, trackType, vlcIndex: Number(vlcIndex) }).catch((error: unknown) =>
    showToast(`Preview failed: ${errorText(error)}`),
  );
}

function confirmTrack(chip: HTMLElement): void {
  const fileIndex = Number(chip.dataset.fileIdx);
  const track = trackOf(state, fileIndex, Number(chip.dataset.trackId));
  if (!track || !needsSync(state, fileIndex, track)) return;
  stageTrack(state, fileIndex, track.id);
  refreshChip(state, elements!, fileIndex, track);
  // the pointer is still on the chip: its open tooltip tells what it now holds
  if (chip.matches(":hover") && !tooltipPanel().hidden) tooltipPanel().innerHTML = trackTooltip(state, chip).content;
}

// ---- leaving ----

let handingOff = false;

async function remux(): Promise<void> {
  if (handingOff) return;
  handingOff = true;
  try {
    const selections = buildSelections(state);
    await invoke("set_selections", { selections });
    const processed = (selection: FileSelection, index: number): boolean =>
      willBeProcessed(state.files[index]!, selection, state.separators);
    const total = selections.filter(processed).length;
    await emitTo("main", APP_EVENT.streamsProcess, { total });
  } catch {
    // the main window decides what happens next; until it does, the window stays as it is
  } finally {
    handingOff = false;
  }
}

function keepPreferences(): void {
  invoke("set_preferences", { preferences: preferencesOf(state) }).catch((error: unknown) =>
    showToast(`The setting could not be kept: ${errorText(error)}`),
  );
}

/** "Mark the original language": every file's tracks in its original language then need sync. */
function setMarkOriginal(on: boolean): void {
  state.markOriginal = on;
  if (elements) {
    refreshAllChips(state, elements);
    refreshRemux(state, elements);
  }
  keepPreferences();
}

/** "Episode names": what a rename makes of an episode's name; every row's name and output follow. */
function setNames(form: string): void {
  state.names = { rename: form !== "keep", keepShowName: form === "show" };
  if (elements) {
    refreshNames(state, elements);
    refreshRemux(state, elements);
    refreshClashes(state, elements);
  }
  keepPreferences();
}

/** "Originals": where an original that a remux replaces goes. */
function setOriginals(choice: string): void {
  state.originals = choice === "delete" ? "delete" : "trash";
  keepPreferences();
}

/** "Merged sidecars": the files beside a video a remux merged stay, or go to the Trash. */
function setSidecars(choice: string): void {
  state.sidecars = choice === "trash" ? "trash" : "keep";
  keepPreferences();
}

/** "Keep runs": how many days the records that Undo reads are kept. */
function setKeepRuns(choice: string): void {
  state.keepRunsDays = keptDays(Number(choice));
  keepPreferences();
}

/** "Hard links": what Remux does with a file of several names; the rows' tooltips say it. */
function setHardLinks(choice: string): void {
  state.hardLinks = choice === "separate" || choice === "edit" ? choice : "skip";
  keepPreferences();
}

let askingToDiscard = false;

/** Back to the main window; changes made here are thrown away only once the user says so. */
async function back(): Promise<void> {
  const changed = filesChangedByUser(state);
  if (changed > 0) {
    if (askingToDiscard) return;
    askingToDiscard = true;
    const discard = await confirmDialog(
      `Discard the changes to ${plural(changed, "file")}?`,
      "Nothing has been written to them. Renames made here stay.",
      "Discard",
      "Keep editing",
    );
    askingToDiscard = false;
    if (!discard) return;
  }
  emitTo("main", APP_EVENT.streamsBack).catch(() => {});
}

// ---- pointer events of the content area ----

function onClick(event: MouseEvent): void {
  // Some engines report other buttons as clicks too; those have meanings of their own.
  if (event.button !== 0) return;
  const target = event.target as Element;
  if (target.closest("#btn-remux")) void remux();
  else if (target.closest("#btn-back, #fetch-error-back")) void back();
  if (!elements || !target.closest(".streams-table") || target.closest(".meta-input")) return;

  const toggle = target.closest(".cell-toggle");
  if (toggle) return toggleRow(fileIndexOf(toggle));
  const episode = target.closest<HTMLElement>(".cell-episode");
  if (episode) {
    closePicker();
    return renameFile(state, elements, episode);
  }
  const meta = target.closest<HTMLElement>(".cell-meta");
  if (meta) {
    closePicker();
    return editMeta(state, meta);
  }
  // Shift+click opens the flag picker for pointers without a middle button.
  const chip = target.closest<HTMLElement>(".filter-chip, .track-chip");
  if (chip && event.shiftKey) openPicker(chip);
  else if (chip?.classList.contains("filter-chip")) flipFilter(chip);
  else if (chip) flipTrack(chip);
}

/** The middle button opens the flag picker; its own default (scrolling) is not wanted. */
function onMouseDown(event: MouseEvent): void {
  if (event.button !== 1 || !elements) return;
  const chip = (event.target as Element).closest<HTMLElement>(".filter-chip, .track-chip");
  if (!chip) return;
  event.preventDefault();
  openPicker(chip);
}

function onContextMenu(event: MouseEvent): void {
  event.preventDefault();
  if (!elements) return;
  const target = event.target as Element;
  const meta = target.closest<HTMLElement>(".cell-meta");
  if (meta) return adoptMeta(state, meta);
  const chip = target.closest<HTMLElement>(".track-chip");
  if (!chip) return;
  if (event.ctrlKey) preview(chip);
  else confirmTrack(chip);
}

function tooltipFor(owner: HTMLElement): ReturnType<typeof trackTooltip> | null {
  if (isPickerOpen()) return null;
  if (owner.classList.contains("filter-chip")) return filterTooltip(owner.dataset.filterIetf ?? "");
  if (owner.classList.contains("track-chip")) return trackTooltip(state, owner);
  const fileIndex = fileIndexOf(owner);
  return fileTooltip(state, fileIndex, elements?.clashes.get(fileIndex) ?? null);
}

// ---- keyboard: Tab and the arrows move, Space or Enter act, F4 or Alt+Down opens the picker ----

const FOCUSABLE = ".cell-toggle, .cell-episode, .cell-meta[tabindex], .track-chip";

/**
 * The focusable element in the next or previous row, in the same column,
 * nearest the same place; rows out of view are scrolled in and built.
 */
function verticalNeighbour(from: HTMLElement, step: number): HTMLElement | null {
  const cell = from.closest<HTMLElement>(".td, .th");
  const row = cell?.parentElement;
  if (!cell || !row || !visibleRows) return null;
  const column = [...row.children].indexOf(cell);
  // from a filter chip of the header, Down goes into the rows below it
  if (row.matches(".streams-head")) {
    const place = Math.max(0, [...cell.querySelectorAll(".filter-chip")].indexOf(from));
    return step > 0 ? focusableInColumn(0, step, column, place) : null;
  }
  const place = Math.max(0, [...cell.querySelectorAll(FOCUSABLE)].indexOf(from));
  const index = fileIndexOf(row) + step;
  // and Up from the first row goes back to them
  if (index < 0) return nearest([...(row.parentElement?.previousElementSibling?.children[column]?.querySelectorAll<HTMLElement>(".filter-chip") ?? [])], place);
  return focusableInColumn(index, step, column, place);
}

const nearest = (elements: HTMLElement[], place: number): HTMLElement | null =>
  elements.length === 0 ? null : elements[Math.min(place, elements.length - 1)]!;

/** From row `index` on, the first row with something to focus in `column`: its element nearest `place`. */
function focusableInColumn(index: number, step: number, column: number, place: number): HTMLElement | null {
  for (; index >= 0 && index < state.files.length; index += step) {
    const target = visibleRows!.reveal(index)?.children[column] as HTMLElement | undefined;
    const inside = !target ? [] : target.matches(FOCUSABLE) ? [target] : [...target.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (inside.length > 0) return nearest(inside, place);
  }
  return null;
}

function moveFocus(from: HTMLElement, key: string): boolean {
  if (key === "ArrowUp" || key === "ArrowDown") {
    const target = verticalNeighbour(from, key === "ArrowUp" ? -1 : 1);
    // already scrolled into view, below the header that would hide it
    target?.focus({ preventScroll: true });
    // the header has nothing above it to go to; the table does not scroll for the key
    return target !== null || Boolean(from.closest(".streams-head"));
  }
  const row = from.closest(".streams-row, .streams-head");
  const all = row ? [...row.querySelectorAll<HTMLElement>(`${FOCUSABLE}, .filter-chip`)] : [];
  const target = all[all.indexOf(from) + (key === "ArrowLeft" ? -1 : 1)];
  target?.focus();
  return target !== undefined;
}

/**
 * Tab from a row's last element (Shift+Tab from its first) goes on to the next
 * (previous) row, built and scrolled in when it was not in the page.
 */
function tabAcrossRows(from: HTMLElement, back: boolean): boolean {
  const row = from.closest<HTMLElement>(".streams-row");
  if (!row || !visibleRows) return false;
  const inRow = [...row.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (inRow.indexOf(from) !== (back ? 0 : inRow.length - 1)) return false;
  const index = fileIndexOf(row) + (back ? -1 : 1);
  if (index < 0 || index >= state.files.length) return false;
  const targets = [...(visibleRows.reveal(index)?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])];
  const target = back ? targets.at(-1) : targets[0];
  // already scrolled into view, below the header that would hide it
  target?.focus({ preventScroll: true });
  return target !== undefined;
}

function onKeyDown(event: KeyboardEvent): void {
  const focused = document.activeElement as HTMLElement | null;
  if (!elements || !focused || !app.contains(focused)) return;
  const chip = focused.closest<HTMLElement>(".track-chip, .filter-chip");
  if (chip && (event.key === "F4" || (event.altKey && event.key === "ArrowDown"))) {
    event.preventDefault();
    openPicker(chip);
    focusPicker();
  } else if (event.key.startsWith("Arrow") && !event.altKey && focused.closest(".streams-table")) {
    if (moveFocus(focused, event.key)) event.preventDefault();
  } else if (event.key === "Tab" && !event.altKey && !event.ctrlKey) {
    if (tabAcrossRows(focused, event.shiftKey)) event.preventDefault();
  } else if (event.key === "Enter" || event.key === " " || event.key === "F2") {
    // chips are buttons and act by themselves; cells act here
    if (focused.matches(".cell-toggle") && event.key !== "F2") toggleRow(fileIndexOf(focused));
    else if (focused.matches(".cell-episode")) renameFile(state, elements, focused);
    else if (focused.matches(".cell-meta")) editMeta(state, focused);
    else return;
    event.preventDefault();
  }
}

/** A chip says its language, type, codec and whether it is selected, read when it takes the focus. */
function onFocusIn(event: FocusEvent): void {
  const chip = (event.target as Element).closest<HTMLElement>(".track-chip");
  if (chip) chip.setAttribute("aria-label", chipSpokenName(chip));
}

// ---- views ----

let flagsDrawn = false;

/**
 * Shows the header and the rows in view; the others are built as they scroll
 * in. A `reading` table is the first part of a long list, shown while the rest
 * comes: seen, not yet for use.
 */
function showTable(files: PageFile[], reading = false): void {
  loadFiles(state, files);
  const wide = isWide(files);
  const keys = filterKeys(state);
  app.innerHTML = tableViewMarkup(state, keys, wide);
  app.inert = reading;
  app.classList.toggle("reading", reading);
  app.setAttribute("aria-busy", String(reading));
  const table = collectElements(app, wide);
  elements = table;
  // this table's rows: a table shown before it may still report its last resize
  let rows: VisibleRows | null = null;
  const widths = sizeColumns(app, state, keys, wide, (now) => rows?.resized(now))!;
  visibleRows = rows = showRows(state, table, widths);
  refreshRemux(state, table);
  refreshClashes(state, table);
  // The first frame that shows the table (for the load measurements); the flags' bitmaps come after it.
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (performance.getEntriesByName("streams:table-painted").length === 0) performance.mark("streams:table-painted");
      if (!reading) performance.mark("streams:table-complete");
      if (!flagsDrawn) void flagsAsBitmaps();
      flagsDrawn = true;
    }),
  );
}

function showMessage(message: string, failures: FileMessage[] = []): void {
  const items = failures
    .map(
      (failure) =>
        `<div class="fetch-error-item"><div class="fetch-error-path">${escapeHtml(failure.path)}</div>` +
        `<div class="fetch-error-msg">${escapeHtml(failure.message)}</div></div>`,
    )
    .join("");
  app.innerHTML =
    `<div class="scan-view"><div class="scan-label">${escapeHtml(message)}</div>` +
    (items ? `<div class="fetch-error-list">${items}</div>` : "") +
    `<button type="button" class="btn-secondary" id="fetch-error-back">Back</button></div>`;
}

async function showNothingRead(): Promise<void> {
  const failures = await invoke("get_probe_failures").catch((): FileMessage[] => []);
  showMessage(
    failures.length > 0
      ? "No streams could be read from the dropped files."
      : "No stream data found — make sure mkvmerge is installed and try again.",
    failures,
  );
}

// ---- loading ----

async function load(): Promise<void> {
  hoverTooltips(app, ".filter-chip, .track-chip, .cell-episode", tooltipFor);
  state.onChange = (fileIndex) => {
    if (!elements) return;
    refreshRemux(state, elements, fileIndex);
    refreshVideoChips(state, elements);
    refreshClashes(state, elements, fileIndex);
  };
  const [vlc, preferences] = await Promise.all([
    invoke("check_vlc").catch(() => false),
    invoke("get_preferences").catch(() => null),
  ]);
  state.vlcAvailable = vlc === true;
  takePreferences(state, preferences);

  let first: PageFile[] = [];
  let rest: Promise<PageFile[]> | null = null;
  try {
    // the same records as get_probe_results in a fraction of the text: the bridge's time follows its
    // length, so a long list comes in two, the first screen first
    performance.mark("streams:files-asked");
    const rows = await invoke("get_probe_rows", { from: 0, count: FIRST_FILES });
    performance.mark("streams:files-arrived");
    first = filesFromRows(rows);
    performance.mark("streams:files-received");
    if (first.length < rows.total) rest = readRest(first.length, rows.total);
    if (first.length === 0) await showNothingRead();
    else showTable(first, rest !== null);
  } catch (error) {
    showMessage(errorText(error));
  }

  if (isWide(first)) await widen();
  await thisWindow.show().catch(() => {});
  await emitTo("main", APP_EVENT.streamsReady).catch(() => {});
  if (rest) await showTheRest(first, rest);
}

/** Files asked for first: a few screens of rows. */
const FIRST_FILES = 150;

/**
 * Files per later piece. The pieces are asked one after another: each piece's
 * text and parsed rows are let go before the next arrives, where pieces asked
 * together were all held at once (about 80 MB more in the web process at
 * 20,000 files as the table fills).
 */
const REST_FILES = 2000;

async function readRest(from: number, total: number): Promise<PageFile[]> {
  const files: PageFile[] = [];
  for (let at = from; at < total; at += REST_FILES) {
    const rows = await invoke("get_probe_rows", { from: at, count: Math.min(REST_FILES, total - at) });
    for (const file of filesFromRows(rows)) files.push(file);
  }
  return files;
}

async function showTheRest(first: PageFile[], rest: Promise<PageFile[]>): Promise<void> {
  try {
    const files = first.concat(await rest);
    showTable(files);
    if (isWide(files) && !isWide(first)) await widen();
  } catch (error) {
    showMessage(errorText(error));
  }
}

async function widen(): Promise<void> {
  await thisWindow.setSize(WIDE_SIZE.width, WIDE_SIZE.height).catch(() => {});
  await thisWindow.setMinSize(WIDE_MIN_SIZE.width, WIDE_MIN_SIZE.height).catch(() => {});
}

tooltipPanel();
createPicker(state, () => elements);
app.addEventListener("click", onClick);
app.addEventListener("mousedown", onMouseDown);
app.addEventListener("keydown", onKeyDown);
app.addEventListener("focusin", onFocusIn);
app.addEventListener("change", (event) => {
  const target = event.target as HTMLInputElement;
  if (target.id === "opt-mark-original") setMarkOriginal(target.checked);
  else if (target.id === "opt-names") setNames(target.value);
  else if (target.id === "opt-originals") setOriginals(target.value);
  else if (target.id === "opt-hardlinks") setHardLinks(target.value);
  else if (target.id === "opt-sidecars") setSidecars(target.value);
  else if (target.id === "opt-keep-runs") setKeepRuns(target.value);
});
document.addEventListener("contextmenu", onContextMenu);
void load();
