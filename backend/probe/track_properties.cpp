/*
 * Keeps the table that ties a track property to its identification key, its tool options and the
 * record members that hold it, with the helpers that read and write flags through it. Two macros
 * expand the flag rows of track_flags.hpp into the table, between and after the language and name
 * rows. The table is constexpr, so pointers and spans into it stay valid for the whole run. Which
 * edit pointer a row fills decides how later code treats it: edit_text for texts, edit_flag for
 * roles, edit_flag_when_set for the other flags.
 */
#include "probe/track_properties.hpp"

#include <algorithm>
#include <array>

#include "probe/track_flags.hpp"

namespace tarnwick {

namespace {

using Kind = TrackProperty::Kind;
using P = MkvTrackProps;
using T = ProbedTrack;
using E = TrackEdit;

// A flag's row from its line in track_flags.hpp.
#define TARNWICK_ROLE_ROW(identified, proposed_member, proposed_key_text, stored_member, stored_key_text, edit, ...) \
  TrackProperty{.kind = Kind::flag,                                                                             \
                .identification_key = #identified,                                                              \
                .identified_flag = &P::identified,                                                              \
                .stored = &T::stored_member,                                                                    \
                .proposed = &T::proposed_member,                                                                \
                .edit_flag = &E::edit,                                                                          \
                .proposed_key = proposed_key_text,                                                              \
                .stored_key = stored_key_text,                                                                  \
                .edit_key = #edit,                                                                              \
                __VA_ARGS__},
// Stored and proposed name the same member, which is what makes is_role() false for these rows.
// edit_flag stays null, so code must test it before it follows edit_flag_when_set.
#define TARNWICK_FLAG_ROW(identified, record_member, key, edit, ...) \
  TrackProperty{.kind = Kind::flag,                                  \
                .identification_key = #identified,                   \
                .identified_flag = &P::identified,                   \
                .stored = &T::record_member,                         \
                .proposed = &T::record_member,                       \
                .edit_flag_when_set = &E::edit,                      \
                .proposed_key = key,                                 \
                .stored_key = key,                                   \
                .edit_key = #edit,                                   \
                __VA_ARGS__},

// One row per property, in the order the tools are given them: the
// language, the roles, the name, the other flags.
constexpr std::array kProperties{
    TrackProperty{.kind = Kind::language,
                  .identification_key = "language_ietf",
                  .identified_text = &P::language_ietf,
                  .edit_text = &E::language_ietf,
                  .edit_key = "language_ietf",
                  .name = "language",
                  .label = "language tag",
                  .mkvmerge_option = "--language",
                  .mkvpropedit_property = "language-ietf"},
    TARNWICK_TRACK_ROLES(TARNWICK_ROLE_ROW)
    TrackProperty{.kind = Kind::text,
                  .identification_key = "track_name",
                  .identified_text = &P::track_name,
                  .edit_text = &E::name,
                  .edit_key = "name",
                  .name = "name",
                  .label = "name",
                  .mkvmerge_option = "--track-name",
                  .mkvpropedit_property = "name"},
    TARNWICK_TRACK_OTHER_FLAGS(TARNWICK_FLAG_ROW)
};

#undef TARNWICK_ROLE_ROW
#undef TARNWICK_FLAG_ROW

// Counted at compile time so the flag arrays fit exactly: four roles and three other flags give 7,
// and a new row adjusts it.
constexpr size_t kFlagCount =
    std::count_if(kProperties.begin(), kProperties.end(), [](const TrackProperty& p) { return p.is_flag(); });

// Points into kProperties itself rather than at copies, so the result may outlive the call.
std::array<const TrackProperty*, kFlagCount> flag_rows() {
  std::array<const TrackProperty*, kFlagCount> flags{};
  size_t next = 0;
  for (const auto& property : kProperties)
    if (property.is_flag()) flags.at(next++) = &property;
  return flags;
}

}  // namespace

std::span<const TrackProperty> track_properties() { return kProperties; }

// With text_descriptions, a subtitle track gets "text descriptions" and an audio track "audio
// description"; a row without a subtitle label falls back to the general one.
std::string_view label_for(const TrackProperty& property, std::string_view track_type) {
  return track_type == "subtitles" && !property.subtitle_label.empty() ? property.subtitle_label : property.label;
}

std::span<const TrackProperty* const> track_flags() {
  // Static because the returned span only refers to the array.
  static const auto flags = flag_rows();
  return flags;
}

std::span<const TrackProperty* const> track_flags_in_record_order() {
  static const auto flags = [] {
    auto sorted = flag_rows();
    // Turns the table's forced, hearing_impaired, commentary, text_descriptions into
    // hearing_impaired, text_descriptions, commentary, forced; equal record_order values would
    // keep table order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TrackProperty* a, const TrackProperty* b) { return a->record_order < b->record_order; });
    return sorted;
  }();
  return flags;
}

// A role that is off gives "0", not none, so it is written every time. An unset other flag gives
// none, and an empty text comes back as an empty string, which the in-place edit turns into a
// delete.
std::optional<std::string> edit_value(const TrackProperty& property, const TrackEdit& edit) {
  if (!property.is_flag()) return edit.*property.edit_text;
  auto text = [](bool on) { return std::string(on ? "1" : "0"); };
  if (property.edit_flag) return text(edit.*property.edit_flag);
  const std::optional<bool>& set = edit.*property.edit_flag_when_set;
  return set ? std::optional(text(*set)) : std::nullopt;
}

// Takes flag rows only: the language and name rows have null flag pointers.
bool flag_after(const TrackProperty& flag, const ProbedTrack& track, const TrackEdit* edit) {
  // A role's value in the edit wins even when false; only an unset other flag, or no edit at all,
  // falls through to the stored value.
  if (edit && flag.edit_flag) return edit->*flag.edit_flag;
  if (edit && (edit->*flag.edit_flag_when_set)) return *(edit->*flag.edit_flag_when_set);
  return track.*flag.stored;
}

TrackEdit edit_with_roles(const ProbedTrack& track, bool proposed) {
  TrackEdit edit;
  edit.track_id = track.id;
  edit.track_uid = track.uid;
  // Rows without edit_flag are skipped, so the other flags stay unset and edit_value gives none
  // for them.
  for (const TrackProperty* flag : track_flags())
    if (flag->edit_flag) edit.*flag->edit_flag = track.*(proposed ? flag->proposed : flag->stored);
  return edit;
}

}  // namespace tarnwick
