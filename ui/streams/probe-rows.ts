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

/** Each flag's bit in the numbers that came with it. */
const bitsOf = (keys: string[]): Record<string, number> => Object.fromEntries(keys.map((key, place) => [key, 1 << place]));

/**
 * The records of `get_probe_rows`, as the page holds them: made straight from the
 * columns, each text the one copy in `texts`. Made as object literals of one
 * shape, which is several times faster, and smaller, than naming each value
 * by its key in turn; the compiler holds them to the types.
 */
export function filesFromRows({ texts, file_flags, track_flags, files, tracks }: ProbeRows): PageFile[] {
  const fileBits = bitsOf(file_flags);
  const trackBits = bitsOf(track_flags);
  const textAt = (place: number | null): string | null => (place === null ? null : texts[place]);
  const trackAt = (i: number): PageTrack => ({
    id: tracks.id[i],
    uid: texts[tracks.uid[i]],
    track_type: texts[tracks.track_type[i]],
    language: texts[tracks.language[i]],
    language_ietf: textAt(tracks.language_ietf[i]),
    language_ietf_stored: textAt(tracks.language_ietf_stored[i]),
    codec: texts[tracks.codec[i]],
    name: textAt(tracks.name[i]),
    hearing_impaired: (tracks.flags[i] & trackBits.hearing_impaired) !== 0,
    hearing_impaired_stored: (tracks.flags[i] & trackBits.hearing_impaired_stored) !== 0,
    audio_description: (tracks.flags[i] & trackBits.audio_description) !== 0,
    audio_description_stored: (tracks.flags[i] & trackBits.audio_description_stored) !== 0,
    commentary: (tracks.flags[i] & trackBits.commentary) !== 0,
    commentary_stored: (tracks.flags[i] & trackBits.commentary_stored) !== 0,
    forced: (tracks.flags[i] & trackBits.forced) !== 0,
    forced_stored: (tracks.flags[i] & trackBits.forced_stored) !== 0,
    default_track: (tracks.flags[i] & trackBits.default_track) !== 0,
    original: (tracks.flags[i] & trackBits.original) !== 0,
    visual_impaired: (tracks.flags[i] & trackBits.visual_impaired) !== 0,
    bitrate_bps: tracks.bitrate_bps[i],
    sidecar: textAt(tracks.sidecar[i]),
  });
  let nextTrack = 0;
  const tracksOf = (count: number): PageTrack[] => {
    const list: PageTrack[] = [];
    for (const end = nextTrack + count; nextTrack < end; nextTrack++) list.push(trackAt(nextTrack));
    return list;
  };
  const made: PageFile[] = [];
  for (let i = 0; i < files.flags.length; i++)
    made.push({
      path: texts[files.path[i]],
      episode_name: texts[files.episode_name[i]],
      file_size_mb: files.file_size_mb[i],
      duration_ns: files.duration_ns[i],
      tracks: tracksOf(files.tracks[i]),
      title_tag: textAt(files.title_tag[i]),
      segment_title: textAt(files.segment_title[i]),
      date_released: textAt(files.date_released[i]),
      date_recorded: textAt(files.date_recorded[i]),
      metadata_editable: (files.flags[i] & fileBits.metadata_editable) !== 0,
      tags_fragmented: (files.flags[i] & fileBits.tags_fragmented) !== 0,
      warnings: files.warnings[i].map((place) => texts[place]),
      hard_links: files.hard_links[i],
    });
  return made;
}
