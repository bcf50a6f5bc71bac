// The About box: a card over a dimmed window; any click on it closes it.

import { getVersion } from "../shared/bridge";
import { errorText, escapeHtml } from "../shared/text";

let box: HTMLElement | null = null;
let opening = false;

const aboutRow = (label: string, value: string): string =>
  `<div class="about-row"><span class="about-label">${escapeHtml(label)}</span>` +
  `<span class="about-value">${escapeHtml(value)}</span></div>`;

export function isAboutOpen(): boolean {
  return box !== null;
}

export async function openAbout(): Promise<void> {
  if (box || opening) return;
  opening = true;
  let version: string;
  try {
    version = `v${await getVersion()}`;
  } catch (error) {
    version = errorText(error);
  }
  opening = false;
  box = document.createElement("div");
  box.className = "about-backdrop";
  box.innerHTML =
    `<div class="about-modal" role="dialog" aria-label="About Tarnwick">` +
    aboutRow("Version", version) +
    aboutRow("Engine", "MKVToolNix") +
    aboutRow("Preview", "VLC media player") +
    `</div>`;
  box.addEventListener("click", closeAbout);
  document.body.append(box);
}

export function closeAbout(): void {
  box?.remove();
  box = null;
}
