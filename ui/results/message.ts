// The warnings or errors of the last run, with "Copy all".

import "./message.css";
import { currentWindow, invoke, writeClipboardText } from "../shared/bridge";
import { escapeHtml, plural } from "../shared/text";
import type { FileMessage } from "../shared/types";
import { copyText } from "./copy-text";

const FEEDBACK_MS = 1500;

const kind = new URLSearchParams(location.search).get("kind") === "warning" ? "warning" : "error";
const count = document.getElementById("error-count") as HTMLElement;
const list = document.getElementById("error-list") as HTMLElement;
const copyButton = document.getElementById("copy-btn") as HTMLButtonElement;

let entries: FileMessage[] = [];
let presses = 0;
let resetTimer: number | undefined;

const card = ({ path, message }: FileMessage): string =>
  `<div class="error-item"><div class="error-path">${escapeHtml(path)}</div>` +
  `<div class="error-msg">${escapeHtml(message)}</div></div>`;

async function load(): Promise<void> {
  try {
    const lists = await invoke("get_results");
    entries = (kind === "warning" ? lists.warnings : lists.errors) ?? [];
    count.textContent = plural(entries.length, kind);
    list.innerHTML = entries.map(card).join("");
  } catch {
    count.textContent = "Failed to load results";
    copyButton.disabled = true;
  }
  // shown whatever happened; if the shell refuses there is nothing left to do
  await currentWindow().show().catch(() => {});
}

async function copyAll(): Promise<void> {
  // The label returns 1500 ms after the latest press, however long the clipboard takes.
  const press = ++presses;
  let expired = false;
  window.clearTimeout(resetTimer);
  resetTimer = window.setTimeout(() => {
    expired = true;
    copyButton.textContent = "Copy all";
  }, FEEDBACK_MS);
  const copied = await writeClipboardText(copyText(entries)).then(
    () => true,
    () => false,
  );
  if (press === presses && !expired) copyButton.textContent = copied ? "Copied!" : "Failed";
}

document.title = kind === "warning" ? "Warnings — Tarnwick" : "Errors — Tarnwick";
document.documentElement.classList.toggle("is-warning", kind === "warning");
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape") void currentWindow().close();
});
copyButton.addEventListener("click", () => void copyAll());
void load();
