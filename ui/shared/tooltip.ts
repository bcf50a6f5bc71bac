// The one tooltip panel of a window, reused for every tooltip in it.

import { escapeHtml } from "./text";
import { placePopup, type PlaceOptions, type Rect } from "./placement";

export interface TooltipOptions extends PlaceOptions {
  /** A CSS length; leave out for the panel's own minimum. */
  minWidth?: string;
}

let panel: HTMLElement | null = null;
let pendingFrame = 0;

/** The panel, created hidden on first use; write its content before showing it. */
export function tooltipPanel(): HTMLElement {
  if (!panel) {
    panel = document.createElement("div");
    panel.className = "track-tooltip";
    panel.hidden = true;
    document.body.append(panel);
  }
  return panel;
}

export function showTooltip(anchor: Rect, { minWidth, ...placement }: TooltipOptions = {}): void {
  const element = tooltipPanel();
  cancelAnimationFrame(pendingFrame);
  element.style.minWidth = minWidth ?? "";
  element.style.left = "-9999px";
  element.style.top = "-9999px";
  element.hidden = false;
  pendingFrame = requestAnimationFrame(() => {
    pendingFrame = 0;
    placePopup(element, anchor, placement);
  });
}

export function hideTooltip(): void {
  cancelAnimationFrame(pendingFrame);
  pendingFrame = 0;
  if (!panel) return;
  panel.hidden = true;
  panel.style.minWidth = "";
}

// ---- content blocks ----

export function groupLabel(text: string): string {
  return `<div class="tooltip-group-label">${escapeHtml(text)}</div>`;
}

export function divider(): string {
  return `<div class="tooltip-divider"></div>`;
}

/** A value; empty text shows a dash. */
export function value(text: string, muted = false): string {
  if (text === "") return `<span class="tooltip-val tooltip-val--empty">—</span>`;
  return `<span class="tooltip-val${muted ? " tooltip-val--muted" : ""}">${escapeHtml(text)}</span>`;
}

/** A key with a value block (already markup) beside it. */
export function row(key: string, valueMarkup: string): string {
  return `<div class="tooltip-row"><span class="tooltip-key">${escapeHtml(key)}</span>${valueMarkup}</div>`;
}

export function flagTags(tags: string[]): string {
  const items = tags.map((tag) => `<span class="tooltip-flag-tag">${escapeHtml(tag)}</span>`).join("");
  return `<div class="tooltip-flags">${items}</div>`;
}

/**
 * Shows a tooltip while the pointer is over an element matching `selector`
 * inside `area`; moving between its children keeps it. `render` may decline
 * with null (for instance while a popup of the page is open).
 */
export function hoverTooltips(
  area: HTMLElement,
  selector: string,
  render: (owner: HTMLElement) => { content: string; options?: TooltipOptions } | null,
): void {
  area.addEventListener("pointerover", (event) => {
    const owner = (event.target as Element).closest<HTMLElement>(selector);
    if (!owner || !area.contains(owner)) return;
    const from = event.relatedTarget as Node | null;
    if (from && owner.contains(from)) return;
    const tooltip = render(owner);
    if (!tooltip) return;
    tooltipPanel().innerHTML = tooltip.content;
    showTooltip(owner.getBoundingClientRect(), tooltip.options);
  });
  // placed for the old size, it would hang over whatever moved under it
  window.addEventListener("resize", hideTooltip);
  area.addEventListener("pointerout", (event) => {
    const owner = (event.target as Element).closest<HTMLElement>(selector);
    if (!owner) return;
    const to = event.relatedTarget as Node | null;
    if (to && owner.contains(to)) return;
    hideTooltip();
  });
}
