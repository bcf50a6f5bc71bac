// Written by tarnwick-contract from the backend's record tables; do not edit.
// Change the table in backend/probe/probed_files.cpp, then run scripts/contract.
//
// The pages' decoder of `get_probe_rows`. The records it makes leave out the
// members no page reads: tens of thousands of them are held at once.

import type { ProbeRows } from "../shared/types";

/** ProbedTrack as the page holds it. */
export interface PageTrack {
  id: number;
  uid: string;
  track_type: string;
  language: string;
  language_ietf: string | null;
  language_ietf_stored: string | null;
  codec: string;
  name: string | null;
  hearing_impaired: boolean;
  hearing_impaired_stored: boolean;
  audio_description: boolean;
  audio_description_stored: boolean;
  commentary: boolean;
  commentary_stored: boolean;
  forced: boolean;
  forced_stored: boolean;
  /** The track a player starts with, as stored. */
  default_track: boolean;
  /** In the language the work was made in, as stored. */
  original: boolean;
  /** Suitable for users with visual impairments, as stored. */
  visual_impaired: boolean;
  bitrate_bps: number | null;
  /** The file beside the video this track comes from; null for the video's own. */
  sidecar: string | null;
}

/** ProbedFile as the page holds it. */
export interface PageFile {
  path: string;
  episode_name: string;
  file_size_mb: number;
  duration_ns: number | null;
  tracks: PageTrack[];
  title_tag: string | null;
  segment_title: string | null;
  date_released: string | null;
  date_recorded: string | null;
  metadata_editable: boolean;
  tags_fragmented: boolean;
  /** What identifying it found wrong that does not stop it being processed. */
  warnings: string[];
  /** How many names the file has; more than one, and an edit would change the others too. */
  hard_links: number;
}

/** Each key's place in the rows that came with it. */
const placesOf = (keys: string[]): Record<string, number> => Object.fromEntries(keys.map((key, place) => [key, place]));

/**
 * The records of `get_probe_rows` (flags as 1 and 0), as the page holds them. Made as
 * object literals of one shape, which is several times faster, and smaller,
 * than naming each value by its key in turn; the compiler holds them to the types.
 */
export function filesFromRows({ file_keys, track_keys, files }: ProbeRows): PageFile[] {
  const t = placesOf(track_keys);
  const f = placesOf(file_keys);
  type Row = any[]; // each value's type is its field's
  const trackOf = (v: Row): PageTrack => ({
    id: v[t.id!],
    uid: v[t.uid!],
    track_type: v[t.track_type!],
    language: v[t.language!],
    language_ietf: v[t.language_ietf!],
    language_ietf_stored: v[t.language_ietf_stored!],
    codec: v[t.codec!],
    name: v[t.name!],
    hearing_impaired: v[t.hearing_impaired!] === 1,
    hearing_impaired_stored: v[t.hearing_impaired_stored!] === 1,
    audio_description: v[t.audio_description!] === 1,
    audio_description_stored: v[t.audio_description_stored!] === 1,
    commentary: v[t.commentary!] === 1,
    commentary_stored: v[t.commentary_stored!] === 1,
    forced: v[t.forced!] === 1,
    forced_stored: v[t.forced_stored!] === 1,
    default_track: v[t.default_track!] === 1,
    original: v[t.original!] === 1,
    visual_impaired: v[t.visual_impaired!] === 1,
    bitrate_bps: v[t.bitrate_bps!],
    sidecar: v[t.sidecar!] ?? null,
  });
  return (files as Row[]).map((v) => ({
    path: v[f.path!],
    episode_name: v[f.episode_name!],
    file_size_mb: v[f.file_size_mb!],
    duration_ns: v[f.duration_ns!],
    tracks: (v[f.tracks!] as Row[]).map(trackOf),
    title_tag: v[f.title_tag!],
    segment_title: v[f.segment_title!],
    date_released: v[f.date_released!],
    date_recorded: v[f.date_recorded!],
    metadata_editable: v[f.metadata_editable!] === 1,
    tags_fragmented: v[f.tags_fragmented!] === 1,
    warnings: v[f.warnings!],
    hard_links: v[f.hard_links!] ?? 1,
  }));
}
