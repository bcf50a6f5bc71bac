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

/**
 * Files as `get_probe_rows` sends them: each member in a column of a value per record (the tracks of all files in one, a file's `tracks` their
 * count), each text a place in `texts`, the flags of a record one number (bit n its n-th flag).
 */
export function asRows(files: ProbedFile[], total = files.length): ProbeRows {
  const texts: string[] = [];
  const places = new Map<string, number>();
  const placeOf = (text: string): number => places.get(text) ?? (places.set(text, texts.length), texts.push(text) - 1);
  const byPlace = (value: unknown): unknown => (typeof value === "string" ? placeOf(value) : Array.isArray(value) ? value.map(byPlace) : value);
  function columns<R extends object>(records: R[], sample: R) {
    const keys = Object.keys(sample) as (keyof R & string)[];
    const flags = keys.filter((key) => typeof sample[key] === "boolean");
    const made: Record<string, unknown[]> = { flags: records.map((record) => flags.reduce((bits, key, n) => bits | (record[key] ? 1 << n : 0), 0)) };
    for (const key of keys.filter((key) => !flags.includes(key)))
      made[key] = records.map((record) => (key === "tracks" ? (record[key] as unknown[]).length : byPlace(record[key])));
    return { flags, made };
  }
  const fileColumns = columns(files, file("", "", []));
  const trackColumns = columns(files.flatMap((record) => record.tracks), track(0, "video", "und"));
  return {
    file_flags: fileColumns.flags,
    track_flags: trackColumns.flags,
    files: fileColumns.made as unknown as ProbeRows["files"],
    tracks: trackColumns.made as unknown as ProbeRows["tracks"],
    total,
    texts,
  };
}
