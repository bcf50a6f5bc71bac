// The windows the main window opens: the Stream Selector and the result windows.

import { AppWindow, createWindow, getWindow, type WindowOptions } from "../shared/bridge";

const child = { resizable: true, maximizable: false, minimizable: false, visible: false };

export const STREAMS_WINDOW: Omit<WindowOptions, "x" | "y"> = {
  url: "streams.html",
  title: "Tarnwick - Stream Selector",
  width: 1000,
  height: 620,
  minWidth: 700,
  minHeight: 420,
  ...child,
};

export type ResultWindowLabel = "summary" | "warnings" | "errors";

const RESULT_WINDOWS: Record<ResultWindowLabel, WindowOptions> = {
  summary: { url: "summary.html", title: "Results — Tarnwick", width: 700, height: 480, minWidth: 500, minHeight: 300, ...child },
  warnings: { url: "message.html?kind=warning", title: "Warnings — Tarnwick", width: 720, height: 480, minWidth: 400, minHeight: 280, ...child },
  errors: { url: "message.html?kind=error", title: "Errors — Tarnwick", width: 720, height: 480, minWidth: 400, minHeight: 280, ...child },
};

export function isResultWindow(label: string): label is ResultWindowLabel {
  return Object.hasOwn(RESULT_WINDOWS, label);
}

/** Focuses the window when it is open, else creates it; the page shows itself once loaded. */
export async function openResultWindow(label: ResultWindowLabel): Promise<void> {
  try {
    const existing = await getWindow(label);
    if (existing) {
      await existing.setFocus();
      return;
    }
    await createWindow(label, RESULT_WINDOWS[label]);
  } catch (error) {
    const what = label === "summary" ? "summary" : "detail";
    console.error(`Failed to open ${what} window:`, error);
  }
}

/** Closes a window if it is open; failures do not matter here. */
export async function closeWindow(label: string): Promise<void> {
  try {
    await new AppWindow(label).close();
  } catch {
    // already gone, or the shell refused: either way nothing to do
  }
}

export async function closeResultWindows(): Promise<void> {
  for (const label of Object.keys(RESULT_WINDOWS)) {
    try {
      if (await getWindow(label)) await closeWindow(label);
    } catch {
      // as above
    }
  }
}
