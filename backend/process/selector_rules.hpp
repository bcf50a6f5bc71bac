#pragma once
// The rules the Stream Selector applies to an identified file: which tracks
// break the naming rules, what a file's title, output name and size will be,
// and the selection its choices make. The pages apply the same rules; the
// tables in tests/cases/ hold both sides to the same answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_names.hpp"
#include "probe/probed_files.hpp"
#include "process/choices_and_results.hpp"

namespace tarnwick {

// "S01E02", "s1e10", "S01E04E05", "S01E04-E05": the whole text, any case.
bool is_episode_stem(std::string_view text);

// The English name of a language by its tag code ("fr" → "French", "fil" →
// "Filipino"; the catalogue's label where it has one), or the code in upper
// case ("fre" → "FRE", "en-US" → "EN-US").
std::string language_label(std::string_view code);

// "French [Forced]", "English [Hearing Impaired]"; none for a track without a
// language tag.
std::optional<std::string> expected_subtitle_name(const ProbedTrack& track);

// A role was found that the file does not store, or the language tag changed.
bool differs_from_stored(const ProbedTrack& track);

// The staged title, else the first of segment title, title tag and episode
// name that is there (an empty text counts as there).
std::string effective_title(const ProbedFile& file, const std::optional<std::string>& staged_title);

// How an episode is renamed.
struct NameRules {
  bool rename = true;           // after its episode name ("S01E02"); false keeps every name
  bool keep_show_name = false;  // the show's name before it: "Bright Harbor S01E02"
};

// What a sync does beyond the naming rules and a second default.
struct SyncRules {
  // Marks the tracks in the file's original language as original. Few files
  // carry the flag, so only a user who asks for it has every file need sync.
  bool mark_original = false;
  NameRules names;
};

// The part of a stem before its episode mark, its dots and underscores as
// spaces, without spaces and dashes at its ends: "Bright.Harbor.S01E02.1080p"
// gives "Bright Harbor"; empty without a mark or before it.
std::string show_name(std::string_view stem);

// The stem a rename gives the file: its episode name, after the show's name
// when the rules keep it; none for a file that is not an episode or keeps its name.
std::optional<std::string> proposed_stem(const ProbedFile& file, NameRules names,
                                         std::string_view separators = platform::path_separators());

// The track's stored properties break the naming rules (`title` is the
// file's effective title, which a video track is named after), it is a
// second default of its type, or, with `rules.mark_original`, it is in the
// file's original language without the original flag.
bool needs_sync(const ProbedFile& file, const ProbedTrack& track, const std::string& title, SyncRules rules);

// A stored default after the file's first stored default of the same type.
bool extra_default(const ProbedFile& file, const ProbedTrack& track);

// Whether `track` is in `wanted`, as language ranges take tags: "en" takes
// "en-US" too, "zh-Hant" takes "zh-Hant-TW" but not "zh-Hans"; "eng" and
// "hrv" are "en" and "hr"; "original" is `original`, in any region or script.
bool language_wanted(const ProbedTrack& track, std::string_view wanted, std::string_view original);

// The filter key of the file's first audio track: the file's original
// language; empty when it has no audio.
std::string original_language(const ProbedFile& file);

// An audio or subtitle track in the file's original language, when that is
// known (not "und").
bool in_original_language(const ProbedFile& file, const ProbedTrack& track);

// In the file's original language, without the original flag.
bool lacks_original_flag(const ProbedFile& file, const ProbedTrack& track);

// The file has a proposed stem it is not yet named after.
bool file_needs_renaming(const ProbedFile& file, std::string_view separators = platform::path_separators(),
                         NameRules names = {});

// The name the window shows as the file's output name.
std::string output_name(const ProbedFile& file, std::string_view separators = platform::path_separators(),
                        NameRules names = {});

// Size in MB after processing when `selected` are kept, from the bitrates;
// none when it cannot be told.
std::optional<double> output_size_mb(const ProbedFile& file, const std::vector<uint64_t>& selected);

// How the title or the date of a file stands in its two places.
enum class MetaState { none, ok, fragmented, mismatch, conflict };
struct MetaValue {
  MetaState state = MetaState::none;
  std::string value;  // empty for none and conflict
};
MetaValue title_state(const ProbedFile& file);
MetaValue date_state(const ProbedFile& file);
std::string_view meta_state_name(MetaState state);

// The single value a file holds for its title (mismatch or fragmented) or
// date (mismatch), which adopting stages; none otherwise or when the file's
// metadata cannot be edited.
std::optional<std::string> adoptable_title(const ProbedFile& file);
std::optional<std::string> adoptable_date(const ProbedFile& file);

// What the user chose for one file: the kept track ids in the order they
// were (re)selected, the tracks edited or confirmed, a staged title and date.
struct FileChoices {
  std::vector<uint64_t> selected;
  std::vector<uint64_t> staged;
  std::optional<std::string> staged_title;
  std::optional<std::string> staged_date;
};

// A sidecar's track the file already holds: one of the file's own tracks has
// its type, its language (as the filter chips key it) and its four roles.
bool sidecar_duplicate(const ProbedFile& file, const ProbedTrack& sidecar);

// The tracks the Stream Selector proposes to keep: every track of the file
// itself, and each sidecar's track that is no duplicate.
std::vector<uint64_t> proposed_tracks(const ProbedFile& file);

// Every track of the file itself kept, no sidecar added, nothing staged.
FileChoices untouched_choices(const ProbedFile& file);

// The properties a kept track gets: its language and roles as proposed, the
// name the rules give it, a second default cleared, and with
// `rules.mark_original` the original flag set in the original language (else
// the flag stays as stored).
TrackEdit track_edit(const ProbedFile& file, const ProbedTrack& track, const std::string& title, SyncRules rules);

// The selection of file `index`: an edit for each kept track that is staged
// or needs sync, the proposed stem as the new stem.
FileSelection build_selection(const ProbedFile& file, uint64_t index, const FileChoices& choices, SyncRules rules);

}  // namespace tarnwick
