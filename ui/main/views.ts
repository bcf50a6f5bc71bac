// The views of the main window; each replaces the whole content area.

import { aboutIcon, dropZoneIcon, errorIcon, resultsIcon, warningIcon } from "../shared/icons";
import { escapeHtml, plural } from "../shared/text";
import type { ProcessEvent } from "../shared/types";
import { gaugeMarkup } from "./gauge";

type Outcome = Extract<ProcessEvent, { type: "done" }>;

const content = (): HTMLElement => document.getElementById("app") as HTMLElement;

function render(markup: string): void {
  content().innerHTML = markup;
}

const aboutButton = (): string =>
  `<button type="button" id="about-btn" class="about-btn" title="About Tarnwick" aria-label="About Tarnwick">${aboutIcon()}</button>`;

/** For a keyboard, or a trackpad that cannot drag: the desktop's chooser does what a drop does. */
const openButtons =
  `<div class="open-buttons">` +
  `<button type="button" id="open-folders" class="btn-secondary open-btn" title="Open folders (Ctrl+O)" aria-keyshortcuts="Control+O">Open folders…</button>` +
  `<button type="button" id="open-files" class="btn-secondary open-btn" title="Open files (Ctrl+Shift+O)" aria-keyshortcuts="Control+Shift+O">Open files…</button>` +
  `</div>`;

const hint = `<div class="drop-zone-hint">Drag and drop folders or files here</div>${openButtons}`;

/** The keyboard starts where the view's work starts. */
const focusOn = (id: string): void => document.getElementById(id)?.focus();

function dropZone(inner: string, { modifier = "", about = true } = {}): string {
  const classes = ["drop-zone", modifier].filter(Boolean).join(" ");
  return `<div id="drop-zone" class="${classes}">${about ? aboutButton() : ""}${dropZoneIcon()}${inner}</div>`;
}

const statusBar = (inner: string): string => `<div class="status-bar">${inner}</div>`;

export function showIdle(): void {
  render(dropZone(`<div class="drop-zone-title">Tarnwick</div>${hint}`));
  focusOn("open-folders");
}

export function showScanning(): void {
  render(`<div class="scan-view"><div class="scan-spinner"></div><div class="scan-label">Scanning…</div></div>`);
}

export function showFilesFound(count: number): void {
  render(
    dropZone(
      `<div class="scan-count">${plural(count, "file")} found</div>` +
        `<button type="button" id="review-btn" class="btn-primary review-btn">Review streams</button>`,
      { modifier: "result" },
    ),
  );
  focusOn("review-btn");
}

export function showNoFiles(): void {
  // two lines of words and the chooser's buttons: a smaller icon leaves them room
  render(dropZone(`<div class="scan-count">No supported files found</div>${hint}`, { modifier: "drop-zone--small-icon" }));
  focusOn("open-folders");
}

export function showProgress(title: string, total: number): void {
  render(
    `<div class="processing-view"><div class="processing-title">${escapeHtml(title)}</div>${gaugeMarkup()}</div>` +
      statusBar(`<span id="status-files">0 / ${total} files</span>`),
  );
}

export const processingTitle = (total: number): string => `Processing ${plural(total, "file")}…`;

export function showError(message: string): void {
  render(
    dropZone(`<div class="scan-error-title">Error</div><div class="drop-zone-hint">${escapeHtml(message)}</div>`, {
      about: false,
    }),
  );
}

function statusButton(id: string, title: string, icon: string, windowLabel: string): string {
  return `<button type="button" id="${id}" class="status-btn" title="${escapeHtml(title)}" aria-label="${escapeHtml(title)}" data-window="${windowLabel}">${icon}</button>`;
}

export function showOutcome({ total, error_count, warning_count, probe_failure_count }: Outcome): void {
  const failed = total > 0 && error_count >= total;
  const errors = error_count + probe_failure_count;
  const buttons = [
    statusButton("icon-summary", "View results", resultsIcon(), "summary"),
    warning_count > 0 ? statusButton("icon-warning", plural(warning_count, "warning"), warningIcon(), "warnings") : "",
    errors > 0 ? statusButton("icon-error", plural(errors, "error"), errorIcon(), "errors") : "",
  ].join("");
  render(
    dropZone(`<div class="drop-zone-title">${failed ? "Failed" : "Done"}</div>${hint}`, {
      modifier: "drop-zone--compact",
    }) +
      `<div class="status-buttons">${buttons}</div>` +
      statusBar(`<span class="status-text">${outcomeText(total, error_count)}</span>`),
  );
}

/** "11 done, 1 failed": the files of the run that came through, and those that did not. */
export function outcomeText(total: number, failed: number): string {
  if (total === 0) return "Nothing to change";
  return `${total - Math.min(failed, total)} done${failed > 0 ? `, ${failed} failed` : ""}`;
}

/** Highlights the current view's drop zone while files are dragged over it. */
export function setDragOver(on: boolean): void {
  document.getElementById("drop-zone")?.classList.toggle("drag-over", on);
}
