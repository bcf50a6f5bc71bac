// The main window: drop, scan, identification, hand-off to the Stream Selector,
// processing and the outcome.

import "./main.css";
import {
  AppWindow,
  Channel,
  choosePaths,
  createWindow,
  currentWindow,
  emit,
  getWindow,
  invoke,
  listen,
  onDragDrop,
  type DragDropEvent,
  type Unlisten,
} from "../shared/bridge";
import { APP_EVENT } from "../shared/protocol";
import { errorText } from "../shared/text";
import type { ProbeEvent, ProcessEvent, StreamsProcess } from "../shared/types";
import { closeAbout, isAboutOpen, openAbout } from "./about";
import { updateGauge } from "./gauge";
import {
  processingTitle,
  setDragOver,
  showError,
  showFilesFound,
  showIdle,
  showNoFiles,
  showOutcome,
  showProgress,
  showScanning,
} from "./views";
import { STREAMS_WINDOW, closeResultWindows, closeWindow, isResultWindow, openResultWindow } from "./windows";

/** How long the Stream Selector may take to report that it is ready. */
const STREAMS_READY_TIMEOUT_MS = 10_000;

const mainWindow = currentWindow();

/** Set while a scan, an identification, the Stream Selector or a processing run is under way. */
let busy = false;
let filesFound = 0;

// ---- drag and drop ----

function onDrag(event: DragDropEvent): void {
  if (busy) return;
  if (event.type === "over") setDragOver(true);
  else if (event.type === "leave") setDragOver(false);
  else if (event.type === "drop") {
    setDragOver(false);
    if (event.paths.length > 0) void scan(event.paths);
  }
}

async function scan(paths: string[]): Promise<void> {
  busy = true;
  showScanning();
  try {
    // a new batch discards the result windows of the last one
    await closeResultWindows();
    const { count } = await invoke("scan", { paths });
    filesFound = count;
    if (count >= 1) showFilesFound(count);
    else showNoFiles();
  } catch (error) {
    showError(errorText(error));
  } finally {
    busy = false;
  }
}

// ---- the desktop's chooser: the same as a drop ----

let choosing = false;

async function openChooser(folders: boolean): Promise<void> {
  if (busy || choosing) return;
  choosing = true;
  try {
    const paths = await choosePaths(folders);
    if (paths.length > 0 && !busy) await scan(paths);
  } catch (error) {
    showError(`The file chooser failed: ${errorText(error)}`);
  } finally {
    choosing = false;
  }
}

// ---- identification ----

async function review(): Promise<void> {
  if (busy) return;
  busy = true;
  const open = await getWindow("streams").catch(() => null);
  if (open) {
    await open.setFocus().catch(() => {});
    return;
  }
  showProgress("Reading streams…", filesFound);
  let handedOff = false;
  const channel = new Channel<ProbeEvent>((event) => {
    if (event.type === "file_done") updateGauge(event.done, event.total, event.pct);
    else if (event.type === "done" && !handedOff) {
      handedOff = true;
      void handOff();
    }
  });
  try {
    await invoke("probe_files", { onEvent: channel });
  } catch (error) {
    busy = false;
    showError(`Stream probe failed: ${errorText(error)}`);
  }
}

// ---- hand-off to the Stream Selector ----

async function handOff(): Promise<void> {
  const streams = new AppWindow("streams");
  const subscriptions: Unlisten[] = [];
  let handled = false;
  let ready = false;
  let timer: number | undefined;

  // The first of back, process, timeout and failed creation wins; the others find
  // `handled` set and do nothing.
  const settle = (): boolean => {
    if (handled) return false;
    handled = true;
    window.clearTimeout(timer);
    subscriptions.splice(0).forEach((unlisten) => unlisten());
    return true;
  };
  const backToIdle = (): void => {
    busy = false;
    showIdle();
    void mainWindow.show();
  };

  try {
    await mainWindow.hide();
    subscriptions.push(
      await listen(APP_EVENT.streamsBack, () => {
        if (!settle()) return;
        void closeWindow("streams");
        // the scan is still good: the files found can be reviewed again
        busy = false;
        showFilesFound(filesFound);
        void mainWindow.show();
      }),
      await listen<StreamsProcess>(APP_EVENT.streamsProcess, (payload) => {
        if (!settle()) return;
        void closeWindow("streams");
        const total = Number(payload?.total) || 0;
        showProgress(processingTitle(total), total);
        void mainWindow.show();
        void runProcessing();
      }),
    );
    const unlistenReady = await listen(APP_EVENT.streamsReady, () => {
      ready = true;
      window.clearTimeout(timer);
      unlistenReady();
    });
    subscriptions.push(unlistenReady);
    subscriptions.push(
      streams.onDestroyed(() => {
        // Closed by its own close control before anything else happened: the user is done.
        if (settle()) void mainWindow.close();
      }),
    );

    const position = await invoke("get_streams_pos");
    const placement = position ? { x: position[0], y: position[1] } : {};
    const created = createWindow("streams", { ...STREAMS_WINDOW, ...placement });
    timer = window.setTimeout(() => {
      if (ready || !settle()) return;
      void closeWindow("streams");
      backToIdle();
    }, STREAMS_READY_TIMEOUT_MS);
    created.catch((error: unknown) => {
      if (!settle()) return;
      console.error("Failed to create the stream selection window:", error);
      backToIdle();
    });
  } catch (error) {
    settle();
    busy = false;
    showError(`Failed to open stream selection: ${errorText(error)}`);
    void mainWindow.show();
  }
}

// ---- processing ----

async function runProcessing(): Promise<void> {
  const channel = new Channel<ProcessEvent>((event) => {
    if (event.type === "progress") updateGauge(event.done, event.total, event.overall_pct);
    else if (event.type === "done") {
      busy = false;
      showOutcome(event);
    }
  });
  try {
    await invoke("process", { onEvent: channel });
  } catch (error) {
    busy = false;
    showError(errorText(error));
  }
}

// ---- keys and mouse ----

function onClick(event: MouseEvent): void {
  const target = event.target as Element;
  if (target.closest("#about-btn")) void openAbout();
  else if (target.closest("#open-folders")) void openChooser(true);
  else if (target.closest("#open-files")) void openChooser(false);
  else if (target.closest("#review-btn")) void review();
  else {
    const label = target.closest<HTMLElement>("[data-window]")?.dataset.window;
    if (label && isResultWindow(label)) void openResultWindow(label);
  }
}

function onKey(event: KeyboardEvent): void {
  // Ctrl+O folders, Ctrl+Shift+O files
  if (event.ctrlKey && !event.altKey && event.key.toLowerCase() === "o") {
    event.preventDefault();
    if (!isAboutOpen()) void openChooser(!event.shiftKey);
    return;
  }
  if (event.key !== "Escape") return;
  if (isAboutOpen()) closeAbout();
  else void mainWindow.close();
}

function start(): void {
  showIdle();
  Promise.resolve()
    .then(() => onDragDrop(onDrag))
    .catch((error: unknown) => console.error("Failed to set up drag-and-drop:", error));
  document.addEventListener("click", onClick);
  document.addEventListener("keydown", onKey);
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  // Files dropped on the page itself must never make the web view open them.
  document.addEventListener("dragover", (event) => event.preventDefault());
  document.addEventListener("drop", (event) => event.preventDefault());
  requestAnimationFrame(() => {
    emit(APP_EVENT.windowReady).catch((error: unknown) => console.error("Failed to report window-ready:", error));
  });
}

start();
