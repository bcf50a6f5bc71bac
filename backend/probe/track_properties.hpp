#pragma once
// Every property of a track that Tarnwick reads or writes, one row each:
// where mkvmerge's identification reports it, the options that write it, the
// members that hold it and the words reports use for it. Identification,
// the remux and in-place arguments, the checks of an output, the reports
// and the rules loop over the rows; a new property is a new row.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "probe/identification.hpp"
#include "probe/probed_files.hpp"

namespace tarnwick {

struct TrackProperty {
  enum class Kind {
    language,  // a language tag; mkvpropedit also takes the legacy code
    text,      // a text; an empty one is removed
    flag,      // on or off
  };
  Kind kind;
  std::string_view identification_key;  // in mkvmerge's identification JSON: "flag_hearing_impaired"

  // A text: as identified (none when absent), and what an edit writes (none
  // leaves it alone).
  std::optional<std::string> MkvTrackProps::*identified_text = nullptr;
  std::optional<std::string> TrackEdit::*edit_text = nullptr;

  // A flag: as identified; as the file stores it; as the probe proposes it
  // (the stored member where the probe proposes nothing of its own). An edit
  // writes a role every time (`edit_flag`) and any other flag only when set
  // (`edit_flag_when_set`).
  bool MkvTrackProps::*identified_flag = nullptr;
  bool ProbedTrack::*stored = nullptr;
  bool ProbedTrack::*proposed = nullptr;
  bool TrackEdit::*edit_flag = nullptr;
  std::optional<bool> TrackEdit::*edit_flag_when_set = nullptr;

  // A flag as the probe record knows it: the keys for the value proposed and
  // as stored (the same key where the probe proposes nothing of its own).
  std::string_view proposed_key = {};
  std::string_view stored_key = {};
  // The key of the track edit's member.
  std::string_view edit_key = {};

  // The columns a flag's row in track_flags.hpp names.
  std::string_view name;                  // as Matroska names it: "hearing_impaired"
  std::string_view label;                 // in reports: "hearing impaired"
  std::string_view subtitle_label = {};   // in reports of a subtitle track, where it differs
  std::string_view mkvmerge_option;       // "--hearing-impaired-flag"
  std::string_view mkvpropedit_property;  // "flag-hearing-impaired"

  // A flag in the probe record's JSON: where its keys go among the flags,
  // lowest first; and for a flag that is not a role, what it means, the
  // start of its description in the page types ("The track a player starts
  // with").
  int record_order = 0;
  std::string_view what_it_means = {};

  // A flag as the pages show it: its words in a chip's tooltip, by the
  // track's type (none: not shown on that type); its button among the
  // subtitle roles of the picker (none: not offered); and where it goes in
  // the tooltip, lowest first, where also the first role that is on gives
  // the chip its mark and the picker its current role.
  struct ShownOn {
    std::string_view video = {}, audio = {}, subtitles = {};
  };
  ShownOn tooltip = {};
  std::string_view picker_label = {};
  int shown_order = 0;

  constexpr bool is_flag() const { return kind == Kind::flag; }
  // A flag the probe proposes from more than the file (the track's name).
  constexpr bool is_role() const { return is_flag() && proposed != stored; }
};

// The property's label on a track of `track_type`.
std::string_view label_for(const TrackProperty& property, std::string_view track_type);

// The rows, in the order the tools are given them.
std::span<const TrackProperty> track_properties();

// The flags among them, in the same order.
std::span<const TrackProperty* const> track_flags();

// The flags in the order their keys go in the probe record's JSON.
std::span<const TrackProperty* const> track_flags_in_record_order();

// What `edit` writes for `property` as the tools take it ("1", "0", the text,
// the tag); none when it leaves the property as stored.
std::optional<std::string> edit_value(const TrackProperty& property, const TrackEdit& edit);

// The flag's value once `edit` (none: no edit) is applied to `track`.
bool flag_after(const TrackProperty& flag, const ProbedTrack& track, const TrackEdit* edit);

// An edit that sets the roles as the probe proposes them (`proposed`) or as
// the file stores them, and leaves every other property alone.
TrackEdit edit_with_roles(const ProbedTrack& track, bool proposed);

}  // namespace tarnwick
