import { expect, test } from "vitest";
import { estimatedHeight, RowHeights } from "../../../ui/streams/visible-rows";
import { file, track } from "../streams-fixtures";

test("rows are found by height, also after a row above changes", () => {
  const heights = new RowHeights(4);
  [10, 20, 30, 40].forEach((height, index) => heights.set(index, height));
  expect([-5, 0, 9.5, 10, 29, 30, 59, 60, 99, 100, 500].map((y) => heights.indexAt(y))).toEqual([0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3]);
  expect(heights.set(1, 20)).toBe(false);
  expect(heights.set(1, 50)).toBe(true);
  expect([heights.top(2), heights.top(3), heights.total(), heights.indexAt(59)]).toEqual([60, 90, 130, 1]);
});

test.each([
  ["no tracks", 0, 0, 52],
  ["a line of chips", 2, 5, 52],
  ["subtitles wrapping to a third line", 2, 20, 52 + 2 * 44],
])("the height of a row with %s", (_what, audio, subtitles, height) => {
  // with 24 px of spacing, chips of 40 px 4 px apart: audio two a line, subtitles seven
  const widths = { toggle: 18, file: 200, video: 90, audio: 112, subtitles: 332 };
  const tracks = [
    ...Array.from({ length: audio }, (_u, id) => track(id, "audio", "en")),
    ...Array.from({ length: subtitles }, (_u, id) => track(audio + id, "subtitles", "en")),
  ];
  expect(estimatedHeight(file("/tv/a.mkv", "a", tracks), widths)).toBe(height);
});
