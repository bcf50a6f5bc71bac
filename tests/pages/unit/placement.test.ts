import { expect, test } from "vitest";
import { popupPosition, type Rect } from "../../../ui/shared/placement";

const rect = (left: number, top: number, width: number, height: number): Rect => ({
  left,
  top,
  width,
  height,
  right: left + width,
  bottom: top + height,
});
const viewport = { width: 800, height: 600 };
const popup = { width: 200, height: 100 };

test.each<[string, Rect, { centre?: boolean; gap?: number }, { top: number; left: number }]>([
  ["below, left-aligned", rect(100, 100, 50, 20), {}, { top: 126, left: 100 }],
  ["below, centred", rect(300, 100, 50, 20), { centre: true }, { top: 126, left: 225 }],
  ["custom gap", rect(100, 100, 50, 20), { gap: 2 }, { top: 122, left: 100 }],
  ["flips above at the bottom edge", rect(100, 560, 50, 20), {}, { top: 454, left: 100 }],
  ["bottom fits exactly: no flip", rect(100, 474, 50, 20), {}, { top: 500, left: 100 }],
  ["right edge: right sides meet", rect(700, 100, 80, 20), {}, { top: 126, left: 580 }],
  ["centred, wider than the room on the left: starts a gap in", rect(10, 100, 40, 20), { centre: true }, { top: 126, left: 6 }],
  ["flipped above the top: gap from the top", rect(100, 20, 50, 570), {}, { top: 6, left: 100 }],
])("%s", (_name, anchor, options, expected) => {
  expect(popupPosition(popup, anchor, viewport, options)).toEqual(expected);
});

test("a popup wider than the viewport is pulled left, then held a gap from the edge", () => {
  expect(popupPosition({ width: 900, height: 50 }, rect(100, 100, 50, 20), viewport)).toEqual({ top: 126, left: 6 });
});
