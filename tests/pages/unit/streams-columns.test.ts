import { expect, test } from "vitest";
import { columnTemplate, columnWidths, leastWidth, type ColumnNeeds } from "../../../ui/streams/columns";

const needs = (longestName: number, audioKeys: number, subtitleKeys: number, wide = true): ColumnNeeds => ({
  wide,
  longestName,
  audioKeys,
  subtitleKeys,
});

// Three lines of n filter chips (30 px, 3 px apart) in a cell with 24 px of spacing.
const threeLines = (n: number): number => 24 + Math.ceil(n / 3) * 33 - 3;

test.each([
  // what, room, needs, file column, audio and subtitles at least
  ["short names: the file column as wide as they are", 1000, needs(60, 2, 3, false), 120, 80, 80],
  ["a long name: the file column takes its share, the rest goes to the bars", 1242, needs(900, 3, 5), 372, 200, 300],
  ["28 languages each: both bars in three lines, the file column what they leave", 1242, needs(900, 28, 28), 190, threeLines(28), threeLines(28)],
  ["a small bar is served in full before a large one", 1242, needs(60, 28, 90), 120, threeLines(28), 300],
])("%s", (_what, room, summary, file, audio, subtitles) => {
  const widths = columnWidths(room, summary);
  expect(widths.file).toBe(file);
  expect(widths.audio).toBeGreaterThanOrEqual(audio);
  expect(widths.subtitles).toBeGreaterThanOrEqual(subtitles);
  // the columns fill the room, the last taking what the rounding left
  const total = Object.values(widths).reduce((sum, width) => sum + width, 0);
  expect(room - total).toBeGreaterThanOrEqual(0);
  expect(room - total).toBeLessThan(3);
});

test("below the least width every column keeps its least, and the table scrolls", () => {
  const widths = columnWidths(500, needs(900, 28, 28));
  expect(widths).toEqual({ toggle: 18, file: 120, title: 182, date: 60, video: 90, audio: 80, subtitles: 80 });
  expect(leastWidth(true)).toBe(630);
  expect(columnTemplate(widths)).toBe("18px 120px 182px 60px 90px 80px minmax(80px, 1fr)");
});
