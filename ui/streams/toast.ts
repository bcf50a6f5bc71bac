// One message strip at the bottom of the window, made at first use.

const SHOWN_FOR_MS = 6000;

let strip: HTMLElement | null = null;
let timer: number | undefined;

export function showToast(text: string): void {
  if (!strip) {
    strip = document.createElement("div");
    strip.className = "toast";
    document.body.append(strip);
    // the hidden look must be painted once before the change can fade in
    void strip.offsetHeight;
  }
  strip.textContent = text;
  strip.classList.add("toast--shown");
  window.clearTimeout(timer);
  timer = window.setTimeout(() => strip?.classList.remove("toast--shown"), SHOWN_FOR_MS);
}
