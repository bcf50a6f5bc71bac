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

/** The tracks' flags in the order of their bits in a `HeldTrack`. */
const HELD_TRACK_FLAGS = ["hearing_impaired", "hearing_impaired_stored", "audio_description", "audio_description_stored", "commentary", "commentary_stored", "forced", "forced_stored", "default_track", "original", "visual_impaired"];

/** ProbedTrack as the page holds it: its flags in one number, each read and set by its name. */
class HeldTrack implements PageTrack {
  constructor(
    public id: number,
    public uid: string,
    public track_type: string,
    public language: string,
    public language_ietf: string | null,
    public language_ietf_stored: string | null,
    public codec: string,
    public name: string | null,
    public bitrate_bps: number | null,
    public sidecar: string | null,
    private flags: number,
  ) {}
  get hearing_impaired(): boolean {
    return (this.flags & 1) !== 0;
  }
  set hearing_impaired(on: boolean) {
    this.flags = on ? this.flags | 1 : this.flags & ~1;
  }
  get hearing_impaired_stored(): boolean {
    return (this.flags & 2) !== 0;
  }
  set hearing_impaired_stored(on: boolean) {
    this.flags = on ? this.flags | 2 : this.flags & ~2;
  }
  get audio_description(): boolean {
    return (this.flags & 4) !== 0;
  }
  set audio_description(on: boolean) {
    this.flags = on ? this.flags | 4 : this.flags & ~4;
  }
  get audio_description_stored(): boolean {
    return (this.flags & 8) !== 0;
  }
  set audio_description_stored(on: boolean) {
    this.flags = on ? this.flags | 8 : this.flags & ~8;
  }
  get commentary(): boolean {
    return (this.flags & 16) !== 0;
  }
  set commentary(on: boolean) {
    this.flags = on ? this.flags | 16 : this.flags & ~16;
  }
  get commentary_stored(): boolean {
    return (this.flags & 32) !== 0;
  }
  set commentary_stored(on: boolean) {
    this.flags = on ? this.flags | 32 : this.flags & ~32;
  }
  get forced(): boolean {
    return (this.flags & 64) !== 0;
  }
  set forced(on: boolean) {
    this.flags = on ? this.flags | 64 : this.flags & ~64;
  }
  get forced_stored(): boolean {
    return (this.flags & 128) !== 0;
  }
  set forced_stored(on: boolean) {
    this.flags = on ? this.flags | 128 : this.flags & ~128;
  }
  get default_track(): boolean {
    return (this.flags & 256) !== 0;
  }
  set default_track(on: boolean) {
    this.flags = on ? this.flags | 256 : this.flags & ~256;
  }
  get original(): boolean {
    return (this.flags & 512) !== 0;
  }
  set original(on: boolean) {
    this.flags = on ? this.flags | 512 : this.flags & ~512;
  }
  get visual_impaired(): boolean {
    return (this.flags & 1024) !== 0;
  }
  set visual_impaired(on: boolean) {
    this.flags = on ? this.flags | 1024 : this.flags & ~1024;
  }
}

/** Each flag's bit in the numbers that came with it. */
const bitsOf = (keys: string[]): Record<string, number> => Object.fromEntries(keys.map((key, place) => [key, 1 << place]));

/**
 * The records of `get_probe_rows`, as the page holds them: made straight from the
 * columns, each text the one copy in `texts`. A file is made as an object literal of
 * one shape, which is several times faster, and smaller, than naming each value
 * by its key in turn; the compiler holds them to the types.
 */
export function filesFromRows({ texts, file_flags, track_flags, files, tracks }: ProbeRows): PageFile[] {
  const fileBits = bitsOf(file_flags);
  const trackBits = bitsOf(track_flags);
  // the sender's bits in the order a HeldTrack keeps them
  const sameOrder = track_flags.join() === HELD_TRACK_FLAGS.join();
  const heldBits = (sent: number): number =>
    sameOrder ? sent : HELD_TRACK_FLAGS.reduce((bits, key, n) => ((sent & (trackBits[key] ?? 0)) !== 0 ? bits | (1 << n) : bits), 0);
  const textAt = (place: number | null): string | null => (place === null ? null : texts[place]);
  const trackAt = (i: number): PageTrack =>
    new HeldTrack(
      tracks.id[i],
      texts[tracks.uid[i]],
      texts[tracks.track_type[i]],
      texts[tracks.language[i]],
      textAt(tracks.language_ietf[i]),
      textAt(tracks.language_ietf_stored[i]),
      texts[tracks.codec[i]],
      textAt(tracks.name[i]),
      tracks.bitrate_bps[i],
      textAt(tracks.sidecar[i]),
      heldBits(tracks.flags[i]),
    );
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
