// The results window: one row per processed file with the tracks it kept.

import "./summary.css";
import { currentWindow, invoke } from "../shared/bridge";
import { confirmDialog } from "../shared/confirm";
import { errorIcon, successIcon, warningIcon } from "../shared/icons";
import { renderFlag } from "../shared/languages";
import { errorText, escapeHtml } from "../shared/text";
import { divider, groupLabel, hoverTooltips, row, tooltipPanel, value } from "../shared/tooltip";
import type { LastRun, ProcessResult, RetainedTrack, UndoResult } from "../shared/types";

const app = document.getElementById("app") as HTMLElement;

const megabytes = (size: number): string => `${size.toFixed(2)} MB`;

function summaryChip(track: RetainedTrack): string {
  const tag = track.language_ietf || track.language;
  const code = tag.split("-")[0] ?? tag;
  const isDefault = track.default_track ? ` data-default="true" title="Default track"` : "";
  return (
    `<span class="summary-chip"${isDefault}>${renderFlag(code, tag)}` +
    `<span class="summary-chip-lang">${escapeHtml(tag.toUpperCase())}</span></span>`
  );
}

function keptCell(tracks: RetainedTrack[]): string {
  if (tracks.length === 0) return `<td class="cell-empty">—</td>`;
  return `<td><div class="track-chips">${tracks.map(summaryChip).join("")}</div></td>`;
}

function statusIcon(status: string): string {
  if (status === "ok") return `<span class="status-icon status-ok" title="ok">${successIcon()}</span>`;
  if (status === "warning") return `<span class="status-icon status-warning" title="warning">${warningIcon()}</span>`;
  return `<span class="status-icon status-error" title="error">${errorIcon()}</span>`;
}

function fileTooltip(result: ProcessResult): string {
  const outputSize =
    result.output_size_mb == null
      ? `<div class="tooltip-row"><span class="tooltip-key">Size</span></div>`
      : row("Size", value(megabytes(result.output_size_mb)));
  return (
    groupLabel("Original") +
    row("Path", value(result.input_path)) +
    row("Size", value(megabytes(result.input_size_mb))) +
    (result.original ? row("Now", value(result.original)) : "") +
    divider() +
    groupLabel("Output") +
    row("Path", value(result.output_path)) +
    outputSize +
    (result.note ? row("Note", value(result.note)) : "") +
    (result.message ? row(result.status === "warning" ? "Warning" : "Reason", value(result.message)) : "")
  );
}

/** Under a file that failed or has a warning, why, in the words the errors and warnings windows give. */
function reasonRow(result: ProcessResult, index: number): string {
  if (!result.message) return "";
  const kind = result.status === "ok" || result.status === "warning" ? result.status : "error";
  return (
    `<tr class="reason-row reason-${kind}"><td colspan="5" class="cell-reason" data-index="${index}">` +
    `<div class="reason-text">${escapeHtml(result.message)}</div></td></tr>`
  );
}

/** Where the originals that new files replaced went, above the table; nothing when none was replaced. */
function originalsLine(results: readonly ProcessResult[]): string {
  const count = (went: string): number => results.filter((result) => result.original === went).length;
  const trashed = count("moved to the Trash");
  const deleted = count("deleted");
  const files = (n: number): string => (n === 1 ? "1 original" : `${n} originals`);
  const parts = [
    trashed > 0 && `${files(trashed)} moved to the Trash, where a file manager restores ${trashed === 1 ? "it" : "them"}`,
    deleted > 0 && `${files(deleted)} deleted`,
  ].filter((part): part is string => Boolean(part));
  return parts.length > 0 ? `${parts.join("; ")}.` : "";
}

function showTable(results: ProcessResult[]): void {
  const rows = results
    .map(
      (result, index) =>
        `<tr class="file-row${result.message ? " has-reason" : ""}"><td class="cell-file" data-index="${index}">${escapeHtml(result.episode_name)}</td>` +
        keptCell(result.retained_video) +
        keptCell(result.retained_audio) +
        keptCell(result.retained_subs) +
        `<td class="cell-status">${statusIcon(result.status)}</td></tr>` +
        reasonRow(result, index),
    )
    .join("");
  const originals = originalsLine(results);
  app.innerHTML =
    (originals ? `<div class="results-originals" role="status">${escapeHtml(originals)}</div>` : "") +
    `<div class="results-scroll"><table class="streams-table results-table"><thead><tr>` +
    `<th class="col-file">File</th><th class="col-kept">Video kept</th><th class="col-kept">Audio kept</th>` +
    `<th class="col-kept">Subtitles kept</th><th class="col-status">Status</th>` +
    `</tr></thead><tbody>${rows}</tbody></table></div>`;
  hoverTooltips(app, ".cell-file, .cell-reason", (cell) => ({
    content: fileTooltip(results[Number(cell.dataset.index)]!),
    options: { minWidth: "0" },
  }));
}

const files = (n: number): string => (n === 1 ? "1 file" : `${n} files`);

/** What an undo came to, in one line. */
function undoOutcome(result: UndoResult): string {
  const left = result.refused.length;
  const restored = `Restored ${files(result.restored)}`;
  if (left === 0) return `${restored}.`;
  const why = result.refused.map((refused) => refused.message).join("; ");
  return `${restored}; ${files(left)} left as ${left === 1 ? "it is" : "they are"}: ${why}.`;
}

/** Above the table: the run just done can be taken back, after a question that says how many files it restores. */
function showUndo(run: LastRun): void {
  if (run.restorable === 0) return;
  const bar = document.createElement("div");
  bar.className = "results-undo";
  bar.innerHTML =
    `<span class="results-undo-text" role="status">Changed ${escapeHtml(files(run.files))}.</span>` +
    `<button type="button" class="btn-secondary" id="undo-run">Undo</button>`;
  app.prepend(bar);
  const button = bar.querySelector("button")!;
  const text = bar.querySelector(".results-undo-text")!;
  button.addEventListener("click", () => {
    void (async () => {
      const question = `Restore ${files(run.restorable)}?`;
      const detail =
        "Each goes back to how it was before this run: a replaced file's original comes back from the Trash, " +
        "an edit or a new name is taken back. A file changed since is left as it is.";
      if (!(await confirmDialog(question, detail, "Undo", "Keep"))) return;
      button.disabled = true;
      try {
        text.textContent = undoOutcome(await invoke("undo_run", { runId: run.id }));
        button.remove();
      } catch (error) {
        text.textContent = `Not undone: ${errorText(error)}`;
        button.disabled = false;
      }
    })();
  });
}

/** A run whose record cannot be read is simply not offered. */
async function offerUndo(): Promise<void> {
  const run = await invoke("get_last_run").catch(() => null);
  if (run) showUndo(run);
}

function showMessage(text: string): void {
  app.innerHTML = `<div class="scan-view"><div class="scan-label">${escapeHtml(text)}</div></div>`;
}

async function load(): Promise<void> {
  try {
    const results = await invoke("get_process_results");
    if (results.length === 0) showMessage("No results available.");
    else showTable(results);
    if (results.length > 0) void offerUndo();
  } catch (error) {
    showMessage(errorText(error));
  }
  // shown whatever happened; if the shell refuses there is nothing left to do
  await currentWindow().show().catch(() => {});
}

tooltipPanel();
document.addEventListener("contextmenu", (event) => event.preventDefault());
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape") void currentWindow().close();
});
void load();
