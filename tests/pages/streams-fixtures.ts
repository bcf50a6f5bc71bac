// Identified files as the backend sends them, for the Stream Selector's tests.

import { TRACK_FLAGS } from "../../ui/shared/track-properties";
import type { ProbedFile, ProbedTrack, ProbeRows } from "../../ui/shared/types";

/** Every flag of a track off, as proposed and as stored. */
export const FLAGS_OFF = Object.fromEntries(
  TRACK_FLAGS.flatMap((flag) => [
    [flag.proposed, false],
    [flag.stored, false],
  ]),
) as Pick<ProbedTrack, (typeof TRACK_FLAGS)[number]["proposed"] | (typeof TRACK_FLAGS)[number]["stored"]>;

export function track(id: number, track_type: string, language: string, extra: Partial<ProbedTrack> = {}): ProbedTrack {
  const tag = extra.language_ietf === undefined ? language : extra.language_ietf;
  return {
    id,
    uid: String(9000 + id),
    track_type,
    language,
    language_ietf: tag,
    language_ietf_stored: tag,
    codec: track_type === "video" ? "AVC/H.264/MPEG-4p10" : track_type === "audio" ? "AAC" : "SubRip/SRT",
    name: null,
    ...FLAGS_OFF,
    bitrate_bps: null,
    sidecar: null,
    sidecar_charset: null,
    ...extra,
  };
}

export function file(path: string, episode_name: string, tracks: ProbedTrack[], extra: Partial<ProbedFile> = {}): ProbedFile {
  return {
    path,
    episode_name,
    file_size_mb: 700,
    duration_ns: 1_500_000_000_000,
    tracks,
    title_tag: null,
    segment_title: null,
    date_released: null,
    date_recorded: null,
    metadata_editable: true,
    tags_fragmented: false,
    warnings: [],
    hard_links: 1,
    ...extra,
  };
}

export const HOSTILE = `<img src=x onerror="window.__pwned=1">Tom & Jerry`;

/**
 * Three files (the tracks in each file's original language marked so): one already tidy, one that needs renaming and holds tracks that
 * need sync, one named with markup (which makes the window wide).
 */
export const THREE_FILES: ProbedFile[] = [
  file("/tv/Show/S01E01.mkv", "S01E01", [
    track(0, "video", "und", { language_ietf: null, name: "S01E01", bitrate_bps: 4_000_000 }),
    track(1, "audio", "en", { bitrate_bps: 192_000, original: true }),
    track(2, "audio", "ja", { bitrate_bps: 128_000 }),
    track(3, "subtitles", "en", { name: "English", original: true }),
  ]),
  file("/tv/Show/Show.S01E02.mkv", "S01E02", [
    track(0, "video", "und", { language_ietf: null, name: "S01E02" }),
    track(1, "audio", "en", { name: "Stereo", original: true }),
    track(2, "subtitles", "fr", { forced: true, forced_stored: true, name: "French" }),
  ]),
  file(`/tv/${HOSTILE}.mp4`, HOSTILE, [
    track(0, "video", "und", { language_ietf: null, name: "Tom & Jerry" }),
    track(1, "audio", "en", { original: true }),
  ], { segment_title: "Tom & Jerry", title_tag: "Tom & Jerry", date_released: "1940", date_recorded: "1941" }),
];

/** `files` × `tracksPerFile` generated records, for load and speed measurements. */
export function manyFiles(files: number, tracksPerFile = 8): ProbedFile[] {
  const audio = ["en", "ja", "de", "fr"];
  const subs = ["en", "fr", "de", "es", "it", "pt-BR", "ja"];
  return Array.from({ length: files }, (_unused, index) => {
    const episode = `S${String(Math.floor(index / 100) + 1).padStart(2, "0")}E${String((index % 100) + 1).padStart(2, "0")}`;
    const tracks = [track(0, "video", "und", { language_ietf: null, name: episode, bitrate_bps: 3_000_000 })];
    for (let id = 1; id < tracksPerFile; id++) {
      const isAudio = id <= 2;
      const language = isAudio ? audio[(index + id) % audio.length]! : subs[(index + id) % subs.length]!;
      tracks.push(track(id, isAudio ? "audio" : "subtitles", language, { bitrate_bps: isAudio ? 192_000 : null }));
    }
    return file(`/library/Show/${episode}.mkv`, episode, tracks);
  });
}

/** Files as `get_probe_rows` sends them: each record the array of its values in the order of its keys, flags as 1 and 0. */
const asRowValue = (value: unknown): unknown => (typeof value === "boolean" ? Number(value) : value);

export function asRows(files: ProbedFile[], total = files.length): ProbeRows {
  const fileKeys = Object.keys(file("", "", [])) as (keyof ProbedFile)[];
  const trackKeys = Object.keys(track(0, "video", "und")) as (keyof ProbedTrack)[];
  return {
    file_keys: fileKeys,
    track_keys: trackKeys,
    files: files.map((record) =>
      fileKeys.map((key) => (key === "tracks" ? record.tracks.map((t) => trackKeys.map((name) => asRowValue(t[name]))) : asRowValue(record[key]))),
    ),
    total,
  };
}
