#include "probe/track_properties.hpp"

#include <array>

namespace tarnwick {

namespace {

using Kind = TrackProperty::Kind;
using P = MkvTrackProps;
using T = ProbedTrack;
using E = TrackEdit;

constexpr TrackProperty role(std::string_view name, std::string_view label, std::string_view key, std::string_view option,
                   std::string_view property, bool P::*identified, bool T::*stored, bool T::*proposed,
                   bool E::*edit) {
  return {.kind = Kind::flag, .name = name, .label = label, .identification_key = key, .mkvmerge_option = option,
          .mkvpropedit_property = property, .identified_flag = identified, .stored = stored, .proposed = proposed,
          .edit_flag = edit};
}

constexpr TrackProperty stored_flag(std::string_view name, std::string_view key, std::string_view option,
                          std::string_view property, bool P::*identified, bool T::*stored,
                          std::optional<bool> E::*edit) {
  return {.kind = Kind::flag, .name = name, .label = name, .identification_key = key, .mkvmerge_option = option,
          .mkvpropedit_property = property, .identified_flag = identified, .stored = stored, .proposed = stored,
          .edit_flag_when_set = edit};
}

constexpr TrackProperty with_subtitle_label(TrackProperty property, std::string_view label) {
  property.subtitle_label = label;
  return property;
}

constexpr std::array<TrackProperty, 8> kProperties{{
    {.kind = Kind::language, .name = "language", .label = "language tag", .identification_key = "language_ietf",
     .mkvmerge_option = "--language", .mkvpropedit_property = "language-ietf",
     .identified_text = &P::language_ietf, .edit_text = &E::language_ietf},
    role("forced", "forced", "forced_track", "--forced-display-flag", "flag-forced", &P::forced_track,
         &T::forced_stored, &T::forced, &E::forced),
    role("hearing_impaired", "hearing impaired", "flag_hearing_impaired", "--hearing-impaired-flag",
         "flag-hearing-impaired", &P::flag_hearing_impaired, &T::hearing_impaired_stored, &T::hearing_impaired,
         &E::hearing_impaired),
    role("commentary", "commentary", "flag_commentary", "--commentary-flag", "flag-commentary", &P::flag_commentary,
         &T::commentary_stored, &T::commentary, &E::commentary),
    // On an audio track the description is spoken: the audio description role.
    with_subtitle_label(role("text_descriptions", "audio description", "flag_text_descriptions",
                             "--text-descriptions-flag", "flag-text-descriptions", &P::flag_text_descriptions,
                             &T::text_descriptions_stored, &T::text_descriptions, &E::text_descriptions),
                        "text descriptions"),
    {.kind = Kind::text, .name = "name", .label = "name", .identification_key = "track_name",
     .mkvmerge_option = "--track-name", .mkvpropedit_property = "name", .identified_text = &P::track_name,
     .edit_text = &E::name},
    stored_flag("default", "default_track", "--default-track-flag", "flag-default", &P::default_track,
                &T::default_track, &E::default_track),
    stored_flag("original", "flag_original", "--original-flag", "flag-original", &P::flag_original, &T::original,
                &E::original),
}};

std::array<const TrackProperty*, 6> flag_rows() {
  std::array<const TrackProperty*, 6> flags{};
  size_t next = 0;
  for (const auto& property : kProperties)
    if (property.is_flag()) flags.at(next++) = &property;
  return flags;
}

}  // namespace

std::span<const TrackProperty> track_properties() { return kProperties; }

std::string_view label_for(const TrackProperty& property, std::string_view track_type) {
  return track_type == "subtitles" && !property.subtitle_label.empty() ? property.subtitle_label : property.label;
}

std::span<const TrackProperty* const> track_flags() {
  static const auto flags = flag_rows();
  return flags;
}

std::optional<std::string> edit_value(const TrackProperty& property, const TrackEdit& edit) {
  if (!property.is_flag()) return edit.*property.edit_text;
  auto text = [](bool on) { return std::string(on ? "1" : "0"); };
  if (property.edit_flag) return text(edit.*property.edit_flag);
  const std::optional<bool>& set = edit.*property.edit_flag_when_set;
  return set ? std::optional(text(*set)) : std::nullopt;
}

bool flag_after(const TrackProperty& flag, const ProbedTrack& track, const TrackEdit* edit) {
  if (edit && flag.edit_flag) return edit->*flag.edit_flag;
  if (edit && (edit->*flag.edit_flag_when_set)) return *(edit->*flag.edit_flag_when_set);
  return track.*flag.stored;
}

TrackEdit edit_with_roles(const ProbedTrack& track, bool proposed) {
  TrackEdit edit;
  edit.track_id = track.id;
  edit.track_uid = track.uid;
  for (const TrackProperty* flag : track_flags())
    if (flag->edit_flag) edit.*flag->edit_flag = track.*(proposed ? flag->proposed : flag->stored);
  return edit;
}

}  // namespace tarnwick
