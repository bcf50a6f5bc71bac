// Only the rows in view, and a margin around them, are in the page: a library
// of 20,000 files would otherwise hold near a million elements, and every
// click would restyle thousands that nobody sees. A row is built from the
// state when it comes into view, so it shows every change made meanwhile.

import type { PageFile } from "./probe-rows";
import type { ColumnWidths } from "./columns";
import type { StreamsState } from "./state";
import { rowMarkup, type TableElements } from "./table";

/** Rows kept beyond each edge of the view, in pixels: a flick of the wheel stays inside. */
const MARGIN = 800;

// The row height a file will take, before its row has been laid out: the
// chips of one line, and each further line of a cell's chips (streams.css).
const ONE_LINE = 52;
const CHIP = 40;
const CHIP_GAP = 4;
const CELL_PADDING = 24;

/** Where each row sits: heights as measured once laid out, as estimated before. */
export class RowHeights {
  private readonly heights: Float64Array;
  /** tops[i] is the sum of the heights before row i; valid below `stale`. */
  private readonly tops: Float64Array;
  private stale = 1;

  constructor(readonly count: number) {
    this.heights = new Float64Array(count);
    this.tops = new Float64Array(count + 1);
  }

  /** Whether the height changed. */
  set(index: number, height: number): boolean {
    if (this.heights[index] === height) return false;
    this.heights[index] = height;
    this.stale = Math.min(this.stale, index + 1);
    return true;
  }

  height(index: number): number {
    return this.heights[index]!;
  }

  top(index: number): number {
    for (; this.stale <= this.count; this.stale++)
      this.tops[this.stale] = this.tops[this.stale - 1]! + this.heights[this.stale - 1]!;
    return this.tops[index]!;
  }

  total(): number {
    return this.top(this.count);
  }

  /** The row that holds the height `y`, the first or last beyond the ends. */
  indexAt(y: number): number {
    this.top(0);
    let low = 0;
    let high = this.count - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.tops[middle]! <= y) low = middle;
      else high = middle - 1;
    }
    return low;
  }
}

/** How many chips of the least width a chip cell of `width` holds on one line. */
const chipsPerLine = (width: number): number => Math.max(1, Math.floor((width - CELL_PADDING + CHIP_GAP) / (CHIP + CHIP_GAP)));

/** The height of a file's row with these column widths, when every chip takes its least width. */
export function estimatedHeight(file: PageFile, widths: ColumnWidths): number {
  let video = 0;
  let audio = 0;
  let subtitles = 0;
  for (const track of file.tracks) {
    if (track.track_type === "video") video++;
    else if (track.track_type === "audio") audio++;
    else if (track.track_type === "subtitles") subtitles++;
  }
  const lines = Math.max(
    1,
    Math.ceil(video / chipsPerLine(widths.video)),
    Math.ceil(audio / chipsPerLine(widths.audio)),
    Math.ceil(subtitles / chipsPerLine(widths.subtitles)),
  );
  return ONE_LINE + (lines - 1) * (CHIP + CHIP_GAP);
}

export interface VisibleRows {
  /** Builds the rows the view now needs and lets the others go. */
  update(): void;
  /** Scrolls row `index` wholly into view below the header and gives it, built. */
  reveal(index: number): HTMLElement | undefined;
  /** The scroll area changed size: with other widths the rows wrap otherwise. */
  resized(widths: ColumnWidths): void;
}

/** A row the user is in stays: the focus, an inline editor or the flag picker's chip. */
const isPinned = (row: HTMLElement): boolean =>
  row.contains(document.activeElement) || row.querySelector(".meta-input, .editing") !== null;

const sameWrap = (a: ColumnWidths, b: ColumnWidths): boolean =>
  a.video === b.video && a.audio === b.audio && a.subtitles === b.subtitles;

export function showRows(state: StreamsState, elements: TableElements, widths: ColumnWidths): VisibleRows {
  const { scroll, body, rows } = elements;
  const heights = new RowHeights(state.files.length);
  const template = document.createElement("template");
  const observer = new ResizeObserver(measured);
  let frame = 0;

  /** The header's height: where the body starts in the scroll area. */
  const bodyTop = (): number => body.offsetTop;

  function estimate(): void {
    state.files.forEach((file, index) => {
      if (!rows.has(index)) heights.set(index, estimatedHeight(file, widths));
    });
  }

  function placeAll(): void {
    for (const [index, row] of rows) {
      const top = `${heights.top(index)}px`;
      if (row.style.top !== top) row.style.top = top;
    }
    body.style.height = `${heights.total()}px`;
  }

  /** The rendered row that follows `index` in the page, so rows stay in file order for Tab and screen readers. */
  function rowAfter(index: number): HTMLElement | null {
    let next: HTMLElement | null = null;
    let nextIndex = Infinity;
    for (const [other, row] of rows)
      if (other > index && other < nextIndex) {
        nextIndex = other;
        next = row;
      }
    return next;
  }

  function build(indexes: number[]): void {
    if (indexes.length === 0) return;
    template.innerHTML = indexes.map((index) => rowMarkup(state, index, elements.wide, elements.edited, elements.clashes)).join("");
    const built = [...template.content.children] as HTMLElement[];
    built.forEach((row, position) => {
      const index = indexes[position]!;
      row.style.top = `${heights.top(index)}px`;
      body.insertBefore(row, rowAfter(index));
      rows.set(index, row);
      observer.observe(row);
    });
  }

  function release(index: number, row: HTMLElement): void {
    observer.unobserve(row);
    // emptied first, its elements go now: the row itself waits for the script's
    // next full collection, which scrolling alone seldom brings
    row.replaceChildren();
    row.remove();
    rows.delete(index);
  }

  function update(): void {
    cancelAnimationFrame(frame);
    frame = 0;
    if (heights.count === 0) return;
    const top = scroll.scrollTop - bodyTop();
    const first = heights.indexAt(top - MARGIN);
    const last = heights.indexAt(top + scroll.clientHeight + MARGIN);
    for (const [index, row] of rows) if ((index < first || index > last) && !isPinned(row)) release(index, row);
    const missing: number[] = [];
    for (let index = first; index <= last; index++) if (!rows.has(index)) missing.push(index);
    build(missing);
  }

  // New rows are built a frame later: built inside the observer, they would
  // be measured in a loop the browser reports as an error.
  const updateLater = (): void => {
    if (!frame) frame = requestAnimationFrame(update);
  };

  /** Rows laid out at other heights than estimated: those below move, and the view stays on the row it showed. */
  function measured(entries: ResizeObserverEntry[]): void {
    // read before the body changes height: the browser may clamp it then
    const scrollTop = scroll.scrollTop;
    const anchor = heights.indexAt(scrollTop - bodyTop());
    const anchorTop = heights.top(anchor);
    let changed = false;
    for (const entry of entries) {
      const row = entry.target as HTMLElement;
      if (row.isConnected) changed = heights.set(Number(row.dataset.fileIdx), entry.contentRect.height) || changed;
    }
    if (!changed) return;
    placeAll();
    const shift = heights.top(anchor) - anchorTop;
    if (shift !== 0) scroll.scrollTop = scrollTop + shift;
    updateLater();
  }

  function reveal(index: number): HTMLElement | undefined {
    const top = heights.top(index);
    const bottom = bodyTop() + top + heights.height(index);
    if (top < scroll.scrollTop) scroll.scrollTop = top;
    else if (bottom > scroll.scrollTop + scroll.clientHeight) scroll.scrollTop = bottom - scroll.clientHeight;
    update();
    return rows.get(index);
  }

  function resized(next: ColumnWidths): void {
    if (!sameWrap(widths, next)) {
      widths = next;
      estimate();
      placeAll();
    }
    updateLater();
  }

  estimate();
  body.style.height = `${heights.total()}px`;
  scroll.addEventListener("scroll", update, { passive: true });
  update();
  return { update, reveal, resized };
}
