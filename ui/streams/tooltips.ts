// What the tooltips of the Stream Selector say.

import { catalogueRow } from "../shared/languages";
import { divider, flagTags, groupLabel, row, value, type TooltipOptions } from "../shared/tooltip";
import { outputName, outputSizeMb, type StreamsState } from "./state";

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
    on("default") && "Default track",
    on("original") && "Original language",
  ].filter((role): role is string => Boolean(role));
  if (roles.length > 0) content += flagTags(roles);
  return { content };
}

/** What identifying the file found wrong, such as a sidecar it could not read. */
const warningsPart = (warnings: readonly string[]): string =>
  warnings.length === 0 ? "" : divider() + groupLabel("Warnings") + warnings.map((warning) => value(warning)).join("");

export function fileTooltip(state: StreamsState, fileIndex: number): Tooltip {
  const file = state.files[fileIndex]!;
  return {
    content:
      groupLabel("Original") +
      row("Filename", value(file.path)) +
      row("Size", value(megabytes(file.file_size_mb))) +
      divider() +
      groupLabel("Output") +
      row("Filename", value(outputName(file, state.separators))) +
      row("Size", value(megabytes(outputSizeMb(state, fileIndex)))) +
      warningsPart(file.warnings),
  };
}
