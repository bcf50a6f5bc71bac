// The circular progress gauge of the progress view.

/** Length of the gauge circle (radius 42). */
export const CIRCUMFERENCE = 2 * Math.PI * 42;

/** "00%", "07%" for 7.9, "100%". */
export function gaugeText(pct: number): string {
  return `${String(Math.floor(pct)).padStart(2, "0")}%`;
}

/** Dash offset of the arc: the whole circumference is an empty ring, 0 a full one. */
export function gaugeOffset(pct: number): number {
  return CIRCUMFERENCE * (1 - pct / 100);
}

export function gaugeMarkup(): string {
  const length = CIRCUMFERENCE.toFixed(3);
  return (
    `<svg class="gauge" viewBox="0 0 100 100" width="200" height="200" aria-hidden="true">` +
    `<circle class="gauge-track" cx="50" cy="50" r="42"/>` +
    `<circle id="gauge-arc" class="gauge-arc" cx="50" cy="50" r="42" transform="rotate(-90 50 50)" ` +
    `stroke-dasharray="${length}" stroke-dashoffset="${length}"/>` +
    `<text id="gauge-pct" class="gauge-pct" x="50" y="50" text-anchor="middle" dominant-baseline="central">00%</text>` +
    `</svg>`
  );
}

/** Moves the gauge and the "D / T files" status, where the current view has them. */
export function updateGauge(done: number, total: number, pct: number): void {
  document.getElementById("gauge-arc")?.setAttribute("stroke-dashoffset", String(gaugeOffset(pct)));
  const text = document.getElementById("gauge-pct");
  if (text) text.textContent = gaugeText(pct);
  const status = document.getElementById("status-files");
  if (status) status.textContent = `${done} / ${total} files`;
}
