// The Stream Selector's state, and every value derived from it.
//
// The table, the tooltips and the editors all read the same state and call the
// same rules; nothing here touches the page, so every rule is testable alone.

import { languageLabel, matchingForm, primaryLanguage } from "../shared/languages";
import { isEpisodeStem } from "../shared/text";
import { SHOWN_FLAGS, TRACK_FLAGS, type PickerRole } from "../shared/track-properties";
import type { FileSelection, Preferences, TrackEdit } from "../shared/types";
import type { PageFile, PageTrack } from "./probe-rows";

export { filesFromRows } from "./probe-rows";

export type TrackType = "video" | "audio" | "subtitles";

/** The track types the table shows, in column order; other tracks are never shown. */
export const SHOWN_TYPES: readonly TrackType[] = ["video", "audio", "subtitles"];

export interface StreamsState {
  /** As `get_probe_rows` gave them (`filesFromRows`); a file's position is its file index. */
  files: PageFile[];
  /**
   * File index → selected track ids, in the order they were (re)selected. Lists:
   * a set per file weighs over ten times as much, over tens of thousands of files.
   */
  selection: number[][];
  /** Keys (`trackKey`) of the tracks the user edited or confirmed; never shrinks. */
  staged: Set<string>;
  stagedTitles: Map<number, string>;
  stagedDates: Map<number, string>;
  /** Keys (`trackKey`) of tracks whose default flag the user set, and to what. */
  defaults: Map<string, boolean>;
  /**
   * Per track type, the languages the user put in order in the filter bar:
   * the bar up to the last language moved. Those after it keep each file's order.
   */
  languageOrder: Map<string, string[]>;
  /** The setting "Mark the original language": sync then marks the tracks in each file's original language. */
  markOriginal: boolean;
  /** The setting "Episode names": how episodes are renamed. */
  names: NameRules;
  /** The setting "Originals": where an original that a remux replaces goes. */
  originals: Preferences["originals"];
  /** The setting "Hard links": what Remux does with a file that has other names. */
  hardLinks: Preferences["hard_links"];
  /** The setting "Merged sidecars": what becomes of the files beside a video a remux merged. */
  sidecars: Preferences["sidecars"];
  /** The setting "Keep runs": how many days the records that Undo reads are kept. */
  keepRunsDays: number;
  /** Keys (`trackKey`) of tracks a filter chip's "Mark as original" marked. */
  markedOriginal: Set<string>;
  vlcAvailable: boolean;
  /** What separates folders in the files' paths, as the shell says: "/" here. */
  separators: string;
  /** Runs after every staging of a track, a title or a date; with the file when only that file changed. */
  onChange: (fileIndex?: number) => void;
}

/** Every track of every file selected, nothing staged. */
export function newState(files: PageFile[] = [], separators = "/"): StreamsState {
  return {
    files,
    selection: allSelected(files),
    staged: new Set(),
    defaults: new Map(),
    languageOrder: new Map(),
    markOriginal: false,
    names: { ...EPISODE_NAMES },
    originals: "trash",
    hardLinks: "skip",
    sidecars: "keep",
    keepRunsDays: KEEP_RUNS_DAYS,
    markedOriginal: new Set(),
    stagedTitles: new Map(),
    stagedDates: new Map(),
    vlcAvailable: false,
    separators,
    onChange: () => {},
  };
}

const allSelected = (files: PageFile[]): number[][] => files.map((file) => proposedTracks(file));

/** A track of a file beside the video ("Movie.en.srt"), which a remux adds. */
export const isSidecar = (track: PageTrack): boolean => Boolean(track.sidecar);

/** The flags the probe also reads from a track's name; every edit writes them. */
const ROLE_FLAGS = TRACK_FLAGS.filter((flag) => flag.role);

const roles = (t: PageTrack): boolean[] => ROLE_FLAGS.map((flag) => t[flag.proposed]);

/**
 * A sidecar's track the file already holds: one of the file's own tracks has
 * its type, its language (as the filter chips key it) and its roles.
 */
export const sidecarDuplicate = (file: PageFile, sidecar: PageTrack): boolean =>
  file.tracks.some(
    (own) =>
      !isSidecar(own) &&
      own.track_type === sidecar.track_type &&
      matchingForm(filterKey(own)) === matchingForm(filterKey(sidecar)) &&
      roles(own).every((role, at) => role === roles(sidecar)[at]),
  );

/**
 * Whether the track is proposed kept: every track of the file itself, and each
 * sidecar that is no duplicate. What a click on a whole row or language selects.
 */
export const isProposed = (file: PageFile, track: PageTrack): boolean => !isSidecar(track) || !sidecarDuplicate(file, track);

/** The tracks proposed kept, in the file's order. */
export const proposedTracks = (file: PageFile): number[] =>
  file.tracks.filter((track) => isProposed(file, track)).map((track) => track.id);

/** Takes the identified files, every track selected. */
export function loadFiles(state: StreamsState, files: PageFile[]): void {
  state.files = files;
  state.selection = allSelected(files);
}

export const trackKey = (fileIndex: number, trackId: number): string => `${fileIndex}:${trackId}`;

export const selectedIds = (state: StreamsState, fileIndex: number): readonly number[] => state.selection[fileIndex] ?? [];

export const isSelected = (state: StreamsState, fileIndex: number, trackId: number): boolean =>
  selectedIds(state, fileIndex).includes(trackId);

/** The track `trackId` of file `fileIndex`, when both exist. */
export const trackOf = (state: StreamsState, fileIndex: number, trackId: number): PageTrack | undefined =>
  state.files[fileIndex]?.tracks.find((track) => track.id === trackId);

export const tracksOfType = (file: PageFile, type: string): PageTrack[] =>
  file.tracks.filter((track) => track.track_type === type);

// ---- file names ----

/**
 * The text of a path after its last separator. Which characters separate
 * depends on the system: "AC\DC Live.mkv" is one name here, and a folder and
 * a name on Windows.
 */
export function baseName(path: string, separators: string): string {
  let last = -1;
  for (const separator of separators) last = Math.max(last, path.lastIndexOf(separator));
  return path.slice(last + 1);
}

/** A name up to its extension's dot; the whole name when it has none or the only dot starts it. */
export function nameStem(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** How episodes are renamed: after their episode name ("S01E02"), the show's name kept before it, or not at all. */
export interface NameRules {
  rename: boolean;
  keepShowName: boolean;
}

export const EPISODE_NAMES: Readonly<NameRules> = { rename: true, keepShowName: false };

/** The window's settings as the backend keeps them, every member there. */
export const preferencesOf = (state: StreamsState): Preferences => ({
  mark_original: state.markOriginal,
  rename_episodes: state.names.rename,
  keep_show_name: state.names.keepShowName,
  originals: state.originals,
  hard_links: state.hardLinks,
  sidecars: state.sidecars,
  keep_runs_days: state.keepRunsDays,
});

/** Takes kept settings; a member an older backend left out keeps its start value. */
export function takePreferences(state: StreamsState, preferences: Partial<Preferences> | null): void {
  state.markOriginal = preferences?.mark_original === true;
  state.names = { rename: preferences?.rename_episodes !== false, keepShowName: preferences?.keep_show_name === true };
  state.originals = preferences?.originals === "delete" ? "delete" : "trash";
  const hardLinks = preferences?.hard_links;
  state.hardLinks = hardLinks === "separate" || hardLinks === "edit" ? hardLinks : "skip";
  state.sidecars = preferences?.sidecars === "trash" ? "trash" : "keep";
  state.keepRunsDays = keptDays(preferences?.keep_runs_days);
}

/** How long run records are kept when nothing else is said, and the most a setting may ask for. */
export const KEEP_RUNS_DAYS = 30;
const MOST_KEEP_RUNS_DAYS = 36500;

/** A number of days the backend takes, else the start value. */
export function keptDays(days: unknown): number {
  return Number.isInteger(days) && (days as number) >= 1 && (days as number) <= MOST_KEEP_RUNS_DAYS
    ? (days as number)
    : KEEP_RUNS_DAYS;
}

/**
 * What Remux does with a file that has other hard links (names of the same
 * bytes, as a download client's seeding copy is), under the "Hard links"
 * setting; null for a file of one name.
 */
export function hardLinksNote(file: PageFile, choice: Preferences["hard_links"]): string | null {
  if (file.hard_links < 2) return null;
  const links = `has ${file.hard_links} hard links`;
  if (choice === "separate") return `${links}: Remux writes this name as a new file; the other copies keep the original`;
  if (choice === "edit") return `${links}: Remux edits the shared file for every name; a change that needs a remux is refused`;
  return `${links}: Remux leaves it alone, since editing it would change the other copies too`;
}

/**
 * The part of a stem before its episode mark, its dots and underscores as
 * spaces, without spaces and dashes at its ends: "Bright.Harbor.S01E02.1080p"
 * gives "Bright Harbor"; empty without a mark or before it.
 */
export function showName(stem: string): string {
  // the mark as the backend finds it: any case, the long s too, any decimal digits
  const mark = /[sS\u017F]\p{Nd}+[eE]\p{Nd}+/u.exec(stem);
  if (!mark) return "";
  return stem.slice(0, mark.index).replace(/[._ ]+/g, " ").replace(/^[ -]+|[ -]+$/g, "");
}

/** The stem a rename gives the file; null for a file that is not an episode or keeps its name. */
export function proposedStem(file: PageFile, separators: string, names: NameRules = EPISODE_NAMES): string | null {
  if (!names.rename || !isEpisodeStem(file.episode_name)) return null;
  if (!names.keepShowName) return file.episode_name;
  const show = showName(nameStem(baseName(file.path, separators)));
  return show === "" ? file.episode_name : `${show} ${file.episode_name}`;
}

export function needsRenaming(file: PageFile, separators: string, names: NameRules = EPISODE_NAMES): boolean {
  const stem = proposedStem(file, separators, names);
  return stem !== null && baseName(file.path, separators) !== `${stem}.mkv`;
}

/** What a row calls its file: the name it will have, without the extension. */
export const shownName = (state: StreamsState, file: PageFile): string =>
  proposedStem(file, state.separators, state.names) ?? (isEpisodeStem(file.episode_name) ? nameStem(baseName(file.path, state.separators)) : file.episode_name);

/** The window gets Title and Date columns when some file is not named as an episode. */
export const isWide = (files: PageFile[]): boolean => files.some((file) => !isEpisodeStem(file.episode_name));

/** The name the file will have once processed. */
export function outputName(file: PageFile, separators: string, names: NameRules = EPISODE_NAMES): string {
  const stem = proposedStem(file, separators, names);
  if (stem !== null) return `${stem}.mkv`;
  const base = baseName(file.path, separators);
  if (base.toLowerCase().endsWith(".mkv")) return base;
  return /\.[^.]+$/.test(base) ? base.replace(/\.[^.]+$/, ".mkv") : `${base}.mkv`;
}

// ---- titles and languages ----

/** The staged title, else the first of segment title, title tag and episode name that is there. */
export function effectiveTitle(state: StreamsState, fileIndex: number): string {
  const staged = state.stagedTitles.get(fileIndex);
  if (staged !== undefined) return staged;
  const file = state.files[fileIndex]!;
  return file.segment_title ?? file.title_tag ?? file.episode_name;
}

/** What the filter chips group tracks by. */
export const filterKey = (track: PageTrack): string => track.language_ietf || track.language;

/** "French [Forced]"; null when the track has no language tag to name it by. */
export function expectedSubtitleName(track: PageTrack): string | null {
  if (!track.language_ietf) return null;
  const role = track.hearing_impaired ? " [Hearing Impaired]" : track.forced ? " [Forced]" : "";
  return languageLabel(track.language) + role;
}

/** A role was found that the file does not store, or the language tag changed. */
export function differsFromStored(track: PageTrack): boolean {
  return (
    ROLE_FLAGS.some((flag) => track[flag.proposed] && !track[flag.stored]) ||
    (track.language_ietf ?? "").toLowerCase() !== (track.language_ietf_stored ?? "").toLowerCase()
  );
}

// ---- default tracks ----

/** Whether the track is (or will be) the one a player starts with for its type. */
export function isDefault(state: StreamsState, fileIndex: number, track: PageTrack): boolean {
  return state.defaults.get(trackKey(fileIndex, track.id)) ?? track.default_track;
}

/** A stored default after the file's first of the same type: sync clears it, one default per type. */
function extraDefault(state: StreamsState, fileIndex: number, track: PageTrack): boolean {
  if (!track.default_track || state.defaults.has(trackKey(fileIndex, track.id))) return false;
  const first = state.files[fileIndex]!.tracks.find(
    (other) => other.track_type === track.track_type && isDefault(state, fileIndex, other),
  );
  return first !== undefined && first !== track;
}

/** The default flag the output gets. */
const defaultAfterSync = (state: StreamsState, fileIndex: number, track: PageTrack): boolean =>
  !extraDefault(state, fileIndex, track) && isDefault(state, fileIndex, track);

/**
 * Makes the track the only default of its type in its file (`on`), or not a
 * default; gives the tracks whose flag changed.
 */
export function setDefault(state: StreamsState, fileIndex: number, track: PageTrack, on: boolean): PageTrack[] {
  const changed: PageTrack[] = [];
  for (const other of state.files[fileIndex]!.tracks) {
    if (other.track_type !== track.track_type || (!on && other !== track)) continue;
    const wanted = on && other === track;
    if (defaultAfterSync(state, fileIndex, other) === wanted && isDefault(state, fileIndex, other) === wanted) continue;
    state.defaults.set(trackKey(fileIndex, other.id), wanted);
    changed.push(other);
  }
  if (changed.length > 0) state.onChange(fileIndex);
  return changed;
}

/** In every file, the first kept track of the type in the language `key` becomes the default. */
export function setDefaultLanguage(state: StreamsState, type: string, key: string): { fileIndex: number; track: PageTrack }[] {
  const changed: { fileIndex: number; track: PageTrack }[] = [];
  state.files.forEach((file, fileIndex) => {
    const ids = selectedIds(state, fileIndex);
    const track = file.tracks.find((t) => t.track_type === type && filterKey(t) === key && ids.includes(t.id));
    if (track) for (const moved of setDefault(state, fileIndex, track, true)) changed.push({ fileIndex, track: moved });
  });
  return changed;
}

// ---- track order ----

/**
 * Moves `key` one place left or right among `keys` (the filter bar's order)
 * and makes the bar's order, up to the last language moved, the order of the
 * type's kept tracks in every file (as `--order-audio` with those languages);
 * gives the new bar order.
 */
export function moveLanguage(state: StreamsState, type: string, keys: string[], key: string, step: -1 | 1): string[] {
  const order = [...keys];
  const at = order.indexOf(key);
  const to = at + step;
  if (at < 0 || to < 0 || to >= order.length) return order;
  [order[at], order[to]] = [order[to]!, order[at]!];
  // What the user put in order ends at the last language moved, wherever the moves left it.
  const lastMoved = state.languageOrder.get(type)?.at(-1);
  const end = Math.max(to, lastMoved === undefined ? -1 : order.indexOf(lastMoved));
  state.languageOrder.set(type, order.slice(0, end + 1));
  state.onChange();
  return order;
}

/** `tracks` of one type sorted by the filter bar's order; languages not in it after, in the order given. */
function inLanguageOrder(state: StreamsState, type: string, tracks: PageTrack[]): PageTrack[] {
  const order = state.languageOrder.get(type);
  if (!order) return tracks;
  const rank = (track: PageTrack): number => {
    const at = order.indexOf(filterKey(track));
    return at < 0 ? order.length : at;
  };
  return [...tracks].sort((a, b) => rank(a) - rank(b));
}

/**
 * A file's tracks of a type as a row shows them: in the order the output
 * will have them, dropped tracks among them where the same order puts them.
 */
export const tracksInOutputOrder = (state: StreamsState, fileIndex: number, type: string): PageTrack[] =>
  inLanguageOrder(state, type, tracksOfType(state.files[fileIndex]!, type));

/**
 * The kept tracks' ids in the order the user's language order gives them:
 * within each type by its order (languages not in it after, in the file's order), each type in
 * the places it has among the others; null when that is the file's own order.
 */
export function trackOrder(state: StreamsState, fileIndex: number, ids: readonly number[]): number[] | null {
  if (state.languageOrder.size === 0) return null;
  const kept = state.files[fileIndex]!.tracks.filter((track) => ids.includes(track.id));
  const ordered = [...kept];
  for (const type of state.languageOrder.keys()) {
    const ofType = inLanguageOrder(state, type, kept.filter((track) => track.track_type === type));
    let next = 0;
    ordered.forEach((track, index) => {
      if (track.track_type === type) ordered[index] = ofType[next++]!;
    });
  }
  return ordered.every((track, index) => track === kept[index]) ? null : ordered.map((track) => track.id);
}

// ---- the original flag ----

/** The file's original language: the filter key of its first audio track; "" without audio. */
export function originalLanguage(file: PageFile): string {
  const first = file.tracks.find((track) => track.track_type === "audio");
  return first ? filterKey(first) : "";
}

/** An audio or subtitle track in the file's original language (any region), when that is known. */
export function inOriginalLanguage(file: PageFile, track: PageTrack): boolean {
  if (track.track_type !== "audio" && track.track_type !== "subtitles") return false;
  const original = originalLanguage(file);
  if (original === "" || original.toLowerCase() === "und") return false;
  return primaryLanguage(filterKey(track)) === primaryLanguage(original);
}

/** With the setting on, sync marks the tracks in the file's original language that lack the flag. */
const originalAfterSync = (state: StreamsState, fileIndex: number, track: PageTrack): boolean =>
  state.markOriginal && !track.original && inOriginalLanguage(state.files[fileIndex]!, track);

/** A filter chip's "Mark as original" marked the track, which lacks the flag. */
const markedOriginal = (state: StreamsState, fileIndex: number, track: PageTrack): boolean =>
  !track.original && state.markedOriginal.has(trackKey(fileIndex, track.id));

/** Whether the output marks the track as in the original language: as stored, once staged, or marked. */
export const isOriginal = (state: StreamsState, fileIndex: number, track: PageTrack): boolean =>
  track.original ||
  markedOriginal(state, fileIndex, track) ||
  (state.staged.has(trackKey(fileIndex, track.id)) && originalAfterSync(state, fileIndex, track));

/**
 * In every file, the kept tracks of the type in the language `key` are to be
 * marked as in the original language; gives the tracks newly marked.
 */
export function markOriginalLanguage(state: StreamsState, type: string, key: string): MovedTrack[] {
  const marked: MovedTrack[] = [];
  state.files.forEach((file, fileIndex) => {
    const ids = selectedIds(state, fileIndex);
    for (const track of file.tracks) {
      if (track.track_type !== type || filterKey(track) !== key || !ids.includes(track.id)) continue;
      if (track.original || markedOriginal(state, fileIndex, track)) continue;
      state.markedOriginal.add(trackKey(fileIndex, track.id));
      marked.push({ fileIndex, track });
    }
  });
  if (marked.length > 0) state.onChange();
  return marked;
}

/**
 * The track's stored properties break the naming rules, it is a second
 * default, or, with the setting on, it is in the original language without the flag.
 */
export function needsSync(state: StreamsState, fileIndex: number, track: PageTrack): boolean {
  if (differsFromStored(track) || extraDefault(state, fileIndex, track)) return true;
  if (originalAfterSync(state, fileIndex, track)) return true;
  const name = track.name ?? "";
  switch (track.track_type) {
    case "video":
      return name !== effectiveTitle(state, fileIndex);
    case "audio":
      return name !== "";
    case "subtitles": {
      const expected = expectedSubtitleName(track);
      return expected !== null && name !== expected;
    }
    default:
      return false;
  }
}

export type ChipState = "staged" | "needs-sync" | null;

export function chipState(state: StreamsState, fileIndex: number, track: PageTrack): ChipState {
  if (state.staged.has(trackKey(fileIndex, track.id))) return "staged";
  return needsSync(state, fileIndex, track) ? "needs-sync" : null;
}

// ---- rows ----

/** "all" when the file has no tracks or every track of its own is selected. */
export function toggleState(state: StreamsState, fileIndex: number): "all" | "none" {
  const file = state.files[fileIndex]!;
  const ids = selectedIds(state, fileIndex);
  // a sidecar left out (the file holds such a track) keeps the row whole
  return file.tracks.every((track) => isSidecar(track) || ids.includes(track.id)) ? "all" : "none";
}

/** Something is kept, but all video or all audio is dropped. */
export function isIncomplete(state: StreamsState, fileIndex: number): boolean {
  const ids = selectedIds(state, fileIndex);
  if (ids.length === 0) return false;
  // per type: [has tracks, has a selected one]; one pass, as every row is checked after a filter click
  let video = 0;
  let audio = 0;
  for (const track of state.files[fileIndex]!.tracks) {
    const seen = ids.includes(track.id) ? 3 : 1;
    if (track.track_type === "video") video |= seen;
    else if (track.track_type === "audio") audio |= seen;
  }
  return video === 1 || audio === 1;
}

/** Size in MB after processing, estimated from bitrates; null when it cannot be told. */
export function outputSizeMb(state: StreamsState, fileIndex: number): number | null {
  const file = state.files[fileIndex]!;
  const ids = selectedIds(state, fileIndex);
  // a sidecar left out takes nothing from the file
  const keepsAll = (type: TrackType): boolean =>
    tracksOfType(file, type).every((track) => isSidecar(track) || ids.includes(track.id));
  if (keepsAll("video") && keepsAll("audio")) return file.file_size_mb;

  const bitrateSum = (type: TrackType): number | null => {
    let sum = 0;
    for (const track of tracksOfType(file, type)) {
      if (!ids.includes(track.id)) continue;
      if (track.bitrate_bps == null) return null;
      sum += track.bitrate_bps;
    }
    return sum;
  };
  const video = bitrateSum("video");
  const audio = bitrateSum("audio");
  if (video === 0 && audio === 0) return null;
  if (video === null || audio === null || file.duration_ns == null) return null;
  return ((video + audio) * file.duration_ns) / 1e9 / 8 / 1048576;
}

// ---- what goes to the backend ----

/** An edit of the track's name and language tag that writes its roles as proposed, or as the file stores them. */
function editWithRoles(
  track: PageTrack,
  name: string | null,
  language_ietf: string | null,
  proposed: boolean,
): TrackEdit {
  // the loop gives every role its member
  const edit = { track_id: track.id, track_uid: track.uid, name, language_ietf } as TrackEdit;
  for (const flag of ROLE_FLAGS) edit[flag.edit] = track[proposed ? flag.proposed : flag.stored];
  return edit;
}

/** The default and original flags when they change; left out otherwise. */
function withFlags(state: StreamsState, fileIndex: number, track: PageTrack, edit: TrackEdit): TrackEdit {
  const wanted = defaultAfterSync(state, fileIndex, track);
  if (wanted !== track.default_track) edit.default_track = wanted;
  if (markedOriginal(state, fileIndex, track)) edit.original = true;
  return edit;
}

/**
 * A synced track: named by the rules, its default cleared when second, and
 * with the setting on marked original in the original language.
 */
function trackEdit(state: StreamsState, fileIndex: number, track: PageTrack): TrackEdit {
  const name =
    track.track_type === "subtitles"
      ? expectedSubtitleName(track)
      : track.track_type === "video"
        ? effectiveTitle(state, fileIndex)
        : "";
  const edit = withFlags(state, fileIndex, track, editWithRoles(track, name, track.language_ietf, true));
  if (originalAfterSync(state, fileIndex, track)) edit.original = true;
  return edit;
}

/** A track whose default or original flag alone changes keeps everything else as stored. */
function flagsEdit(state: StreamsState, fileIndex: number, track: PageTrack): TrackEdit {
  return withFlags(state, fileIndex, track, editWithRoles(track, null, null, false));
}

export function buildSelection(state: StreamsState, fileIndex: number): FileSelection {
  const file = state.files[fileIndex]!;
  const ids = selectedIds(state, fileIndex);
  const edits: TrackEdit[] = [];
  for (const track of file.tracks) {
    if (!ids.includes(track.id)) continue;
    if (state.staged.has(trackKey(fileIndex, track.id)) || needsSync(state, fileIndex, track))
      edits.push(trackEdit(state, fileIndex, track));
    else if (isDefault(state, fileIndex, track) !== track.default_track || markedOriginal(state, fileIndex, track))
      edits.push(flagsEdit(state, fileIndex, track));
  }
  const selection: FileSelection = {
    probe_index: fileIndex,
    input_path: file.path,
    episode_stem: proposedStem(file, state.separators, state.names),
    title: effectiveTitle(state, fileIndex),
    title_staged: state.stagedTitles.has(fileIndex),
    date: state.stagedDates.get(fileIndex) ?? null,
    selected_track_ids: [...ids],
    track_edits: edits,
  };
  const order = trackOrder(state, fileIndex, ids);
  if (order) selection.track_order = order;
  return selection;
}

/** One selection per file, in file order, also for files that will not change. */
export const buildSelections = (state: StreamsState): FileSelection[] =>
  state.files.map((_file, index) => buildSelection(state, index));

/**
 * Something is kept and something changes. Judged on the selection as it will be
 * sent, by the same rule the processing run applies.
 */
export function willBeProcessed(file: PageFile, selection: FileSelection, separators: string): boolean {
  const kept = new Set(selection.selected_track_ids);
  if (kept.size === 0) return false;
  const renames =
    selection.episode_stem !== null && baseName(selection.input_path, separators) !== `${selection.episode_stem}.mkv`;
  return (
    file.tracks.some((track) => kept.has(track.id) === isSidecar(track)) ||
    selection.title_staged ||
    selection.date !== null ||
    selection.track_edits.length > 0 ||
    (selection.track_order ?? null) !== null ||
    renames
  );
}

/**
 * The name the run writes the file under: its new stem, else its own, with
 * ".mkv" (also for a name whose extension is "MKV"); "output" for a name that is empty.
 */
export function writtenName(selection: Pick<FileSelection, "episode_stem" | "input_path">, separators: string): string {
  const stem = selection.episode_stem ?? nameStem(baseName(selection.input_path, separators));
  return `${stem === "" ? "output" : stem}.mkv`;
}

/** A Matroska name: the text after its last dot, not its first character, is "mkv" in any case. */
function hasMatroskaExtension(path: string, separators: string): boolean {
  const name = baseName(path, separators);
  const dot = name.lastIndexOf(".");
  return dot > 0 && name.slice(dot + 1).toLowerCase() === "mkv";
}

/**
 * The file is written anew by a remux (it loses tracks, takes a new order or is
 * not Matroska), rather than edited in place or renamed; by the processing run's rule.
 */
export function remuxes(file: PageFile, selection: FileSelection, separators: string): boolean {
  if (!willBeProcessed(file, selection, separators)) return false;
  const kept = new Set(selection.selected_track_ids);
  const inFileOrder = file.tracks.filter((track) => kept.has(track.id)).map((track) => track.id);
  const order = selection.track_order ?? null;
  const reorders = order !== null && (order.length !== inFileOrder.length || order.some((id, at) => id !== inFileOrder[at]));
  return file.tracks.some((track) => !kept.has(track.id)) || reorders || !hasMatroskaExtension(selection.input_path, separators);
}

export const fileWillBeProcessed = (state: StreamsState, fileIndex: number): boolean =>
  willBeProcessed(state.files[fileIndex]!, buildSelection(state, fileIndex), state.separators);

export const processedCount = (state: StreamsState): number =>
  state.files.filter((_file, index) => fileWillBeProcessed(state, index)).length;

/**
 * A file that will be processed, or null when none will. `known` is the answer
 * before the latest change, and `changed` the file it touched when it touched
 * only one: then a click asks about one file, not about every file of a library.
 */
export function fileToProcess(state: StreamsState, known: number | null, changed?: number): number | null {
  if (changed !== undefined) {
    if (known !== null && known !== changed) return known;
    if (fileWillBeProcessed(state, changed)) return changed;
    if (known === null) return null;
  } else if (known !== null && fileWillBeProcessed(state, known)) {
    return known;
  }
  const found = state.files.findIndex((_file, index) => fileWillBeProcessed(state, index));
  return found < 0 ? null : found;
}

// ---- changes ----

/**
 * How many files the user changed here: tracks dropped, edited or confirmed,
 * a title or date staged, a default or original flag set, tracks put in a new
 * order. Renames are not among them: they are done on disk at once.
 */
export function filesChangedByUser(state: StreamsState): number {
  const changed = new Set<number>();
  const fileOfKey = (key: string): number => Number(key.slice(0, key.indexOf(":")));
  for (const key of state.staged) changed.add(fileOfKey(key));
  for (const key of state.defaults.keys()) changed.add(fileOfKey(key));
  for (const key of state.markedOriginal) changed.add(fileOfKey(key));
  for (const index of state.stagedTitles.keys()) changed.add(index);
  for (const index of state.stagedDates.keys()) changed.add(index);
  state.files.forEach((file, index) => {
    if (changed.has(index)) return;
    const ids = selectedIds(state, index);
    if (file.tracks.some((track) => !ids.includes(track.id)) || trackOrder(state, index, ids) !== null) changed.add(index);
  });
  return changed.size;
}

/** Selects or deselects one track; a track selected again moves to the end of the order. */
export function setSelected(state: StreamsState, fileIndex: number, trackId: number, on: boolean): void {
  const ids = (state.selection[fileIndex] ??= []);
  const at = ids.indexOf(trackId);
  if (on && at < 0) ids.push(trackId);
  else if (!on && at >= 0) ids.splice(at, 1);
}

export function stageTrack(state: StreamsState, fileIndex: number, trackId: number): void {
  state.staged.add(trackKey(fileIndex, trackId));
  state.onChange(fileIndex);
}

export function stageTitle(state: StreamsState, fileIndex: number, title: string): void {
  state.stagedTitles.set(fileIndex, title);
  state.onChange(fileIndex);
}

export function stageDate(state: StreamsState, fileIndex: number, date: string): void {
  state.stagedDates.set(fileIndex, date);
  state.onChange(fileIndex);
}

// ---- languages and roles ----

export type SubtitleRole = "normal" | PickerRole;

/** The roles the picker offers a subtitle track, the one shown first first. */
const SUBTITLE_ROLES = SHOWN_FLAGS.filter((flag) => flag.picker !== "");

/** The first of the subtitle roles the track holds; "normal" for none. */
export const subtitleRole = (track: PageTrack): SubtitleRole =>
  (SUBTITLE_ROLES.find((flag) => track[flag.proposed])?.name as PickerRole | undefined) ?? "normal";

/** Gives the track a catalogue tag; its language code is the tag's first subtag. */
export function setTrackLanguage(track: PageTrack, ietf: string): void {
  track.language = ietf.split("-")[0]!;
  track.language_ietf = ietf;
}

/** "normal" clears every role. */
export function setSubtitleRole(track: PageTrack, role: SubtitleRole): void {
  for (const flag of SUBTITLE_ROLES) track[flag.proposed] = role === flag.name;
}

export interface MovedTrack {
  fileIndex: number;
  track: PageTrack;
}

/**
 * Moves every track of `type` whose filter key is `oldKey` to the tag `ietf`,
 * staging each. When the tag already has a filter chip, the moved tracks take
 * its state (`targetOn`); with null their selection stays. The change listener
 * runs once at the end. Nothing moves when the tag is the key itself.
 */
export function moveFilterLanguage(
  state: StreamsState,
  type: string,
  oldKey: string,
  ietf: string,
  targetOn: boolean | null,
): MovedTrack[] {
  if (ietf === oldKey) return [];
  const moved: MovedTrack[] = [];
  state.files.forEach((file, fileIndex) => {
    for (const track of file.tracks) {
      if (track.track_type !== type || filterKey(track) !== oldKey) continue;
      setTrackLanguage(track, ietf);
      state.staged.add(trackKey(fileIndex, track.id));
      if (targetOn !== null) setSelected(state, fileIndex, track.id, targetOn);
      moved.push({ fileIndex, track });
    }
  });
  if (moved.length > 0) state.onChange();
  return moved;
}

// ---- renaming ----

/** What the rename editor offers: the file's name without its extension. */
export const renameStem = (path: string, separators: string): string => nameStem(baseName(path, separators));

// ---- clashes ----

/** The folder part of a path, up to and with its last separator. */
const folderOf = (path: string, separators: string): string => path.slice(0, path.length - baseName(path, separators).length);

/** Where the file is once the run is over: its output path when processed, else where it is. */
function finalPath(state: StreamsState, fileIndex: number): string {
  const file = state.files[fileIndex]!;
  const episode_stem = proposedStem(file, state.separators, state.names);
  const written = writtenName({ episode_stem, input_path: file.path }, state.separators);
  // the name alone first: most files keep theirs, and telling whether a file is processed costs more
  if (written === baseName(file.path, state.separators)) return file.path;
  // a new stem is a rename, done whenever the file keeps a track; it runs after every click, over every file
  const moves = episode_stem !== null ? selectedIds(state, fileIndex).length > 0 : fileWillBeProcessed(state, fileIndex);
  return moves ? folderOf(file.path, state.separators) + written : file.path;
}

/**
 * Groups of files that would end at the same path: two episodes with one
 * number, or a name given that another file of the folder will have. The run
 * never overwrites: of each group one file ends there and the others are skipped.
 */
export function clashes(state: StreamsState): number[][] {
  return clashGroups(clashIndex(state));
}

/**
 * Every file by the path it ends at, kept up to date file by file: a click
 * on one file asks where that file ends, not where every file of a library does.
 */
export interface ClashIndex {
  paths: string[];
  byPath: Map<string, number[]>;
  /** The paths more than one file ends at. */
  clashing: Set<string>;
}

export function clashIndex(state: StreamsState): ClashIndex {
  const index: ClashIndex = { paths: [], byPath: new Map(), clashing: new Set() };
  state.files.forEach((_file, fileIndex) => place(index, fileIndex, finalPath(state, fileIndex)));
  return index;
}

function place(index: ClashIndex, fileIndex: number, path: string): void {
  index.paths[fileIndex] = path;
  const group = index.byPath.get(path);
  if (!group) return void index.byPath.set(path, [fileIndex]);
  group.push(fileIndex);
  group.sort((a, b) => a - b);
  index.clashing.add(path);
}

/** Where file `fileIndex` ends, again, after a change to it alone. */
export function updateClashIndex(state: StreamsState, index: ClashIndex, fileIndex: number): void {
  const before = index.paths[fileIndex]!;
  const now = finalPath(state, fileIndex);
  if (now === before) return;
  const group = index.byPath.get(before)!.filter((other) => other !== fileIndex);
  if (group.length === 0) index.byPath.delete(before);
  else index.byPath.set(before, group);
  if (group.length < 2) index.clashing.delete(before);
  place(index, fileIndex, now);
}

export const clashGroups = (index: ClashIndex): number[][] => [...index.clashing].map((path) => index.byPath.get(path)!);

/** How many files the run will skip for a clash: all but one of each group. */
export const skippedForClashes = (groups: number[][]): number => groups.reduce((sum, group) => sum + group.length - 1, 0);
