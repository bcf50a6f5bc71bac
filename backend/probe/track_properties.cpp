#include "probe/track_properties.hpp"

#include <algorithm>
#include <array>

namespace tarnwick {

namespace {

using Kind = TrackProperty::Kind;
using P = MkvTrackProps;
using T = ProbedTrack;
using E = TrackEdit;

// One row per property, in the order the tools are given them. A role is
// always written by an edit; the default and original flags only when set.
constexpr std::array kProperties{
    TrackProperty{.kind = Kind::language,
                  .name = "language",
                  .label = "language tag",
                  .identification_key = "language_ietf",
                  .mkvmerge_option = "--language",
                  .mkvpropedit_property = "language-ietf",
                  .identified_text = &P::language_ietf,
                  .edit_text = &E::language_ietf},
    TrackProperty{.kind = Kind::flag,
                  .name = "forced",
                  .label = "forced",
                  .identification_key = "forced_track",
                  .mkvmerge_option = "--forced-display-flag",
                  .mkvpropedit_property = "flag-forced",
                  .identified_flag = &P::forced_track,
                  .stored = &T::forced_stored,
                  .proposed = &T::forced,
                  .edit_flag = &E::forced},
    TrackProperty{.kind = Kind::flag,
                  .name = "hearing_impaired",
                  .label = "hearing impaired",
                  .identification_key = "flag_hearing_impaired",
                  .mkvmerge_option = "--hearing-impaired-flag",
                  .mkvpropedit_property = "flag-hearing-impaired",
                  .identified_flag = &P::flag_hearing_impaired,
                  .stored = &T::hearing_impaired_stored,
                  .proposed = &T::hearing_impaired,
                  .edit_flag = &E::hearing_impaired},
    TrackProperty{.kind = Kind::flag,
                  .name = "commentary",
                  .label = "commentary",
                  .identification_key = "flag_commentary",
                  .mkvmerge_option = "--commentary-flag",
                  .mkvpropedit_property = "flag-commentary",
                  .identified_flag = &P::flag_commentary,
                  .stored = &T::commentary_stored,
                  .proposed = &T::commentary,
                  .edit_flag = &E::commentary},
    // Spoken on an audio track (audio description), read on a subtitle track.
    TrackProperty{.kind = Kind::flag,
                  .name = "text_descriptions",
                  .label = "audio description",
                  .subtitle_label = "text descriptions",
                  .identification_key = "flag_text_descriptions",
                  .mkvmerge_option = "--text-descriptions-flag",
                  .mkvpropedit_property = "flag-text-descriptions",
                  .identified_flag = &P::flag_text_descriptions,
                  .stored = &T::text_descriptions_stored,
                  .proposed = &T::text_descriptions,
                  .edit_flag = &E::text_descriptions},
    TrackProperty{.kind = Kind::text,
                  .name = "name",
                  .label = "name",
                  .identification_key = "track_name",
                  .mkvmerge_option = "--track-name",
                  .mkvpropedit_property = "name",
                  .identified_text = &P::track_name,
                  .edit_text = &E::name},
    TrackProperty{.kind = Kind::flag,
                  .name = "default",
                  .label = "default",
                  .identification_key = "default_track",
                  .mkvmerge_option = "--default-track-flag",
                  .mkvpropedit_property = "flag-default",
                  .identified_flag = &P::default_track,
                  .stored = &T::default_track,
                  .proposed = &T::default_track,
                  .edit_flag_when_set = &E::default_track},
    TrackProperty{.kind = Kind::flag,
                  .name = "original",
                  .label = "original",
                  .identification_key = "flag_original",
                  .mkvmerge_option = "--original-flag",
                  .mkvpropedit_property = "flag-original",
                  .identified_flag = &P::flag_original,
                  .stored = &T::original,
                  .proposed = &T::original,
                  .edit_flag_when_set = &E::original},
};

constexpr size_t kFlagCount =
    std::count_if(kProperties.begin(), kProperties.end(), [](const TrackProperty& p) { return p.is_flag(); });

std::array<const TrackProperty*, kFlagCount> flag_rows() {
  std::array<const TrackProperty*, kFlagCount> flags{};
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
