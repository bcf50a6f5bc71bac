// The host page of a browser tab (server.html): it holds the application's
// pages as the desktop holds them in windows, the main page filling the tab
// and the others as dialogs over it, and hands the pages' events to each
// other. In place of the desktop's chooser, a browser of the library folders
// picks what to open. The pages themselves are the desktop's, unchanged.

import "./server.css";
import {
  browseLibrary,
  currentSession,
  listen,
  signOut,
  type LibraryEntry,
  type NativePush,
  type TabHost,
  type WindowOptions,
} from "../shared/bridge";
import { STREAMS_WINDOW } from "../main/windows";
import { APP_EVENT, PUSH, WINDOW_NEWS, WINDOW_OP } from "../shared/protocol";

interface HostedWindow {
  label: string;
  frame: HTMLIFrameElement;
  box: HTMLElement;
}

const windows = new Map<string, HostedWindow>();
const area = document.getElementById("windows")!;
let topmost = 10;

function pushTo(window: HostedWindow, push: NativePush): void {
  window.frame.contentWindow?.__tarnwickPush?.(push);
}

function pushToAll(push: NativePush, target: string | null = null): void {
  for (const window of windows.values()) if (target === null || window.label === target) pushTo(window, push);
}

function pageUrl(url: string, label: string): string {
  const page = new URL(url, location.href);
  page.searchParams.set("label", label);
  return page.pathname + page.search;
}

function raise(window: HostedWindow): void {
  if (window.label !== "main") window.box.style.zIndex = String(++topmost);
}

function setSize(window: HostedWindow, width: number, height: number): void {
  if (window.label === "main") return;
  window.box.style.width = `min(${width}px, 96vw)`;
  window.box.style.height = `min(${height + 32}px, calc(100vh - 56px))`;
}

function createWindow(label: string, options: WindowOptions): void {
  if (windows.has(label)) throw `a window labelled ${label} exists already`;
  const box = document.createElement("section");
  box.className = label === "main" ? "host-main" : "host-window";
  box.dataset.label = label;
  const frame = document.createElement("iframe");
  frame.title = options.title;
  frame.src = pageUrl(options.url, label);
  if (label !== "main") {
    const bar = document.createElement("header");
    bar.className = "host-window-bar";
    const title = document.createElement("span");
    title.textContent = options.title;
    const close = document.createElement("button");
    close.type = "button";
    close.className = "host-window-close";
    close.textContent = "×";
    close.setAttribute("aria-label", `Close ${options.title}`);
    close.addEventListener("click", () => closeWindow(label));
    bar.append(title, close);
    box.append(bar);
    box.hidden = options.visible === false;
  }
  box.append(frame);
  area.append(box);
  const hosted = { label, frame, box };
  windows.set(label, hosted);
  setSize(hosted, options.width, options.height);
  raise(hosted);
  box.addEventListener("pointerdown", () => raise(hosted));
}

function closeWindow(label: string): void {
  // The main page fills the tab: it stays while the tab does.
  const window = windows.get(label);
  if (!window || label === "main") return;
  window.box.remove();
  windows.delete(label);
  pushToAll({ kind: PUSH.window, label, event: WINDOW_NEWS.destroyed });
}

// The window requests of the pages, as the desktop shell answers them.
const host: TabHost = {
  async window(message) {
    const label = String(message.label);
    const op = String(message.op);
    if (op === WINDOW_OP.create) return createWindow(label, message.options as WindowOptions), null;
    const window = windows.get(label);
    if (op === WINDOW_OP.exists) return window !== undefined;
    if (!window) throw `window not found: ${label}`;
    switch (op) {
      case WINDOW_OP.show: window.box.hidden = false; raise(window); break;
      case WINDOW_OP.hide: window.box.hidden = true; break;
      case WINDOW_OP.focus: raise(window); window.frame.focus(); break;
      case WINDOW_OP.close: closeWindow(label); break;
      case WINDOW_OP.setSize: setSize(window, Number(message.width), Number(message.height)); break;
      case WINDOW_OP.setMinSize: break;
      case WINDOW_OP.outerPosition: throw "a browser gives no window positions";
      default: throw `unknown window operation ${op}`;
    }
    return null;
  },
  emit(push, target) {
    pushToAll(push, target);
  },
  choose: (folders) => choose(folders),
};
window.__tarnwickHost = host;

// ---- the library browser, in place of the desktop's chooser ----

const dialog = document.getElementById("library") as HTMLDialogElement;
const list = document.getElementById("library-list")!;
const where = document.getElementById("library-where")!;
const openButton = document.getElementById("library-open") as HTMLButtonElement;
const upButton = document.getElementById("library-up") as HTMLButtonElement;
const trail: (string | null)[] = [];
const picked = new Set<string>();
let pickingFolders = true;
let answer: ((paths: string[]) => void) | null = null;

function showEntries(folder: string | null, entries: LibraryEntry[]): void {
  where.textContent = folder ?? "";
  upButton.disabled = trail.length === 0;
  list.replaceChildren(
    ...entries.map((entry) => {
      const item = document.createElement("li");
      // Folders or files are picked, as the chooser was asked; folders open either way.
      if (entry.folder === pickingFolders) {
        const box = document.createElement("input");
        box.type = "checkbox";
        box.checked = picked.has(entry.path);
        box.setAttribute("aria-label", `Pick ${entry.name}`);
        box.addEventListener("change", () => {
          if (box.checked) picked.add(entry.path);
          else picked.delete(entry.path);
          openButton.disabled = picked.size === 0;
        });
        item.append(box);
      }
      const name = document.createElement(entry.folder ? "button" : "span");
      name.className = entry.folder ? "library-folder" : "library-file";
      name.textContent = entry.name;
      if (entry.folder) name.addEventListener("click", () => void enter(entry.path, folder));
      item.append(name);
      return item;
    }),
  );
}

async function enter(folder: string | null, from?: string | null): Promise<void> {
  const entries = await browseLibrary(folder);
  if (from !== undefined) trail.push(from);
  showEntries(folder, entries);
}

function finish(paths: string[]): void {
  answer?.(paths);
  answer = null;
  if (dialog.open) dialog.close();
}

function choose(folders: boolean): Promise<string[]> {
  finish([]);
  pickingFolders = folders;
  picked.clear();
  trail.length = 0;
  openButton.disabled = true;
  openButton.textContent = folders ? "Open folders" : "Open files";
  return new Promise((resolve) => {
    answer = resolve;
    enter(null).then(
      () => dialog.showModal(),
      () => finish([]),
    );
  });
}

upButton.addEventListener("click", () => {
  if (trail.length === 0) return;
  const back = trail.pop()!;
  void browseLibrary(back).then((entries) => showEntries(back, entries));
});
document.getElementById("library-cancel")!.addEventListener("click", () => finish([]));
dialog.addEventListener("close", () => finish([]));
openButton.addEventListener("click", () => finish([...picked]));

// ---- who is signed in, and the server's run ----

function showRun(payload: { command: string; message: { type?: string; done?: number; total?: number } }): void {
  const status = document.getElementById("run-status")!;
  const { type, done, total } = payload.message;
  const what = payload.command === "process" ? "Processing" : "Identifying";
  if (type === "done") status.textContent = `${what} done`;
  else if (total) status.textContent = `${what}: ${done ?? 0} of ${total}`;
  else status.textContent = `${what}…`;
}

async function start(): Promise<void> {
  const session = await currentSession();
  document.getElementById("who")!.textContent = `${session.user} (${session.role})`;
  // A viewer opens the table and the results of what is there, as they are.
  for (const [id, label, options] of [
    ["view-streams", "streams", { ...STREAMS_WINDOW, visible: true }],
    ["view-results", "summary", { url: "summary.html", title: "Results — Tarnwick", width: 700, height: 480 }],
  ] as const) {
    const button = document.getElementById(id)!;
    button.hidden = session.role !== "viewer";
    button.addEventListener("click", () => {
      const open = windows.get(label);
      if (open) raise(open);
      else createWindow(label, options);
    });
  }
  document.getElementById("sign-out")!.addEventListener("click", () => void signOut());
  await listen(APP_EVENT.serverRun, showRun);
  createWindow("main", { url: "index.html", title: "Tarnwick", width: 0, height: 0 });
}

void start();
