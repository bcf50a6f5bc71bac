// Written by tarnwick-contract from the backend's page contract; do not edit.
// Change backend/app/contract.cpp or the command table, then run scripts/contract.
//
// The page protocol around the commands, from backend/app/protocol.cpp: what a
// page asks besides a command, what comes back unasked, and the events the
// pages send each other. bridge.ts speaks it to the desktop shell,
// browser-transport.ts to the server.
import type { ProbeEvent, ProcessEvent, StreamsProcess } from "./types";

/** A request's `kind`, with the members that go with it. */
export const REQUEST = {
  /** {cmd, args}: a backend command (commands.ts). */
  invoke: "invoke",
  /** {op, label, ...}: a window operation (WINDOW_OP). */
  window: "window",
  /** {event, payload, target?}: an application event, to the window labelled `target` or to all. */
  emit: "emit",
  /** {}: the application's version. */
  version: "version",
  /** {text}: writes the text to the clipboard. */
  clipboard: "clipboard",
  /** {folders}: the desktop's file chooser over this window; the paths chosen, [] when cancelled. */
  choose: "choose",
  /** {op, paths}: under automation only, what a test driver plays (AUTOMATION_OP). */
  automation: "automation",
  /** {path}: in a browser only, the library roots (path null) or a folder inside them. */
  browse: "browse",
} as const;
export type RequestKind = (typeof REQUEST)[keyof typeof REQUEST];

/** A window request's `op`. */
export const WINDOW_OP = {
  /** {options}: a new window; refused when the label is taken. */
  create: "create",
  /** Whether a window has the label. */
  exists: "exists",
  show: "show",
  hide: "hide",
  close: "close",
  focus: "focus",
  /** {width, height} */
  setSize: "setSize",
  /** {width, height} */
  setMinSize: "setMinSize",
  /** Answers {x, y}. */
  outerPosition: "outerPosition",
} as const;
export type WindowOp = (typeof WINDOW_OP)[keyof typeof WINDOW_OP];

/** An automation request's `op`. */
export const AUTOMATION_OP = {
  /** {paths}: plays a drop of the paths on the asking window. */
  drop: "drop",
  /** {paths}: the next chooser answers the paths. */
  choose: "choose",
} as const;
export type AutomationOp = (typeof AUTOMATION_OP)[keyof typeof AUTOMATION_OP];

/** What the shell sends a page unasked: a push's `kind`. */
export const PUSH = {
  /** {id, message}: a message on the page's channel `id`. */
  channel: "channel",
  /** {event, payload}: an application event (APP_EVENT). */
  event: "event",
  /** {type, paths?, x?, y?}: files dragged over the window (DRAG). */
  drag: "drag",
  /** {label, event, x?, y?}: news of a window (WINDOW_NEWS). */
  window: "window",
  /** {page}: in a browser, the first message on the page's socket, numbering the page. */
  hello: "hello",
} as const;
export type PushKind = (typeof PUSH)[keyof typeof PUSH];

/** A drag push's `type`. */
export const DRAG = {
  /** With the paths and the position. */
  enter: "enter",
  /** With the position. */
  over: "over",
  /** With the paths and the position. */
  drop: "drop",
  leave: "leave",
} as const;
export type DragType = (typeof DRAG)[keyof typeof DRAG];

/** A window push's `event`. */
export const WINDOW_NEWS = {
  /** With the new position, x and y. */
  moved: "moved",
  destroyed: "destroyed",
} as const;
export type WindowNews = (typeof WINDOW_NEWS)[keyof typeof WINDOW_NEWS];

/** The application events the pages send each other. */
export const APP_EVENT = {
  windowReady: "window-ready",
  streamsReady: "streams:ready",
  streamsBack: "streams:back",
  streamsProcess: "streams:process",
  serverRun: "server-run",
} as const;
export type AppEvent = (typeof APP_EVENT)[keyof typeof APP_EVENT];

/** Each application event's payload. */
export interface AppEventPayloads {
  "window-ready": null;
  "streams:ready": null;
  "streams:back": null;
  "streams:process": StreamsProcess;
  "server-run": { command: string; message: ProbeEvent | ProcessEvent };
}

/** How a channel travels inside a command's arguments: {"$channel": id}. */
export const CHANNEL_MARKER = "$channel";
