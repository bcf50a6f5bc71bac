// A question a window asks before it throws work away or undoes it: a small
// dialog over the page, answered by a button, Enter or Escape.

import { escapeHtml } from "./text";

/**
 * Asks `question` with a button that goes ahead (`proceed`) and one that
 * stays; resolves true for the first. The keyboard starts on staying, which
 * Escape also chooses.
 */
export function confirmDialog(question: string, detail: string, proceed: string, stay: string): Promise<boolean> {
  const backdrop = document.createElement("div");
  backdrop.className = "confirm-backdrop";
  backdrop.innerHTML =
    `<div class="confirm" role="alertdialog" aria-modal="true" aria-labelledby="confirm-question" aria-describedby="confirm-detail">` +
    `<div class="confirm-question" id="confirm-question">${escapeHtml(question)}</div>` +
    `<div class="confirm-detail" id="confirm-detail">${escapeHtml(detail)}</div>` +
    `<div class="confirm-buttons">` +
    `<button type="button" class="btn-secondary" id="confirm-stay">${escapeHtml(stay)}</button>` +
    `<button type="button" class="btn-primary" id="confirm-proceed">${escapeHtml(proceed)}</button>` +
    `</div></div>`;
  const returnTo = document.activeElement as HTMLElement | null;
  document.body.append(backdrop);
  const buttons = [...backdrop.querySelectorAll<HTMLButtonElement>("button")];
  buttons[0]!.focus();
  return new Promise((resolve) => {
    const answer = (yes: boolean): void => {
      backdrop.remove();
      if (!yes) returnTo?.focus();
      resolve(yes);
    };
    backdrop.addEventListener("click", (event) => {
      const button = (event.target as Element).closest("button");
      if (button) answer(button.id === "confirm-proceed");
    });
    backdrop.addEventListener("keydown", (event) => {
      event.stopPropagation(); // the table's keys are not for the dialog
      if (event.key === "Escape") {
        event.preventDefault();
        answer(false);
      } else if (event.key === "Tab") {
        // the focus stays in the dialog
        event.preventDefault();
        const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
        buttons[(at + (event.shiftKey ? buttons.length - 1 : 1)) % buttons.length]!.focus();
      }
    });
  });
}
