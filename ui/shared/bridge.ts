// The one way the pages reach the backend and the window shell.
//
// The shell injects `window.__tarnwick` into every page of ours before any
// script runs. Its surface, which a test double must copy:
//
//   request(message): Promise<unknown>
//       message.kind is one of REQUEST (protocol.ts, with each kind's members):
//         invoke {cmd, args}, window {op, label, ...} (op: WINDOW_OP),
//         emit {event, payload, target?}, version, clipboard {text},
//         choose {folders}
//   label: string                                 this window's label
//   pathSeparators: string                        the characters that separate folders in
//                                                 the system's paths: "/" here; on Windows
//                                                 the backslash and "/"
//   subscribe(listener): void
//       listener receives every push from the shell; push.kind is one of PUSH:
//         {kind: "channel", id, message}          a message on channel `id`
//         {kind: "event", event, payload}         an application event (APP_EVENT)
//         {kind: "drag", type, paths?, x?, y?}    type: DRAG
//         {kind: "window", label, event, x?, y?}  event: WINDOW_NEWS
//
// protocol.ts is written from the backend's declaration of the protocol
// (backend/app/protocol.cpp), which the shell and the server read too.
//
// A failed command rejects with {Other: message}; a call the shell refuses
// (an unknown command or request, a bad argument, a window that may not call)
// rejects with the plain message. A channel travels inside
// command arguments as {"$channel": id}; the shell gives its messages only
// to the page load that made it.
//
// In a browser (`tarnwick-cli serve`) nothing is injected, and this file
// makes the same surface itself (browser-transport.ts): commands and the
// version go to the server over HTTP, channels and pushes come back over a
// WebSocket, and windows are dialogs of the one tab, kept by its host page.

import { browserBridge, currentSession, isInBrowser, signOut, type TabHost } from "./browser-transport";
import type { CommandName, Commands } from "./commands";
import {
  CHANNEL_MARKER,
  DRAG,
  PUSH,
  REQUEST,
  WINDOW_NEWS,
  WINDOW_OP,
  type PushKind,
  type WindowOp,
} from "./protocol";

/** What a failed request rejects with: a command's own failure, or the shell's refusal. */
export type CommandError = { Other: string } | string;

export interface NativePush {
  kind: PushKind;
  [key: string]: unknown;
}

export interface NativeBridge {
  label: string;
  pathSeparators: string;
  request(message: Record<string, unknown>): Promise<unknown>;
  subscribe(listener: (push: NativePush) => void): void;
}

declare global {
  interface Window {
    __tarnwick: NativeBridge;
  }
}

function native(): NativeBridge {
  // A test's stand-in shell is injected as the desktop's is.
  if (!window.__tarnwick && isInBrowser()) window.__tarnwick = browserBridge();
  return window.__tarnwick;
}

// ---- in a browser only ----

/** Who is signed in to the server, and signing out: for the host page of a browser tab. */
export { currentSession, signOut, type TabHost };

/** An entry of a library folder as the server lists it. */
export interface LibraryEntry {
  name: string;
  path: string;
  folder: boolean;
}

/** The library roots (no path), or the folders and media files of one folder inside them. */
export function browseLibrary(path: string | null): Promise<LibraryEntry[]> {
  return native().request({ kind: REQUEST.browse, path }) as Promise<LibraryEntry[]>;
}

type Listener = (push: NativePush) => void;
const listeners = new Set<Listener>();
let subscribed = false;

function onPush(listener: Listener): () => void {
  if (!subscribed) {
    subscribed = true;
    native().subscribe((push) => listeners.forEach((l) => l(push)));
  }
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// ---- commands and channels ----

/** A command without arguments may be called without them. */
type ArgsParam<K extends CommandName> = {} extends Commands[K]["args"]
  ? [args?: Commands[K]["args"]]
  : [args: Commands[K]["args"]];

export function invoke<K extends CommandName>(cmd: K, ...args: ArgsParam<K>): Promise<Commands[K]["result"]> {
  return native().request({ kind: REQUEST.invoke, cmd, args: args[0] ?? {} }) as Promise<Commands[K]["result"]>;
}

let nextChannelId = 1;

/** An event channel for a long-running command; pass it as `onEvent`. */
export class Channel<T> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    onPush((push) => {
      if (push.kind === PUSH.channel && push.id === this.id) this.onmessage(push.message as T);
    });
  }

  toJSON(): { [CHANNEL_MARKER]: number } {
    return { [CHANNEL_MARKER]: this.id };
  }
}

// ---- application events ----

export type Unlisten = () => void;

export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const unlisten = onPush((push) => {
    if (push.kind === PUSH.event && push.event === event) handler(push.payload as T);
  });
  return Promise.resolve(unlisten);
}

export function once<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  let unlisten: Unlisten = () => {};
  unlisten = onPush((push) => {
    if (push.kind === PUSH.event && push.event === event) {
      unlisten();
      handler(push.payload as T);
    }
  });
  return Promise.resolve(unlisten);
}

export async function emit(event: string, payload: unknown = null): Promise<void> {
  await native().request({ kind: REQUEST.emit, event, payload });
}

export async function emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
  await native().request({ kind: REQUEST.emit, event, payload, target: label });
}

// ---- windows ----

export interface WindowOptions {
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth?: number;
  minHeight?: number;
  x?: number;
  y?: number;
  resizable?: boolean;
  minimizable?: boolean;
  maximizable?: boolean;
  visible?: boolean;
  center?: boolean;
}

export interface Position {
  x: number;
  y: number;
}

export class AppWindow {
  constructor(readonly label: string) {}

  private op(op: WindowOp, extra: Record<string, unknown> = {}): Promise<unknown> {
    return native().request({ kind: REQUEST.window, op, label: this.label, ...extra });
  }

  async show(): Promise<void> { await this.op(WINDOW_OP.show); }
  async hide(): Promise<void> { await this.op(WINDOW_OP.hide); }
  async close(): Promise<void> { await this.op(WINDOW_OP.close); }
  async setFocus(): Promise<void> { await this.op(WINDOW_OP.focus); }
  async setSize(width: number, height: number): Promise<void> { await this.op(WINDOW_OP.setSize, { width, height }); }
  async setMinSize(width: number, height: number): Promise<void> { await this.op(WINDOW_OP.setMinSize, { width, height }); }
  outerPosition(): Promise<Position> { return this.op(WINDOW_OP.outerPosition) as Promise<Position>; }

  onMoved(handler: (position: Position) => void): Unlisten {
    return onPush((push) => {
      if (push.kind === PUSH.window && push.label === this.label && push.event === WINDOW_NEWS.moved)
        handler({ x: push.x as number, y: push.y as number });
    });
  }

  onDestroyed(handler: () => void): Unlisten {
    return onPush((push) => {
      if (push.kind === PUSH.window && push.label === this.label && push.event === WINDOW_NEWS.destroyed) handler();
    });
  }
}

export function currentWindow(): AppWindow {
  return new AppWindow(native().label);
}

/** Creates a window; the promise rejects when the label is taken or creation fails. */
export async function createWindow(label: string, options: WindowOptions): Promise<AppWindow> {
  await native().request({ kind: REQUEST.window, op: WINDOW_OP.create, label, options });
  return new AppWindow(label);
}

export async function getWindow(label: string): Promise<AppWindow | null> {
  const exists = await native().request({ kind: REQUEST.window, op: WINDOW_OP.exists, label });
  return exists ? new AppWindow(label) : null;
}

// ---- application ----

export function getVersion(): Promise<string> {
  return native().request({ kind: REQUEST.version }) as Promise<string>;
}

/** The characters that separate folders in this system's paths; any other character belongs to a name. */
export function pathSeparators(): string {
  return native().pathSeparators;
}

export function writeClipboardText(text: string): Promise<void> {
  return native().request({ kind: REQUEST.clipboard, text }) as Promise<void>;
}

/**
 * The desktop's own chooser over this window: several folders, or several
 * files; resolves with the paths chosen, none when the user cancels.
 */
export function choosePaths(folders: boolean): Promise<string[]> {
  return native().request({ kind: REQUEST.choose, folders }) as Promise<string[]>;
}

// ---- file drops on the current window ----

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: Position }
  | { type: "over"; position: Position }
  | { type: "drop"; paths: string[]; position: Position }
  | { type: "leave" };

export function onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  const unlisten = onPush((push) => {
    if (push.kind !== PUSH.drag) return;
    const position = { x: (push.x as number) ?? 0, y: (push.y as number) ?? 0 };
    switch (push.type) {
      case DRAG.enter: handler({ type: DRAG.enter, paths: (push.paths as string[]) ?? [], position }); break;
      case DRAG.over: handler({ type: DRAG.over, position }); break;
      case DRAG.drop: handler({ type: DRAG.drop, paths: (push.paths as string[]) ?? [], position }); break;
      case DRAG.leave: handler({ type: DRAG.leave }); break;
    }
  });
  return Promise.resolve(unlisten);
}
