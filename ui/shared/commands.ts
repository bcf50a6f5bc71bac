// Written by tarnwick-contract from the backend's page contract; do not edit.
// Change backend/app/contract.cpp or the command table, then run scripts/contract.
//
// The backend's commands: each one's arguments, in the order the backend
// reads them, the kind and type of its result, and its channel's events.
// `Commands` types `invoke` from them.
import type {
  FileMessage,
  FileSelection,
  LastRun,
  MessageLists,
  Preferences,
  ProbeEvent,
  ProbeRows,
  ProbedFile,
  ProcessEvent,
  ProcessResult,
  RenameResult,
  ScanResult,
  UndoResult,
} from "./types";

/** A channel as a command argument: the page's own channel, whose messages are `T`. */
export interface ChannelArg<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  toJSON(): { $channel: number };
}

export const COMMANDS = {
  scan: { args: [["paths", "strings"]], result: "object" },
  probe_files: { args: [["onEvent", "channel"]], result: "null" },
  get_probe_results: { args: [], result: "array" },
  get_probe_rows: { args: [["from", "i32"], ["count", "i32"]], result: "object" },
  get_probe_failures: { args: [], result: "array" },
  set_selections: { args: [["selections", "selections"]], result: "null" },
  process: { args: [["onEvent", "channel"]], result: "null" },
  get_results: { args: [], result: "object" },
  get_process_results: { args: [], result: "array" },
  get_last_run: { args: [], result: "object or null" },
  undo_run: { args: [["runId", "string"]], result: "object" },
  get_streams_pos: { args: [], result: "array or null" },
  preview_track: { args: [["inputPath", "string"], ["trackType", "string"], ["vlcIndex", "i32"]], result: "null" },
  rename_file: { args: [["oldPath", "string"], ["newStem", "string"]], result: "object" },
  check_vlc: { args: [], result: "boolean" },
  get_preferences: { args: [], result: "object" },
  set_preferences: { args: [["preferences", "preferences"]], result: "null" },
} as const;

type Table = typeof COMMANDS;
export type CommandName = keyof Table;

/** What a page passes for each kind of argument; a channel's messages are typed per command below. */
interface ArgTypes {
  string: string;
  i32: number;
  strings: string[];
  channel: ChannelArg<never>;
  selections: FileSelection[];
  preferences: Preferences;
}

interface ResultKinds {
  null: null;
  boolean: boolean;
  object: object;
  array: unknown[];
  "array or null": unknown[] | null;
  "object or null": object | null;
}

/** Each command's result; each must be of the kind the table states. */
interface Results {
  scan: ScanResult;
  probe_files: null;
  get_probe_results: ProbedFile[];
  get_probe_rows: ProbeRows;
  get_probe_failures: FileMessage[];
  set_selections: null;
  process: null;
  get_results: MessageLists;
  get_process_results: ProcessResult[];
  get_last_run: LastRun | null;
  undo_run: UndoResult;
  get_streams_pos: [number, number] | null;
  preview_track: null;
  rename_file: RenameResult;
  check_vlc: boolean;
  get_preferences: Preferences;
  set_preferences: null;
}

/** The events a command's channel carries. */
export interface ChannelEvents {
  probe_files: ProbeEvent;
  process: ProcessEvent;
}

type ArgsOf<K extends CommandName> = {
  [Pair in Table[K]["args"][number] as Pair[0]]: Pair[1] extends "channel"
    ? ChannelArg<K extends keyof ChannelEvents ? ChannelEvents[K] : never>
    : ArgTypes[Pair[1]];
};

/** Command name → {args, result}, as `invoke` takes and answers them. */
export type Commands = { [K in CommandName]: { args: ArgsOf<K>; result: Results[K] } };

type Assert<Holds extends true> = Holds;
type EveryResultOfItsKind = {
  [K in CommandName]: Results[K] extends ResultKinds[Table[K]["result"]] ? true : false;
}[CommandName];
/** Fails to compile when a result type is not of the kind the table states. */
export type ResultsHaveTheirKinds = Assert<EveryResultOfItsKind>;
