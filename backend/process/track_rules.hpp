#pragma once
// Choosing tracks by rules instead of clicks: the same choices a person makes
// in the Stream Selector, made the same way for every file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/probed_files.hpp"
#include "process/choices_and_results.hpp"
#include "process/selector_rules.hpp"

namespace tarnwick {

struct TrackRules {
  // Languages to keep; none keeps every track of the type. "und" is the
  // undetermined language, "original" the language of the first audio track.
  std::optional<std::vector<std::string>> keep_audio;
  std::optional<std::vector<std::string>> keep_subs;
  bool drop_commentary = false;
  bool drop_audio_description = false;
  bool drop_hearing_impaired = false;
  bool keep_forced = false;  // forced subtitles stay whatever their language
  bool sync = false;         // confirm every kept track that needs sync
  bool rename = false;       // name episodes after their episode name
  bool adopt_title = false;  // stage the one title a file holds
  bool adopt_date = false;   // stage the one date a file holds
  bool allow_no_audio = false;
  bool allow_no_video = false;
  // The only default audio track: the first kept one in the first listed
  // language present ("original" as above; "none" clears every default).
  std::optional<std::vector<std::string>> default_audio;
  // The same for subtitles; "forced" is the kept forced track in the default
  // audio track's language, and without one no subtitle is the default.
  std::optional<std::vector<std::string>> default_subs;
  // Kept tracks of these languages first, in this order; the others keep
  // theirs, and each type keeps its places among the other types.
  std::optional<std::vector<std::string>> order_audio;
  std::optional<std::vector<std::string>> order_subs;
  bool mark_original = false;  // the original flag on kept tracks in the original language
  bool keep_show_name = false;  // a rename keeps the show's name before the episode's
  // The sidecars to merge: none merges none, an empty list those of every
  // language, else those of these languages; never one the file already
  // holds, and each under the rules above.
  std::optional<std::vector<std::string>> add_sidecars;
};

// Why `track` goes, or none when the rules keep it.
std::optional<std::string> drop_reason(const ProbedTrack& track, const TrackRules& rules, std::string_view original);

// The clicks the rules stand for: tracks deselected, titles and dates
// adopted, tracks needing sync confirmed.
FileChoices choices_from_rules(const ProbedFile& file, const TrackRules& rules);

// Why these choices may not go ahead: every audio (or video) track of the
// file would go and no flag allows it.
std::optional<std::string> refusal(const ProbedFile& file, const FileChoices& choices, const TrackRules& rules);

// The selection of file `index` under `rules`: the Stream Selector's
// selection for the same clicks, less what the rules leave alone (track
// properties without `sync`, the episode name without `rename`), with the
// default, original and order rules applied.
FileSelection selection_from_rules(const ProbedFile& file, uint64_t index, const FileChoices& choices,
                                   const TrackRules& rules);

// What the rules ask for that `selection` of `file` cannot give: a default
// language no kept track of the type is in. The default flags of that type
// then stay as they were. "default-audio: no kept audio track is in fr; the
// default flags stay as they were".
std::vector<std::string> rule_warnings(const ProbedFile& file, const FileSelection& selection, const TrackRules& rules);

}  // namespace tarnwick
