#pragma once
// Reading the user's selections, and the values every processing step derives
// from one selection and its identified file.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "probe/probed_files.hpp"
#include "process/choices_and_results.hpp"

namespace tarnwick {

// Reads an array of FileSelection records. Every required field must be
// there, integers are whole and not negative, a field named twice is a
// fault, unknown fields are ignored. A fault gives the reader's message
// ("missing field `title`", "invalid type: integer `5`, expected a string").
std::variant<std::vector<FileSelection>, std::string> read_selections(const Json& value);

// Checks each selection against the identified files: `probe_index` names
// one, no other selection names it too, `input_path` is that file's path,
// every kept id and edited track is one of its tracks, a track UID belongs
// to its track id, and `episode_stem` is a plain file name. Gives the first
// fault, naming the selection by its position from 0 and the field:
// "selection 2: input_path does not match the identified file".
std::optional<std::string> check_selections(const std::vector<FileSelection>& selections,
                                            const std::vector<ProbedFile>& files);

// The same checks for one selection of `file`, `probe_index` aside; the fault
// without the "selection N: ".
std::optional<std::string> selection_fault(const FileSelection& selection, const ProbedFile& file);

// The new stem when given, else the input's stem; "output" when neither is
// usable.
std::string output_base_name(const FileSelection& selection);

// The input's folder joined with the output base name and ".mkv".
std::filesystem::path output_path(const FileSelection& selection);

// A new stem was given and it leads to another path.
bool needs_renaming(const FileSelection& selection);

// The file's track `id`; none when it has no such track.
const ProbedTrack* track_with_id(const ProbedFile& file, uint64_t id);

bool keeps_track(const FileSelection& selection, uint64_t track_id);

// The edit of track `track_id`; with several, the last, as they are applied
// in order. None when the track is not edited.
const TrackEdit* edit_of(const FileSelection& selection, uint64_t track_id);

// A track that a file beside the video holds, which a remux would add.
bool is_sidecar(const ProbedTrack& track);

// Some track of the file itself is not kept (a sidecar left out is no loss).
bool drops_tracks(const FileSelection& selection, const ProbedFile& file);

// Some sidecar's track is kept, to be added.
bool adds_sidecars(const FileSelection& selection, const ProbedFile& file);

// The kept sidecar tracks in the order of the file's tracks: the remux's
// inputs after the file itself.
std::vector<const ProbedTrack*> kept_sidecars(const FileSelection& selection, const ProbedFile& file);

// The title or the dates go into the file's global tag.
bool writes_tags(const FileSelection& selection);

// The kept tracks in the order the output holds them.
std::vector<const ProbedTrack*> kept_tracks_in_order(const FileSelection& selection, const ProbedFile& file);

// The kept tracks go in another order than the file's.
bool reorders_tracks(const FileSelection& selection, const ProbedFile& file);

// Something keeps at least one track and changes the file.
bool will_be_processed(const FileSelection& selection, const ProbedFile& file);

}  // namespace tarnwick
