// Line icons drawn in the current text colour.

function icon(body: string, { size = 15, box = 16, cls = "icon" } = {}): string {
  return (
    `<svg class="${cls}" width="${size}" height="${size}" viewBox="0 0 ${box} ${box}" fill="none" ` +
    `stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">` +
    `${body}</svg>`
  );
}

export const warningIcon = (): string =>
  icon(`<path d="M8 2.2 14.6 13.6H1.4Z"/><path d="M8 6.4v3.2M8 11.7v.1"/>`);

export const errorIcon = (): string =>
  icon(`<circle cx="8" cy="8" r="6.25"/><path d="m5.8 5.8 4.4 4.4m0-4.4-4.4 4.4"/>`);

export const successIcon = (): string => icon(`<path d="M3 8.6 6.4 12 13 4.6"/>`);

export const resultsIcon = (): string =>
  icon(`<rect x="3" y="1.5" width="10" height="13" rx="1.5"/><path d="M5.6 5.2h4.8M5.6 8h4.8M5.6 10.8h2.8"/>`);

export const aboutIcon = (): string =>
  icon(`<circle cx="8" cy="8" r="6.25"/><path d="M8 7.2v4M8 4.8v.1"/>`, { size: 16 });

/** Folder with "MKV" inside; sized by its stylesheet. */
export const dropZoneIcon = (): string =>
  icon(
    `<path d="M2.5 6v12.5A1.5 1.5 0 0 0 4 20h16a1.5 1.5 0 0 0 1.5-1.5v-10A1.5 1.5 0 0 0 20 7h-8.5l-2-2.5H4A1.5 1.5 0 0 0 2.5 6Z"/>` +
      `<text x="12" y="15.7" text-anchor="middle" font-family="Segoe UI, system-ui, sans-serif" ` +
      `font-size="5.2" font-weight="800" fill="currentColor" stroke="none">MKV</text>`,
    { size: 120, box: 24, cls: "icon drop-zone-icon" },
  );

export const rowToggleIcon = (): string =>
  icon(`<rect x="2" y="2" width="12" height="12" rx="3"/><path d="m5 8.2 2.2 2.2L11 5.8"/>`, { size: 10 });

// Overlays laid over a 20 × 15 flag; their stroke and halo come from the stylesheet.
const overlay = (body: string): string =>
  `<svg class="chip-overlay" viewBox="0 0 12 12" fill="none" stroke-width="1.5" stroke-linecap="round" ` +
  `stroke-linejoin="round" aria-hidden="true">${body}</svg>`;

export const hearingImpairedOverlay = (): string =>
  overlay(`<path d="M2 8V6.5a4 4 0 0 1 8 0V8"/><rect x="1.5" y="7.5" width="2.4" height="3" rx=".8"/><rect x="8.1" y="7.5" width="2.4" height="3" rx=".8"/>`);

const bubble = `<path d="M2 2h8a1 1 0 0 1 1 1v4.4a1 1 0 0 1-1 1H5.6L3.2 10.4V8.4H2a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1Z"/>`;

export const forcedOverlay = (): string => overlay(bubble + `<path d="M3.3 5.3q.9-1 1.8 0t1.8 0 1.8 0"/>`);

export const audioDescriptionOverlay = (): string =>
  overlay(`<path d="M1 6q5-5.5 10 0-5 5.5-10 0Z"/><circle cx="6" cy="6" r="1.6"/>`);

export const commentaryOverlay = (): string => overlay(bubble);

export const textDescriptionsOverlay = (): string => overlay(bubble + `<path d="M3.5 4.3h5M3.5 6.3h3"/>`);
