#pragma once
// The flags of a track, one row each, stated once. The rows declare the
// members that hold a flag in MkvTrackProps, ProbedTrack and TrackEdit, and
// they are the flags' rows of the property table (track_properties.cpp),
// which the records' field tables, identification, the tools' arguments, the
// reports and the pages loop over. A new flag is a new row here.
//
// TARNWICK_TRACK_ROLE(identified, proposed, proposed_key, stored, stored_key, edit, row...)
//   A role: the probe proposes it from the file's flag and more (the
//   track's name), and an edit always writes it.
// TARNWICK_TRACK_FLAG(identified, member, key, edit, row...)
//   Any other flag: the probe record holds it as stored, and an edit writes
//   it only when set.
//
//   identified     the member of MkvTrackProps, named as mkvmerge's identification JSON names it
//   proposed, stored, member
//                  the members of ProbedTrack, with their keys in its JSON
//   edit           the member of TrackEdit, named as its key
//   row...         the rest of the property table's row (TrackProperty's
//                  members from `name` on), as designated initializers
//
// The roles are given to the tools before the track's name, the other flags
// after it; each list in the order the tools are given them.

// clang-format off
#define TARNWICK_TRACK_ROLES(TARNWICK_TRACK_ROLE)                                                          \
  TARNWICK_TRACK_ROLE(forced_track, forced, "forced", forced_stored, "forced_stored", forced,              \
      .name = "forced", .label = "forced",                                                                 \
      .mkvmerge_option = "--forced-display-flag", .mkvpropedit_property = "flag-forced",                   \
      .record_order = 4,                                                                                   \
      .tooltip = {.subtitles = "Forced subtitles"}, .picker_label = "Forced", .shown_order = 2)            \
  TARNWICK_TRACK_ROLE(flag_hearing_impaired, hearing_impaired, "hearing_impaired",                         \
      hearing_impaired_stored, "hearing_impaired_stored", hearing_impaired,                                \
      .name = "hearing_impaired", .label = "hearing impaired",                                             \
      .mkvmerge_option = "--hearing-impaired-flag", .mkvpropedit_property = "flag-hearing-impaired",       \
      .record_order = 1,                                                                                   \
      .tooltip = {.subtitles = "Hearing impaired"}, .picker_label = "Hearing impaired", .shown_order = 1)  \
  TARNWICK_TRACK_ROLE(flag_commentary, commentary, "commentary", commentary_stored, "commentary_stored",    \
      commentary,                                                                                          \
      .name = "commentary", .label = "commentary",                                                         \
      .mkvmerge_option = "--commentary-flag", .mkvpropedit_property = "flag-commentary",                   \
      .record_order = 3,                                                                                   \
      .tooltip = {.audio = "Commentary"}, .shown_order = 4)                                                \
  /* Spoken on an audio track (audio description), read on a subtitle track. */                          \
  TARNWICK_TRACK_ROLE(flag_text_descriptions, text_descriptions, "audio_description",                      \
      text_descriptions_stored, "audio_description_stored", text_descriptions,                             \
      .name = "text_descriptions", .label = "audio description", .subtitle_label = "text descriptions",    \
      .mkvmerge_option = "--text-descriptions-flag", .mkvpropedit_property = "flag-text-descriptions",     \
      .record_order = 2,                                                                                   \
      .tooltip = {.audio = "Audio description", .subtitles = "Text descriptions"},                         \
      .picker_label = "Text descriptions", .shown_order = 3)

#define TARNWICK_TRACK_OTHER_FLAGS(TARNWICK_TRACK_FLAG)                                                    \
  TARNWICK_TRACK_FLAG(default_track, default_track, "default_track", default_track,                        \
      .name = "default", .label = "default",                                                               \
      .mkvmerge_option = "--default-track-flag", .mkvpropedit_property = "flag-default",                   \
      .record_order = 5, .what_it_means = "The track a player starts with",                                \
      .tooltip = {.video = "Default track", .audio = "Default track", .subtitles = "Default track"},       \
      .shown_order = 5)                                                                                    \
  TARNWICK_TRACK_FLAG(flag_original, original, "original", original,                                       \
      .name = "original", .label = "original",                                                             \
      .mkvmerge_option = "--original-flag", .mkvpropedit_property = "flag-original",                       \
      .record_order = 6, .what_it_means = "In the language the work was made in",                          \
      .tooltip = {.video = "Original language", .audio = "Original language",                              \
                  .subtitles = "Original language"},                                                       \
      .shown_order = 6)                                                                                    \
  TARNWICK_TRACK_FLAG(flag_visual_impaired, visual_impaired, "visual_impaired", visual_impaired,           \
      .name = "visual_impaired", .label = "visually impaired",                                             \
      .mkvmerge_option = "--visual-impaired-flag", .mkvpropedit_property = "flag-visual-impaired",         \
      .record_order = 7, .what_it_means = "Suitable for users with visual impairments",                    \
      .tooltip = {.video = "Visually impaired", .audio = "Visually impaired",                              \
                  .subtitles = "Visually impaired"},                                                       \
      .shown_order = 7)
// clang-format on
