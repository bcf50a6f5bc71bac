// The results window: one row per processed file with the tracks it kept.

import "./summary.css";
import { currentWindow, invoke } from "../shared/bridge";
import { errorIcon, successIcon, warningIcon } from "../shared/icons";
import { renderFlag } from "../shared/languages";
import { errorText, escapeHtml } from "../shared/text";
import { divider, groupLabel, hoverTooltips, row, tooltipPanel, value } from "../shared/tooltip";
import type { ProcessResult, RetainedTrack } from "../shared/types";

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
  app.innerHTML =
    `<div class="results-scroll"><table class="streams-table results-table"><thead><tr>` +
    `<th class="col-file">File</th><th class="col-kept">Video kept</th><th class="col-kept">Audio kept</th>` +
    `<th class="col-kept">Subtitles kept</th><th class="col-status">Status</th>` +
    `</tr></thead><tbody>${rows}</tbody></table></div>`;
  hoverTooltips(app, ".cell-file, .cell-reason", (cell) => ({
    content: fileTooltip(results[Number(cell.dataset.index)]!),
    options: { minWidth: "0" },
  }));
}

function showMessage(text: string): void {
  app.innerHTML = `<div class="scan-view"><div class="scan-label">${escapeHtml(text)}</div></div>`;
}

async function load(): Promise<void> {
  try {
    const results = await invoke("get_process_results");
    if (results.length === 0) showMessage("No results available.");
    else showTable(results);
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
