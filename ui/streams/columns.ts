// The widths of the Stream Selector's columns: worked out from the window's
// width and a summary of the data (the longest name, the number of filter
// chips), never from laying out the rows, so that every row takes them as
// they are.

/** A cell's inner spacing, both sides. */
const CELL_PADDING = 24;
/** A filter chip's least width, and the gap between two. */
const FILTER_CHIP = 30;
const FILTER_GAP = 3;
/** A filter bar shows this many lines (its height in streams.css); more scroll inside it. */
const FILTER_LINES = 3;
/** The file column takes at most this share of the room; longer names end in an ellipsis. */
const FILE_SHARE = 0.3;

const LEAST = { file: 120, chips: 80 };
const TOGGLE = 18;
const TITLE = 182;
const DATE = 60;
const VIDEO = 90;

export interface ColumnNeeds {
  wide: boolean;
  /** The width of the longest file name, its cell's spacing left out. */
  longestName: number;
  /** How many filter chips each bar holds. */
  audioKeys: number;
  subtitleKeys: number;
}

export interface ColumnWidths {
  toggle: number;
  file: number;
  title?: number;
  date?: number;
  video: number;
  audio: number;
  subtitles: number;
}

/** The width a cell needs to hold `count` filter chips in `lines` lines. */
const barWidth = (count: number, lines: number): number =>
  CELL_PADDING + Math.ceil(count / lines) * (FILTER_CHIP + FILTER_GAP) - FILTER_GAP;

/** The columns of fixed width together: toggle, title and date when the window is wide, video. */
const fixedWidths = (wide: boolean): number => TOGGLE + (wide ? TITLE + DATE : 0) + VIDEO;

/** The width under which the table scrolls sideways. */
export const leastWidth = (wide: boolean): number => fixedWidths(wide) + LEAST.file + 2 * LEAST.chips;

/**
 * Shares `room` between the file, audio and subtitle columns, in this order:
 * each at its least; the filter bars up to three lines each, so the header
 * stays low; the file column up to its longest name or its share of the
 * room; the filter bars up to one line; what is left to the filter bars, in
 * proportion to their chips. Columns short of a target share alike, so a bar
 * that needs little is served in full before a larger one takes the rest.
 */
export function columnWidths(room: number, needs: ColumnNeeds): ColumnWidths {
  const widths = { file: LEAST.file, audio: LEAST.chips, subtitles: LEAST.chips };
  let free = Math.max(0, room - leastWidth(needs.wide));
  type Shared = keyof typeof widths;
  // Brings each column toward its target, sharing `free` equally among those still short of it.
  const grow = (targets: Partial<Record<Shared, number>>): void => {
    const short = Object.entries(targets)
      .map(([column, target]) => ({ column: column as Shared, lack: target - widths[column as Shared] }))
      .filter(({ lack }) => lack > 0)
      .sort((a, b) => a.lack - b.lack);
    short.forEach(({ column, lack }, index) => {
      const given = Math.min(lack, free / (short.length - index));
      widths[column] += given;
      free -= given;
    });
  };
  grow({ audio: barWidth(needs.audioKeys, FILTER_LINES), subtitles: barWidth(needs.subtitleKeys, FILTER_LINES) });
  grow({ file: Math.min(needs.longestName + CELL_PADDING, room * FILE_SHARE) });
  const audioLine = barWidth(needs.audioKeys, 1);
  const subtitleLine = barWidth(needs.subtitleKeys, 1);
  grow({ audio: audioLine, subtitles: subtitleLine });
  widths.audio += (free * audioLine) / (audioLine + subtitleLine);
  widths.subtitles += (free * subtitleLine) / (audioLine + subtitleLine);

  return {
    toggle: TOGGLE,
    file: Math.floor(widths.file),
    ...(needs.wide ? { title: TITLE, date: DATE } : {}),
    video: VIDEO,
    audio: Math.floor(widths.audio),
    subtitles: Math.floor(widths.subtitles),
  };
}

/** The grid's column template; the last column takes any pixel the rounding left over. */
export function columnTemplate(widths: ColumnWidths): string {
  const { toggle, file, title, date, video, audio, subtitles } = widths;
  const fixed = [toggle, file, title, date, video, audio].filter((width) => width !== undefined);
  return [...fixed.map((width) => `${width}px`), `minmax(${subtitles}px, 1fr)`].join(" ");
}
