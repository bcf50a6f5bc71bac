// Written by tarnwick-contract from the backend's page contract; do not edit.
// Change backend/probe/track_flags.hpp, then run scripts/contract.
//
// The flags of a track, one row each, as the pages know and show them.
import type { ProbedTrack, TrackEdit } from "./types";

/** A key of `R` that holds a flag (in a track edit, one that may be left out). */
type FlagKey<R> = { [K in keyof R]-?: NonNullable<R[K]> extends boolean ? K : never }[keyof R];

export interface TrackFlag {
  /** As Matroska names it: "hearing_impaired". */
  readonly name: string;
  /** A role: the probe also reads it from the track's name, and every edit writes it; an edit
   * writes another flag only when it changes. */
  readonly role: boolean;
  /** The probe record's keys: the value proposed, and the value as the file stores it. */
  readonly proposed: FlagKey<ProbedTrack>;
  readonly stored: FlagKey<ProbedTrack>;
  /** The track edit's key. */
  readonly edit: FlagKey<TrackEdit>;
  /** In what Remux writes: "hearing impaired"; on a subtitle track, `subtitleLabel`. */
  readonly label: string;
  readonly subtitleLabel: string;
  /** In a chip's tooltip, by the track's type; a type left out does not show it. */
  readonly tooltip: { readonly video?: string; readonly audio?: string; readonly subtitles?: string };
  /** Its button among a subtitle track's roles in the picker; "" when it has none. */
  readonly picker: string;
  /** Where it goes in `SHOWN_FLAGS`. */
  readonly shownOrder: number;
}

/** Every flag, in the order the tools write them. */
export const TRACK_FLAGS: readonly TrackFlag[] = [
  {
    name: "forced",
    role: true,
    proposed: "forced",
    stored: "forced_stored",
    edit: "forced",
    label: "forced",
    subtitleLabel: "forced",
    tooltip: { subtitles: "Forced subtitles" },
    picker: "Forced",
    shownOrder: 2,
  },
  {
    name: "hearing_impaired",
    role: true,
    proposed: "hearing_impaired",
    stored: "hearing_impaired_stored",
    edit: "hearing_impaired",
    label: "hearing impaired",
    subtitleLabel: "hearing impaired",
    tooltip: { subtitles: "Hearing impaired" },
    picker: "Hearing impaired",
    shownOrder: 1,
  },
  {
    name: "commentary",
    role: true,
    proposed: "commentary",
    stored: "commentary_stored",
    edit: "commentary",
    label: "commentary",
    subtitleLabel: "commentary",
    tooltip: { audio: "Commentary" },
    picker: "",
    shownOrder: 4,
  },
  {
    name: "text_descriptions",
    role: true,
    proposed: "audio_description",
    stored: "audio_description_stored",
    edit: "text_descriptions",
    label: "audio description",
    subtitleLabel: "text descriptions",
    tooltip: { audio: "Audio description", subtitles: "Text descriptions" },
    picker: "Text descriptions",
    shownOrder: 3,
  },
  {
    name: "default",
    role: false,
    proposed: "default_track",
    stored: "default_track",
    edit: "default_track",
    label: "default",
    subtitleLabel: "default",
    tooltip: { video: "Default track", audio: "Default track", subtitles: "Default track" },
    picker: "",
    shownOrder: 5,
  },
  {
    name: "original",
    role: false,
    proposed: "original",
    stored: "original",
    edit: "original",
    label: "original",
    subtitleLabel: "original",
    tooltip: { video: "Original language", audio: "Original language", subtitles: "Original language" },
    picker: "",
    shownOrder: 6,
  },
  {
    name: "visual_impaired",
    role: false,
    proposed: "visual_impaired",
    stored: "visual_impaired",
    edit: "visual_impaired",
    label: "visually impaired",
    subtitleLabel: "visually impaired",
    tooltip: { video: "Visually impaired", audio: "Visually impaired", subtitles: "Visually impaired" },
    picker: "",
    shownOrder: 7,
  },
];

/**
 * The flags in the order a chip's tooltip lists them. Where a track holds
 * several roles, the first of them gives its chip its mark and is its role in the picker.
 */
export const SHOWN_FLAGS: readonly TrackFlag[] = [...TRACK_FLAGS].sort(
  (a, b) => a.shownOrder - b.shownOrder,
);

/** The roles the picker offers a subtitle track, besides none. */
export type PickerRole =
  | "forced"
  | "hearing_impaired"
  | "text_descriptions";
