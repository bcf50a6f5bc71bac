// Placing a popup (tooltip, picker) beside the element it belongs to.

export interface Size {
  width: number;
  height: number;
}

export interface Rect {
  top: number;
  left: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface PlaceOptions {
  centre?: boolean;
  gap?: number;
}

/**
 * Below the anchor (left-aligned or centred); flipped above when it would leave
 * the bottom, pulled back to the anchor's right edge when it would leave the
 * right, and kept a gap away from the left and top edges.
 */
export function popupPosition(
  popup: Size,
  anchor: Rect,
  viewport: Size,
  { centre = false, gap = 6 }: PlaceOptions = {},
): { top: number; left: number } {
  let top = anchor.bottom + gap;
  let left = centre ? anchor.left + (anchor.width - popup.width) / 2 : anchor.left;
  if (top + popup.height > viewport.height) top = anchor.top - popup.height - gap;
  if (left + popup.width > viewport.width) left = anchor.right - popup.width;
  if (left < 0) left = gap;
  if (top < 0) top = gap;
  return { top, left };
}

/** Measures a fixed-position popup and moves it next to the anchor. */
export function placePopup(popup: HTMLElement, anchor: Rect, options: PlaceOptions = {}): void {
  const { width, height } = popup.getBoundingClientRect();
  const root = document.documentElement;
  const viewport = { width: root.clientWidth, height: root.clientHeight };
  const { top, left } = popupPosition({ width, height }, anchor, viewport, options);
  popup.style.top = `${top}px`;
  popup.style.left = `${left}px`;
}
