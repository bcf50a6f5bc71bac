// What the tooltips of the Stream Selector say.

import { catalogueRow } from "../shared/languages";
import { divider, flagTags, groupLabel, row, value, type TooltipOptions } from "../shared/tooltip";
import { fileChanges, trackChanges } from "./changes";
import { baseName, buildSelection, hardLinksNote, outputSizeMb, trackOf, writtenName, type StreamsState } from "./state";

export interface Tooltip {
  content: string;
  options?: TooltipOptions;
}

const megabytes = (size: number | null | undefined): string => (size == null ? "" : `${size.toFixed(2)} MB`);

/** The catalogue's name for a filter key (case counts), else the key itself. */
export function filterTooltip(key: string): Tooltip {
  const label = catalogueRow(key)?.label ?? key;
  return { content: value(label), options: { centre: true, minWidth: "0" } };
}

/** Information from the chip's values, statistics from its bitrate, then its roles. */
export function trackTooltip(state: StreamsState, chip: HTMLElement): Tooltip {
  const data = chip.dataset;
  const type = data.trackType;
  let content =
    groupLabel("Information") +
    row("Codec", value(data.codec ?? "")) +
    row("Language", value(data.language ?? "")) +
    row("Description", value(data.name ?? "")) +
    (data.sidecar ? row("From", value(data.sidecar)) : "");

  const bitrate = data.bitrateBps ? Number(data.bitrateBps) : null;
  if ((type === "video" || type === "audio") && bitrate !== null) {
    const duration = state.files[Number(data.fileIdx)]?.duration_ns;
    const size = duration == null ? null : (bitrate * (duration / 1e9)) / 8 / 1048576;
    content +=
      divider() +
      groupLabel("Statistics") +
      row("Size", value(megabytes(size), true)) +
      row("Bitrate", value(`${Math.round(bitrate / 1000)} KB/s`, true));
  }

  const on = (name: string): boolean => data[name] === "true";
  const roles = [
    type === "subtitles" && on("hearingImpaired") && "Hearing impaired",
    type === "audio" && on("audioDescription") && "Audio description",
    type === "audio" && on("commentary") && "Commentary",
    type === "subtitles" && on("forced") && "Forced subtitles",
    type === "subtitles" && on("audioDescription") && "Text descriptions",
    on("default") && "Default track",
    on("original") && "Original language",
  ].filter((role): role is string => Boolean(role));
  if (roles.length > 0) content += flagTags(roles);
  const track = trackOf(state, Number(data.fileIdx), Number(data.trackId));
  const changes = track ? trackChanges(state, Number(data.fileIdx), track) : [];
  if (changes.length > 0) content += divider() + groupLabel("Remux writes") + changeLines(changes);
  return { content };
}

/** What identifying the file found wrong, such as a sidecar it could not read. */
const warningsPart = (warnings: readonly string[]): string =>
  warnings.length === 0 ? "" : divider() + groupLabel("Warnings") + warnings.map((warning) => value(warning)).join("");

const changeLines = (lines: string[]): string => lines.map((line) => `<div class="tooltip-change">${value(line)}</div>`).join("");

/** The files, other than `fileIndex`, that would end at the same path. */
function clashText(state: StreamsState, fileIndex: number, clash: readonly number[]): string {
  const others = clash.filter((index) => index !== fileIndex).map((index) => baseName(state.files[index]!.path, state.separators));
  return `${writtenName(buildSelection(state, fileIndex), state.separators)} is also the name of ${others.join(", ")}: one of them will be skipped`;
}

/** What Remux does with a file of several hard links; nothing for a file of one name. */
function linksLine(state: StreamsState, fileIndex: number): string {
  const note = hardLinksNote(state.files[fileIndex]!, state.hardLinks);
  return note ? `<div class="tooltip-links">${value(note)}</div>` : "";
}

/** The file as it is and as it will be, every change Remux makes, and a clash of names when there is one. */
export function fileTooltip(state: StreamsState, fileIndex: number, clash: readonly number[] | null = null): Tooltip {
  const file = state.files[fileIndex]!;
  const changes = fileChanges(state, fileIndex);
  // a file Remux leaves alone keeps its name, whatever name it would be given
  const output = changes.length > 0 ? writtenName(buildSelection(state, fileIndex), state.separators) : baseName(file.path, state.separators);
  return {
    content:
      groupLabel("Original") +
      row("Filename", value(file.path)) +
      row("Size", value(megabytes(file.file_size_mb))) +
      divider() +
      groupLabel("Output") +
      row("Filename", value(output)) +
      row("Size", value(megabytes(outputSizeMb(state, fileIndex)))) +
      (clash ? `<div class="tooltip-clash">${value(clashText(state, fileIndex, clash))}</div>` : "") +
      linksLine(state, fileIndex) +
      divider() +
      groupLabel("Remux writes") +
      (changes.length > 0 ? changeLines(changes) : `<div class="tooltip-change">${value("nothing: the file stays as it is", true)}</div>`) +
      warningsPart(file.warnings),
  };
}
