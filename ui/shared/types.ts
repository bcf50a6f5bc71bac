// Written by tarnwick-contract from the backend's page contract; do not edit.
// Change backend/app/contract.cpp or the command table, then run scripts/contract.
//
// Records the backend sends to the pages and takes from them, as they
// travel over JSON. Optional values travel as null; track UIDs as decimal strings.

export interface ProbedTrack {
  id: number;
  uid: string;
  track_type: string;
  language: string;
  language_ietf: string | null;
  language_ietf_stored: string | null;
  codec: string;
  name: string | null;
  hearing_impaired: boolean;
  hearing_impaired_stored: boolean;
  audio_description: boolean;
  audio_description_stored: boolean;
  commentary: boolean;
  commentary_stored: boolean;
  forced: boolean;
  forced_stored: boolean;
  /** The track a player starts with, as stored. */
  default_track: boolean;
  /** In the language the work was made in, as stored. */
  original: boolean;
  /** Suitable for users with visual impairments, as stored. */
  visual_impaired: boolean;
  bitrate_bps: number | null;
  /** The file beside the video this track comes from; null for the video's own. */
  sidecar: string | null;
  /** The sidecar's text encoding, when mkvmerge must be told it. */
  sidecar_charset: string | null;
}

export interface ProbedFile {
  path: string;
  episode_name: string;
  file_size_mb: number;
  duration_ns: number | null;
  tracks: ProbedTrack[];
  title_tag: string | null;
  segment_title: string | null;
  date_released: string | null;
  date_recorded: string | null;
  metadata_editable: boolean;
  tags_fragmented: boolean;
  /** What identifying it found wrong that does not stop it being processed. */
  warnings: string[];
  /** How many names the file has; more than one, and an edit would change the others too. */
  hard_links: number;
}

/** The identified files asked for, of `total`, in a fraction of the text: the members the pages read in columns, every text a place in `texts`, the flags of each record one number. */
export interface ProbeRows {
  /** The files' flags in the order of their bits, the lowest first. */
  file_flags: string[];
  /** The tracks' flags in the order of their bits, the lowest first. */
  track_flags: string[];
  files: ProbedFileColumns;
  /** Every track of the files, in order; a file's `tracks` says how many are its. */
  tracks: ProbedTrackColumns;
  total: number;
  /** Each text of these records once. */
  texts: string[];
}

/** One column per member the pages read, a value per record; the flags one number per record. */
export interface ProbedFileColumns {
  flags: number[];
  path: number[];
  episode_name: number[];
  file_size_mb: number[];
  duration_ns: (number | null)[];
  tracks: number[];
  title_tag: (number | null)[];
  segment_title: (number | null)[];
  date_released: (number | null)[];
  date_recorded: (number | null)[];
  warnings: number[][];
  hard_links: number[];
}

/** One column per member the pages read, a value per record; the flags one number per record. */
export interface ProbedTrackColumns {
  flags: number[];
  id: number[];
  uid: number[];
  track_type: number[];
  language: number[];
  language_ietf: (number | null)[];
  language_ietf_stored: (number | null)[];
  codec: number[];
  name: (number | null)[];
  bitrate_bps: (number | null)[];
  sidecar: (number | null)[];
}

/** A path with a message: identification failures, processing warnings and errors. */
export interface FileMessage {
  path: string;
  message: string;
}

export interface RetainedTrack {
  language: string;
  language_ietf: string | null;
  /** As the output has it. */
  default_track: boolean;
}

export type ProcessStatus = "ok" | "warning" | "error";

export interface ProcessResult {
  episode_name: string;
  input_path: string;
  input_size_mb: number;
  output_path: string;
  output_size_mb: number | null;
  /** Anything other than "ok" or "warning" is shown as an error. */
  status: ProcessStatus | string;
  retained_video: RetainedTrack[];
  retained_audio: RetainedTrack[];
  retained_subs: RetainedTrack[];
  /** How a file that succeeded was done when that was not the plain way. */
  note: string | null;
  /** Why the file failed, or its warning: the text the errors or warnings list holds. */
  message: string | null;
  /** Where the original went when a new file took its place ("moved to the Trash", "deleted"). */
  original: string | null;
}

export interface MessageLists {
  errors: FileMessage[];
  warnings: FileMessage[];
}

/** What a probe run's channel carries. */
export type ProbeEvent =
  | { type: "file_done"; done: number; total: number; pct: number }
  | { type: "done" };

/** What a processing run's channel carries. */
export type ProcessEvent =
  | { type: "progress"; done: number; total: number; overall_pct: number }
  | { type: "done"; total: number; error_count: number; warning_count: number; probe_failure_count: number };

export interface ScanResult {
  count: number;
}

/** The last run that changed a file: its record's id, its files, and how many an undo would restore now. */
export interface LastRun {
  id: string;
  files: number;
  restorable: number;
}

/** What an undo came to: the files restored, and those restored with a warning or left as they were. */
export interface UndoResult {
  restored: number;
  warnings: FileMessage[];
  refused: FileMessage[];
}

/** A renamed file's new path and name. */
export interface RenameResult {
  path: string;
  episode_name: string;
}

/** Payload of "streams:process". */
export interface StreamsProcess {
  total: number;
}

/** One track's corrections, sent inside a FileSelection. */
export interface TrackEdit {
  track_id: number;
  track_uid: string;
  language_ietf: string | null;
  forced: boolean;
  hearing_impaired: boolean;
  commentary: boolean;
  text_descriptions: boolean;
  name: string | null;
  /** The track a player starts with; left out or null keeps it as stored. */
  default_track?: boolean | null;
  /** In the language the work was made in; left out or null keeps it as stored. */
  original?: boolean | null;
  /** Suitable for users with visual impairments; left out or null keeps it as stored. */
  visual_impaired?: boolean | null;
}

/** The choices the windows offer, kept in settings.json; `set_preferences` takes them whole. */
export interface Preferences {
  /** Sync also marks the tracks in each file's original language as original. */
  mark_original: boolean;
  /** Episodes are renamed after their episode name ("S01E02"). */
  rename_episodes: boolean;
  /** A rename keeps the show's name the current name holds before the episode's ("Bright Harbor S01E02"). */
  keep_show_name: boolean;
  /** An original a new file replaces goes to the Trash, or is deleted. */
  originals: "trash" | "delete";
  /** A file with other hard links is left alone, written anew under this name, or edited for every name. */
  hard_links: "skip" | "separate" | "edit";
  /** The files beside a video a remux merged stay, or go to the Trash. */
  sidecars: "keep" | "trash";
  /** How many days the records of runs, which undo reads, are kept (1 to 36500). */
  keep_runs_days: number;
}

/** What the user chose for one identified file; `set_selections` takes one per file. */
export interface FileSelection {
  probe_index: number;
  input_path: string;
  episode_stem: string | null;
  title: string;
  title_staged: boolean;
  date: string | null;
  selected_track_ids: number[];
  track_edits: TrackEdit[];
  /** The kept tracks' ids in the order they go; left out or null keeps the file's. */
  track_order?: number[] | null;
}
