/*
 * Carries out a run over a list of files, one after another, and reports on each. Files with
 * nothing to do are filtered out first; for each other file the least costly action that achieves
 * its selection is picked, checked against the file's hard links and its identity since the probe,
 * and carried out. The outcome of that step is then refined in a fixed order: modification time,
 * undo record, result row, message lists, progress. The cancel flag is looked at before and after
 * each file, and an exception replaces the whole product with one error. Probe results for the
 * touched paths are forgotten before the product is returned.
 */
#include "process/process_run.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "core/file_names.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "core/tools.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/trash.hpp"
#include "probe/probe_cache.hpp"
#include "process/edit_in_place.hpp"
#include "process/leftovers.hpp"
#include "process/remux.hpp"
#include "process/run_record.hpp"
#include "process/selection.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInternalError = "Internal error: the processing thread panicked unexpectedly.";

std::string skipped_message(const fs::path& output) {
  std::string name = output.filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "the output file";
  return "skipped: \"" + name + "\" already exists in this folder";
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  // Does not follow links, so a dangling symbolic link still counts as something in the way. A
  // path that cannot be looked at counts as empty.
  return fs::exists(fs::symlink_status(path, ec));
}

bool has_matroska_extension(const fs::path& path) {
  auto extension = extension_of(path);
  return extension && to_lower_ascii(*extension) == "mkv";
}

Outcome rename_only(const ProcessJob& job, const fs::path& output) {
  const fs::path input = job.selection.input_path;
  // Checked right before the rename, so that a file swapped in since the probe is not renamed in
  // its place. The rename itself refuses to replace a file that has appeared at the output.
  if (!still_as_identified(job)) return Outcome::error(kChangedDuringProcessing);
  if (auto error = platform::rename_no_replace(input, output)) return Outcome::error("rename failed: " + *error);
  return Outcome::ok();
}

std::string links_text(uint64_t links) { return "has " + std::to_string(links) + " hard links"; }

// How many names the file whose bytes the job changes has; 1 when unknown
// (a file that cannot be looked at is refused further on).
uint64_t link_count(const ProcessJob& job) { return platform::hard_link_count(work_file(job.selection)).value_or(1); }

// What a file of several names comes to under the run's choice: the action
// it is given, or why it is left alone.
std::variant<FileAction, Outcome> action_for_links(FileAction action, uint64_t links, HardLinks choice) {
  // A rename changes no bytes, and the other names keep theirs.
  if (links < 2 || action == FileAction::rename || action == FileAction::nothing) return action;
  // Only remuxes and in-place edits of a file with two or more names get here. Under "separate"
  // even a small edit becomes a remux, because writing into the shared bytes would change the
  // other names too.
  switch (choice) {
    case HardLinks::skip: return Outcome::error(hard_links_skipped(links, action));
    case HardLinks::separate: return FileAction::remux;  // a new file under this name alone
    case HardLinks::edit:
      if (action == FileAction::remux)
        return Outcome::error("not remuxed: " + links_text(links) +
                              ", and a remux writes a new file that the other names would not share");
      return action;
  }
  return action;
}

// The note of a file written anew under one of its names.
std::string separated_note(uint64_t links, const fs::path& output) {
  std::error_code ec;
  uint64_t bytes = fs::file_size(output, ec);
  // Three links read "the other 2 names keep", two read "the other name keeps".
  std::string others = links == 2 ? "the other name keeps" : "the other " + std::to_string(links - 1) + " names keep";
  return "written as a new file: " + others + " the original data, " + size_text(ec ? 0 : bytes) + " more in use";
}

// Remux, in-place edit or plain rename, whichever the file needs.
// Only after the output that holds them is in place: a sidecar never goes
// before its tracks are safe in the file.
void trash_merged_sidecars(const ProcessJob& job, Outcome& outcome) {
  if (outcome.kind == Outcome::Kind::error) return;
  for (const ProbedTrack* sidecar : kept_sidecars(job.selection, job.file)) {
    auto error = platform::move_to_trash(*sidecar->sidecar);
    if (!error) continue;
    std::string left = "a merged sidecar stays where it is: " + path_text(*sidecar->sidecar) + ": " + *error;
    // The kind is still the old one here and tells whether the message already holds a warning to
    // append to; it must be set after this line, not before. Several sidecars that stay behind are
    // thus all listed, joined by "; ".
    outcome.message = outcome.kind == Outcome::Kind::warning ? outcome.message + "; " + left : left;
    outcome.kind = Outcome::Kind::warning;
  }
}

// The checks run from cheap refusal to commitment: a taken output name, then the file's identity,
// then its link count. Nothing is written until all three have passed.
Outcome run_file(const ProcessJob& job, const fs::path& output, const fs::path& temporary_output,
                 const ProcessRunInputs& in, const ProgressTarget& progress) {
  const FileSelection& selection = job.selection;
  // An output at the input's own path is the file itself and not a collision.
  if (!same_path(output, selection.input_path) && something_at(output))
    return Outcome::error(skipped_message(output));
  if (!still_as_identified(job)) return Outcome::error(kChangedDuringProcessing);
  const uint64_t links = link_count(job);
  auto chosen = action_for_links(file_action(selection, job.file), links, in.edit_options.hard_links);
  if (auto* refused = std::get_if<Outcome>(&chosen)) return *refused;
  switch (std::get<FileAction>(chosen)) {
    case FileAction::remux: {
      Outcome remuxed =
          remux(job, output, temporary_output, in.tools, in.child_job, progress, in.edit_options.originals);
      // A remux of a file with several names gets this far only under "separate"; the other
      // choices have refused it above.
      if (links > 1 && remuxed.kind != Outcome::Kind::error) remuxed.note = separated_note(links, output);
      if (in.edit_options.sidecars == Sidecars::trash) trash_merged_sidecars(job, remuxed);
      return remuxed;
    }
    case FileAction::edit_in_place: {
      // The journal gets its own temporary path next to the file being edited, separate from the
      // temporary output that a fallback remux would use.
      auto edited = edit_in_place(job, output, next_temporary_path(selection, ".journal"), in.tools, in.child_job,
                                  in.edit_options);
      if (!edited.needs_remux) return edited.outcome;
      // Several links here mean the user chose to edit the shared file. Falling back to a remux
      // would break that sharing, so the file is reported as an error instead.
      if (links > 1)
        return Outcome::error("not edited: the new header did not fit before the video data, and a remux would part "
                              "the file from its other " + std::string(links == 2 ? "name" : "names") +
                              "; the file was left as it was");
      // The undone edit wrote the file's old bytes back, which moved its
      // times: the remux replaces the file as restored, and nothing else.
      ProcessJob restored = job;
      // Works on a copy of the job, so the caller's job keeps the stamp from the probe.
      restored.file.stamp = edited.left_as;
      Outcome remuxed =
          remux(restored, output, temporary_output, in.tools, in.child_job, progress, in.edit_options.originals);
      if (remuxed.kind != Outcome::Kind::error) remuxed.note = kRemuxedForHeader;
      return remuxed;
    }
    case FileAction::rename:
    case FileAction::nothing: break;
  }
  return rename_only(job, output);
}

// Starts from the probed values and lays the staged edits over them. A field the edit leaves unset
// keeps its probed value: a default track whose edit only sets a language tag is still listed as
// default.
RetainedTrack retained(const ProbedTrack& track, const FileSelection& selection) {
  RetainedTrack out{track.language, track.language_ietf, track.default_track};
  if (const TrackEdit* edit = edit_of(selection, track.id)) {
    if (edit->language_ietf) out.language_ietf = edit->language_ietf;
    if (edit->default_track) out.default_track = *edit->default_track;
  }
  return out;
}

// Describes the file as it stands after the run. The outcome has to be final by then, since
// status, message and note are copied from it.
ProcessResult result_record(const ProcessJob& job, const fs::path& output, const Outcome& outcome) {
  const FileSelection& selection = job.selection;
  ProcessResult result;
  result.episode_name = selection.episode_stem.value_or(job.file.episode_name);
  result.input_path = selection.input_path;
  result.input_size_mb = job.file.file_size_mb;
  result.output_path = path_text(output);
  // Measured on disk, so it is left unset for a failed file, whose output may not exist.
  if (outcome.kind != Outcome::Kind::error) result.output_size_mb = file_size_mb(output);
  result.note = outcome.note;
  result.original = outcome.original;
  if (outcome.kind != Outcome::Kind::ok) result.message = outcome.message;
  result.status = outcome.kind == Outcome::Kind::ok        ? "ok"
                  : outcome.kind == Outcome::Kind::warning ? "warning"
                                                           : "error";
  // The lists follow the order of the tracks in the output. A kept track of another type than
  // these three appears in none of them.
  for (const ProbedTrack* kept : kept_tracks_in_order(selection, job.file)) {
    const ProbedTrack& track = *kept;
    if (track.track_type == "video") result.retained_video.push_back(retained(track, selection));
    if (track.track_type == "audio") result.retained_audio.push_back(retained(track, selection));
    if (track.track_type == "subtitles") result.retained_subs.push_back(retained(track, selection));
  }
  return result;
}

// Sets the output's modification time back to the input's; a file that
// cannot take it is done all the same, with a warning.
void keep_modification_time(const fs::path& output, std::optional<fs::file_time_type> time, Outcome& outcome) {
  if (!time || outcome.kind == Outcome::Kind::error) return;
  std::error_code error;
  fs::last_write_time(output, *time, error);
  if (!error) return;
  std::string message = "the modification time could not be kept: " + error.message();
  // An earlier warning is extended and not replaced, so both reasons reach the user.
  if (outcome.kind == Outcome::Kind::warning) return void(outcome.message += "; " + message);
  outcome.kind = Outcome::Kind::warning;
  outcome.message = message;
}

std::optional<fs::file_time_type> modification_time(const fs::path& file) {
  // A time that cannot be read gives none, and the output then simply keeps its new time without a
  // warning.
  std::error_code error;
  auto time = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  return time;
}

// A file a stop left as it was, or never began: listed with why, as every
// file of the run is, and neither done nor failed.
ProcessResult stopped_record(const ProcessJob& job, bool begun) {
  // Passing an error outcome keeps the output size unset; the path, status and message it leads to
  // are overwritten below.
  ProcessResult result = result_record(job, job.selection.input_path, Outcome::error(""));
  result.output_path = result.input_path;
  result.status = begun ? "stopped" : "not started";
  result.message = begun ? "stopped; left as it was" : "not started: the run was stopped";
  return result;
}

// Rounds down, so a start taken at 1999 ms counts as second 1 and never lies after the moment it
// was taken.
int64_t now_seconds() { return now_ms() / 1000; }

// What undoing a remux takes: its original, found in the Trash.
void original_to_undo(FileChange& change, const ProcessJob& job, const fs::path& worked, const Outcome& outcome,
                      int64_t began) {
  // The refusals below run from the most basic to the search itself, and undo from the Trash is
  // granted only at the end. Each early return leaves its reason in the record.
  change.original = outcome.original == kOriginalDeleted ? "deleted" : outcome.original ? "trash" : "none";
  if (!same_path(worked, job.selection.input_path)) {
    change.undo_refusal = "it was changed through a link; its original is in the Trash";
    return;
  }
  if (change.original == "deleted") return void(change.undo_refusal = "its original was deleted");
  if (change.original == "none") return void(change.undo_refusal = "its original was left where it was");
  // Looks only at the time span of this file's processing and for the original's device and inode,
  // so another trashed file of the same name is not taken for it.
  change.trashed = platform::find_in_trash(worked, began, now_seconds(), change.original_identity.device,
                                           change.original_identity.inode);
  if (!change.trashed) return void(change.undo_refusal = "its original was not found in the Trash");
  change.undo = UndoNeeds::from_trash;
}

// What a file that the run changed went through, for the run's record;
// none for a file it left as it was.
std::optional<FileChange> change_of(const ProcessJob& job, const fs::path& worked, const fs::path& output,
                                    const Outcome& outcome, int64_t began) {
  // The stamp is read without further checks below, so a file without one must leave here.
  if (outcome.kind == Outcome::Kind::error || !job.file.stamp) return std::nullopt;
  FileChange change;
  change.path_before = job.selection.input_path;
  change.path_after = output.string();
  change.tracks_before = tracks_before(job.file);
  change.tracks_after = tracks_after(job.selection, job.file);
  change.size_before = job.file.stamp->size;
  change.original_identity = {job.file.stamp->device, job.file.stamp->inode, job.file.stamp->size};
  auto stamp = platform::file_stamp(output);
  if (stamp) {
    change.stamp_after = *stamp;
    change.size_after = stamp->size;
  }
  // Saved bytes, and not the planned action, tell an edit from a remux: a file planned for an
  // in-place edit may have been remuxed when its header did not fit, and then has none. It falls
  // through to the last branch, which is right for it.
  if (outcome.saved_bytes) {
    change.action = "edit";
    change.undo = UndoNeeds::saved_bytes;
  } else if (file_action(job.selection, job.file) == FileAction::rename) {
    change.action = "rename";
    change.undo = UndoNeeds::rename_back;
  } else {
    change.action = "remux";
    original_to_undo(change, job, worked, outcome, began);
  }
  // Overrides whatever undo was granted above: without a stamp of the result, there is nothing to
  // compare the file with before undoing.
  if (!stamp) {
    change.undo = UndoNeeds::nothing;
    change.undo_refusal = "the file could not be looked at after the run";
  }
  return change;
}

// Fills the product as it goes, one result for each job, including those a stop prevented.
void handle_jobs(const std::vector<ProcessJob>& jobs, const ProcessRunInputs& in, ProcessRunProduct& product) {
  std::optional<RunRecorder> recorder;
  if (!in.record_as.empty()) recorder.emplace(in.record_as, std::nullopt);
  const uint64_t total = jobs.size();
  std::set<fs::path> swept_folders;  // a library folder is listed once per run, not once per file
  for (uint64_t i = 0; i < total; ++i) {
    const ProcessJob& job = jobs[i];
    // A stop does not end the loop; the remaining files pass through here so that each is still
    // listed as not started.
    if (in.cancel->load()) {
      product.results.push_back(stopped_record(job, false));
      continue;
    }
    fs::path output = output_path(job.selection);
    fs::path temporary_output = next_temporary_output(job.selection);
    fs::path folder = folder_of(work_file(job.selection));
    // The insertion succeeds only the first time a folder is seen, which is what limits the sweep
    // to once per folder.
    if (swept_folders.insert(folder).second)
      sweep_stale_leftovers(folder, platform::current_process_id());

    // The previous original's space goes back before this file needs room;
    // freeing it takes a while, which the last file does after the report.
    product.last_original.reset();
    // Taken before the file is processed, while the path still leads to the original. It is handed
    // to the product further down, so the last file's hold outlives this function.
    auto original = platform::hold_until_freed(job.selection.input_path);
    std::optional<fs::file_time_type> time;
    if (in.edit_options.keep_time) time = modification_time(job.selection.input_path);
    // The link is resolved before the run, because afterwards the path may lead to another file or
    // to none.
    const fs::path worked = work_file(job.selection);
    const int64_t began = now_seconds();
    Outcome outcome = run_file(job, output, temporary_output, in, {in.channel, i, total});
    // Both conditions are needed: a file that finished although a stop came in is reported as
    // done, while an error during a stop is listed as stopped and not among the errors.
    if (in.cancel->load() && outcome.kind == Outcome::Kind::error) {
      product.results.push_back(stopped_record(job, true));
      continue;
    }
    // Has to come before the change is recorded, because the record takes a stamp of the output
    // that includes its modification time.
    keep_modification_time(output, time, outcome);
    if (auto change = recorder ? change_of(job, worked, output, outcome, began) : std::nullopt) {
      // A change that could not be recorded turns a plain success into a warning. An outcome that
      // is already a warning keeps its own message.
      if (recorder->add(std::move(*change), outcome.saved_bytes)) product.run_id = recorder->id();
      else if (outcome.kind == Outcome::Kind::ok)
        outcome = Outcome{Outcome::Kind::warning, "the run's record could not be written; this change cannot be undone",
                          outcome.note, outcome.original};
    }
    product.last_original = std::move(original);
    product.results.push_back(result_record(job, output, outcome));
    FileMessage message{job.selection.input_path, outcome.message};
    if (outcome.kind == Outcome::Kind::warning) product.warnings.push_back(std::move(message));
    if (outcome.kind == Outcome::Kind::error) product.errors.push_back(std::move(message));
    // Counts this file as done, so the bar moves on even for a file that failed.
    send_progress({in.channel, i + 1, total});
  }
}

}  // namespace

// With entry_moved set the change time may differ, since renaming or moving a file can alter it
// without touching its contents. Device, inode, size and modification time must match in either
// case.
bool unchanged_since(const fs::path& path, const platform::FileStamp& then, bool entry_moved) {
  auto now = platform::file_stamp(path);
  if (!now) return false;
  return now->device == then.device && now->inode == then.inode && now->size == then.size &&
         now->modified_ns == then.modified_ns && (entry_moved || now->changed_ns == then.changed_ns);
}

bool still_as_identified(const ProcessJob& job) {
  // A file that was probed without a stamp cannot be vouched for and counts as changed.
  if (!job.file.stamp) return false;
  return unchanged_since(job.selection.input_path, *job.file.stamp);
}

std::string hard_links_skipped(uint64_t links, FileAction action) {
  if (action == FileAction::remux)
    return "skipped: " + links_text(links) + ": a remux would part it from the other copies and use the space twice";
  return "skipped: " + links_text(links) + ": editing it would change the other copies too";
}

// Tests from the heaviest need to the lightest, since a remux can also carry the edits and the new
// name. Dropping, adding or reordering tracks needs one, and so does an input without the mkv
// extension, even if only its title changes. What is left after the edits is a new name.
FileAction file_action(const FileSelection& selection, const ProbedFile& file) {
  if (!will_be_processed(selection, file)) return FileAction::nothing;
  if (drops_tracks(selection, file) || adds_sidecars(selection, file) || reorders_tracks(selection, file) ||
      !has_matroska_extension(selection.input_path))
    return FileAction::remux;
  if (selection.title_staged || selection.date || !selection.track_edits.empty()) return FileAction::edit_in_place;
  return FileAction::rename;
}

float overall_percent(uint64_t done, uint64_t total, float within) {
  constexpr float kMostOfAFileUnfinished = 99.0f;
  // Caps one file's share at 99, so it does not look finished before it is counted as done. With 1
  // of 4 files done and the next at 50, the result is (0.5 + 1) / 4 * 100 = 37.5.
  within = std::min(within, kMostOfAFileUnfinished);
  float percent = (within / 100.0f + static_cast<float>(done)) / static_cast<float>(total) * 100.0f;
  // Zero files with no progress divide zero by zero. The clamp below keeps even the last file
  // short of 100, which leaves completion to the separate done event.
  if (std::isnan(percent)) return 0;
  return std::clamp(percent, 0.0f, 99.99f);
}

void send_progress(const ProgressTarget& target, float within) {
  target.channel->send(Progress{target.done, target.total, overall_percent(target.done, target.total, within)});
}

fs::path work_file(const FileSelection& selection) {
  const fs::path input = selection.input_path;
  std::error_code ec;
  // A path that is not a link is returned as given, not made canonical. A link that cannot be
  // resolved falls back to its own path.
  if (!fs::is_symlink(fs::symlink_status(input, ec))) return input;
  fs::path target = fs::canonical(input, ec);
  return ec ? input : target;
}

fs::path next_temporary_path(const FileSelection& selection, std::string_view suffix) {
  // Lies in the folder of the file whose bytes change, which for a linked input is the target's
  // folder and not the link's.
  return temporary_path_beside(work_file(selection).parent_path() / output_base_name(selection), suffix);
}

fs::path next_temporary_output(const FileSelection& selection) { return next_temporary_path(selection, ".tmp.mkv"); }

ProcessRunProduct run_processing(ProcessRunInputs in) {
  std::vector<ProcessJob> jobs;
  for (auto& job : in.jobs)
    if (will_be_processed(job.selection, job.file)) jobs.push_back(std::move(job));

  ProcessRunProduct product;
  product.total = jobs.size();
  // The jobs are kept outside this block, so their paths can still be forgotten below after an
  // exception.
  try {
    handle_jobs(jobs, in, product);
  } catch (...) {
    // Results gathered so far are discarded with the rest; only the total and a single error
    // without a path remain.
    product = ProcessRunProduct{jobs.size(), {}, {FileMessage{"", kInternalError}}, {}, {}};
  }

  // What the probe remembered of these files no longer describes them;
  // dropped before the caller's "done", which may start the next probe run.
  std::vector<std::string> touched;
  // Both names are dropped, as a renamed file leaves the old path stale and may have taken one
  // that was probed before. The inputs come from the jobs and so are covered even when the results
  // were lost.
  for (const auto& job : jobs) touched.push_back(job.selection.input_path);
  for (const auto& result : product.results) touched.push_back(result.output_path);
  if (in.probe_cache) forget_probes(*in.probe_cache, touched);
  else forget_probes(touched);
  return product;
}

std::vector<ProcessJob> pair_with_files(std::vector<FileSelection> selections, const std::vector<ProbedFile>& files) {
  std::vector<ProcessJob> jobs;
  for (auto& selection : selections) {
    // Read before the selection is moved from. A selection whose index lies beyond the probed
    // files is left out without a message.
    size_t index = selection.probe_index;
    if (index < files.size()) jobs.push_back({std::move(selection), files[index]});
  }
  return jobs;
}

RunEvent process_done_event(uint64_t total, uint64_t errors, uint64_t warnings, uint64_t probe_failures) {
  return ProcessDone{total, errors, warnings, probe_failures};
}

ToolPaths installed_tools() { return {find_tool("mkvmerge"), find_tool("mkvextract"), find_tool("mkvpropedit")}; }

ProcessRunProduct process_selections(std::vector<FileSelection> selections, const std::vector<ProbedFile>& files,
                                     ChannelPtr channel, std::shared_ptr<ChildJob> child_job, CancelFlag cancel,
                                     EditOptions edit_options, ProbeCache* probe_cache, std::string record_as) {
  // The tools are looked up anew for each run.
  return run_processing({pair_with_files(std::move(selections), files), installed_tools(), std::move(channel),
                         std::move(child_job), std::move(cancel), edit_options, probe_cache, std::move(record_as)});
}

MessageLists run_messages(std::vector<FileMessage> earlier_failures, const ProcessRunProduct& product) {
  // Failures from before the run come first among the errors, followed by the run's own; the
  // warnings are the run's alone.
  MessageLists messages{std::move(earlier_failures), product.warnings};
  messages.errors.insert(messages.errors.end(), product.errors.begin(), product.errors.end());
  return messages;
}

}  // namespace tarnwick
