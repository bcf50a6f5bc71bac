/*
 * Holds the user's selections against the identified files and answers the questions the
 * processing steps ask of them. JSON first passes read_selections, which judges only its form;
 * check_selections then compares the result with the probed files. The functions further down
 * derive the output path, the kept tracks and their order, and whether a file changes at all. They
 * report no faults and rely on the checks having passed. Nothing is stored between calls, and the
 * track pointers handed out point into the caller's ProbedFile, so they hold only while its track
 * list stays unchanged.
 */
#include "process/selection.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "core/file_names.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "probe/languages.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

FileSelection read_file_selection(const Json& value) { return read_record(value, file_selection_fields().reader); }

}  // namespace

// A ReadFault from any record ends the whole read, so the caller gets either every selection or
// one message, not a partial list.
std::variant<std::vector<FileSelection>, std::string> read_selections(const Json& value) {
  try {
    return read_sequence<FileSelection>(value, read_file_selection);
  } catch (const ReadFault& fault) {
    return fault.message;
  }
}

const ProbedTrack* track_with_id(const ProbedFile& file, uint64_t id) {
  auto found = std::find_if(file.tracks.begin(), file.tracks.end(), [&](const ProbedTrack& t) { return t.id == id; });
  return found == file.tracks.end() ? nullptr : &*found;
}

namespace {

// Written as a JSON string, the text gets quotes and its control characters are escaped, so a
// fault about such a character can still show it on one line.
std::string quote_short(std::string_view text) { return Json(short_prefix(text)).dump(); }

// A language the edit gives that is not a tag of a known language. The
// track's own tag, as stored or as proposed, is the file's and passes.
std::optional<std::string> new_language_fault(const TrackEdit& edit, const ProbedTrack& track) {
  // The comparison is exact: a tag stored as "EN" passes when the edit repeats "EN", while "en"
  // goes on to the language check unless it is the proposed tag.
  if (!edit.language_ietf || edit.language_ietf == track.language_ietf || edit.language_ietf == track.language_ietf_stored)
    return std::nullopt;
  return language_tag_fault(*edit.language_ietf);
}

}  // namespace

std::optional<std::string> selection_fault(const FileSelection& selection, const ProbedFile& file) {
  // Compared as text, not as resolved paths, so the selection must carry the path just as the
  // probe gave it.
  if (selection.input_path != file.path) return "input_path does not match the identified file";
  for (uint64_t id : selection.selected_track_ids)
    if (!track_with_id(file, id))
      return "selected_track_ids holds " + std::to_string(id) + ", which is not a track of the identified file";
  for (size_t i = 0; i < selection.track_edits.size(); ++i) {
    const TrackEdit& edit = selection.track_edits[i];
    std::string field = "track_edits[" + std::to_string(i) + "]";
    const ProbedTrack* track = track_with_id(file, edit.track_id);
    if (!track)
      return field + ".track_id " + std::to_string(edit.track_id) + " is not a track of the identified file";
    // An edit without a UID is applied by the track's number instead.
    bool has_uid = !edit.track_uid.empty() && edit.track_uid != "0";
    // The UID guards against an edit landing on another track that happens to have the same id.
    if (has_uid && edit.track_uid != track->uid)
      return field + ".track_uid " + quote_short(edit.track_uid) + " does not belong to track " +
             std::to_string(edit.track_id);
    if (auto fault = new_language_fault(edit, *track)) return field + ".language_ietf " + *fault;
    // A sidecar's edit goes with its file into a remux; left alone, it has no track to edit.
    if (track->sidecar && !keeps_track(selection, track->id))
      return field + ".track_id " + std::to_string(edit.track_id) + " is a sidecar that is not kept";
  }
  // Both lists are sorted copies, so only their content is compared here; the order itself is the
  // user's choice.
  if (selection.track_order) {
    std::vector<uint64_t> ordered = *selection.track_order, kept = selection.selected_track_ids;
    std::ranges::sort(ordered);
    std::ranges::sort(kept);
    // Repeats are removed from the kept ids but not from the order: kept 3, 1, 3 with order 1, 3
    // passes, while order 1, 1, 3 fails.
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (ordered != kept) return std::string("track_order does not hold each kept track once");
  }
  // Only an absent stem skips these two checks; one given as empty text goes through them.
  if (selection.episode_stem && has_control_character(*selection.episode_stem))
    return "episode_stem " + quote_short(*selection.episode_stem) + " holds a control character";
  if (selection.episode_stem && !is_plain_file_name(*selection.episode_stem))
    return "episode_stem " + quote_short(*selection.episode_stem) + " is not a plain file name";
  return std::nullopt;
}

std::optional<std::string> check_selections(const std::vector<FileSelection>& selections,
                                            const std::vector<ProbedFile>& files) {
  // One slot per identified file, holding the position of the selection that took it, so that the
  // message about a second one can name the first.
  std::vector<std::optional<size_t>> chosen_by(files.size());
  for (size_t i = 0; i < selections.size(); ++i) {
    const FileSelection& selection = selections[i];
    std::string prefix = "selection " + std::to_string(i) + ": ";
    // This has to come before probe_index is used below as an index into chosen_by and files.
    if (selection.probe_index >= files.size())
      return prefix + "probe_index " + std::to_string(selection.probe_index) + " is out of range (identified files: " +
             std::to_string(files.size()) + ")";
    // A second pass over one file would work with the ids of the first.
    auto& earlier = chosen_by[selection.probe_index];
    if (earlier)
      return prefix + "probe_index " + std::to_string(selection.probe_index) + " is already chosen by selection " +
             std::to_string(*earlier);
    earlier = i;
    if (auto fault = selection_fault(selection, files[selection.probe_index])) return prefix + *fault;
  }
  return std::nullopt;
}

std::string output_base_name(const FileSelection& selection) {
  // A given stem is returned unchecked; selection_fault is where it is held to being a plain file
  // name.
  if (selection.episode_stem) return *selection.episode_stem;
  auto stem = stem_of(selection.input_path);
  if (!stem || !is_valid_utf8(*stem)) return "output";
  return *stem;
}

fs::path output_path(const FileSelection& selection) {
  // Only the path is worked out here, without asking whether a file already has it.
  return fs::path(selection.input_path).parent_path() / (output_base_name(selection) + ".mkv");
}

bool needs_renaming(const FileSelection& selection) {
  // Without a given stem the answer is false even where the output path differs, as for
  // "film.mp4", whose output is "film.mkv".
  return selection.episode_stem && !same_path(output_path(selection), selection.input_path);
}

bool keeps_track(const FileSelection& selection, uint64_t track_id) {
  const auto& ids = selection.selected_track_ids;
  return std::find(ids.begin(), ids.end(), track_id) != ids.end();
}

const TrackEdit* edit_of(const FileSelection& selection, uint64_t track_id) {
  const TrackEdit* found = nullptr;
  // The loop runs on after a match so that a later edit replaces an earlier one. The pointer leads
  // into the selection's own edits.
  for (const auto& edit : selection.track_edits)
    if (edit.track_id == track_id) found = &edit;
  return found;
}

bool is_sidecar(const ProbedTrack& track) { return track.sidecar.has_value(); }

bool drops_tracks(const FileSelection& selection, const ProbedFile& file) {
  return std::any_of(file.tracks.begin(), file.tracks.end(), [&](const ProbedTrack& track) {
    return !is_sidecar(track) && !keeps_track(selection, track.id);
  });
}

bool adds_sidecars(const FileSelection& selection, const ProbedFile& file) {
  return !kept_sidecars(selection, file).empty();
}

std::vector<const ProbedTrack*> kept_sidecars(const FileSelection& selection, const ProbedFile& file) {
  std::vector<const ProbedTrack*> kept;
  for (const auto& track : file.tracks)
    if (is_sidecar(track) && keeps_track(selection, track.id)) kept.push_back(&track);
  return kept;
}

// A filled title does not count by itself, since build_selection sets one for every file;
// title_staged tells whether the user staged it.
bool writes_tags(const FileSelection& selection) { return selection.title_staged || selection.date.has_value(); }

std::vector<const ProbedTrack*> kept_tracks_in_order(const FileSelection& selection, const ProbedFile& file) {
  std::vector<const ProbedTrack*> kept;
  if (selection.track_order) {
    // The order is taken to hold just the kept tracks, which selection_fault ensures; keeps_track
    // is not asked again, and an id the file lacks is passed over.
    for (uint64_t id : *selection.track_order)
      if (const ProbedTrack* track = track_with_id(file, id)) kept.push_back(track);
    return kept;
  }
  for (const auto& track : file.tracks)
    if (keeps_track(selection, track.id)) kept.push_back(&track);
  return kept;
}

bool reorders_tracks(const FileSelection& selection, const ProbedFile& file) {
  if (!selection.track_order) return false;
  std::vector<uint64_t> in_file_order;
  for (const auto& track : file.tracks)
    if (keeps_track(selection, track.id)) in_file_order.push_back(track.id);
  // Dropping tracks is no reordering: with tracks 0, 1, 2 and 0 and 2 kept, the order 0, 2 gives
  // false and 2, 0 gives true.
  return in_file_order != *selection.track_order;
}

bool will_be_processed(const FileSelection& selection, const ProbedFile& file) {
  // This must come first: a selection that keeps nothing drops all the file's own tracks, so
  // drops_tracks would otherwise have it processed.
  if (selection.selected_track_ids.empty()) return false;
  // An edit counts by being there, even when it repeats the values the file already stores.
  return drops_tracks(selection, file) || adds_sidecars(selection, file) || reorders_tracks(selection, file) ||
         writes_tags(selection) || !selection.track_edits.empty() || needs_renaming(selection);
}

}  // namespace tarnwick
