#include "process/edit_in_place.hpp"

#include "core/file_names.hpp"
#include "core/tools.hpp"
#include "platform/files.hpp"
#include "probe/languages.hpp"
#include "probe/track_properties.hpp"
#include "process/journal.hpp"
#include "process/journal_registry.hpp"
#include "process/matroska_layout.hpp"
#include "process/selection.hpp"
#include "process/tags_file.hpp"
#include "process/verify.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

void add_track_edit(std::vector<std::string>& args, const TrackEdit& edit) {
  args.insert(args.end(), {"--edit", track_selector(edit)});
  auto set = [&](std::string_view property, const std::string& value) {
    args.insert(args.end(), {"--set", std::string(property) + "=" + value});
  };
  for (const auto& property : track_properties()) {
    auto value = edit_value(property, edit);
    if (!value) continue;
    // mkvpropedit writes the legacy code beside the tag only when told.
    if (property.kind == TrackProperty::Kind::language) set("language", legacy_code(*value));
    if (property.kind == TrackProperty::Kind::text && value->empty())
      args.insert(args.end(), {"--delete", std::string(property.mkvpropedit_property)});
    else
      set(property.mkvpropedit_property, *value);
  }
}

// Elements mkvpropedit adds (void padding, a grown seek head) beyond what
// they hold.
constexpr uint64_t kSpaceMargin = 1 << 20;
// Enough media data to tell the file from another that took its inode.
constexpr uint64_t kGuardLength = 4096;

// What the edit writes into the file at most: every argument and the tags.
uint64_t added_bytes(const std::vector<std::string>& args, const std::optional<fs::path>& tags_file) {
  uint64_t bytes = 0;
  for (const auto& arg : args) bytes += arg.size();
  std::error_code ec;
  uint64_t tags_size = tags_file ? fs::file_size(*tags_file, ec) : 0;
  return ec ? bytes : bytes + tags_size;
}

uint64_t journal_bytes(const Journal& journal) {
  uint64_t bytes = 0;
  for (const auto& region : journal.regions) bytes += region.bytes.size();
  return bytes;
}

// A full disk is found before the file is touched: room for the journal,
// and for every element mkvpropedit may move to the end of the file when it
// no longer fits where it is, with what the edit adds.
std::optional<std::string> space_shortage(const fs::path& file, const Journal& journal, uint64_t added) {
  auto free = platform::free_space(folder_of(file));
  if (auto* error = std::get_if<std::string>(&free)) return "could not read the free disk space: " + *error;
  uint64_t needed = 2 * journal_bytes(journal) + added + kSpaceMargin;
  uint64_t available = std::get<uint64_t>(free);
  if (available >= needed) return std::nullopt;
  auto mb = [](uint64_t bytes) { return std::to_string((bytes + kBytesPerMb - 1) / kBytesPerMb); };
  return "not enough free disk space to edit the file safely (" + mb(needed) + " MB needed, " + mb(available) +
         " MB free)";
}

// What stands saved before the edit: the journal, and which header parts
// were in front of the media data.
struct Saved {
  Journal journal;
  std::vector<uint32_t> front;
};

// The journal of everything mkvpropedit may change in `file`, on the disk
// beside it once this returns; or why the edit cannot start safely.
std::variant<Saved, std::string> journal_before_edit(const fs::path& file, const fs::path& journal_path,
                                                     uint64_t added) {
  const std::string unsaved = "could not save the file's header before editing: ";
  auto ranges = ranges_outside_clusters(file);
  if (auto* error = std::get_if<std::string>(&ranges)) return unsaved + *error;
  auto front = elements_before_video(file);
  if (auto* error = std::get_if<std::string>(&front)) return unsaved + *error;
  const auto& outside = std::get<std::vector<ByteRange>>(ranges);
  uint64_t saved = 0;
  for (const auto& range : outside) saved += range.length;
  // A layout that cannot be followed puts the rest of the file in the
  // journal, which is held in memory: refuse rather than copy a whole film.
  if (saved > kMaxJournalBytes) return unsaved + "more than 64 MB lie outside its clusters";
  auto captured = capture_journal(file, outside, first_cluster_bytes(outside, kGuardLength));
  if (auto* error = std::get_if<std::string>(&captured)) return unsaved + *error;
  if (auto shortage = space_shortage(file, std::get<Journal>(captured), added)) return *shortage;
  if (auto error = store_journal(journal_path, std::get<Journal>(captured))) return unsaved + *error;
  return Saved{std::get<Journal>(std::move(captured)), std::get<std::vector<uint32_t>>(std::move(front))};
}

// Whether the edited file still has its header in front of the media data,
// where players reading it as a stream need it; or why that is unknown.
std::variant<bool, std::string> header_still_in_front(const fs::path& file, const std::vector<uint32_t>& before) {
  auto after = elements_before_video(file);
  if (auto* error = std::get_if<std::string>(&after)) return *error;
  return header_parts_moved(before, std::get<std::vector<uint32_t>>(after)).empty();
}

// Runs mkvpropedit under a journal. The file ends as it was, or fully
// edited, flushed and checked: a failed or faulty edit is rolled back here,
// and one cut short by a kill or a power loss at the next start (the
// journal is listed in the user's state folder) or by a later sweep of the
// folder. An edit that moved the header behind the media data is rolled
// back too, unless `options` allow it, and then asks for a remux.
InPlaceOutcome journaled_edit(const ProcessJob& job, const fs::path& journal_path, const std::vector<std::string>& args,
                              uint64_t added, const ToolPaths& tools, const EditOptions& options) {
  const fs::path input = work_file(job.selection);  // a link's target: the journal is of the file edited
  if (!still_as_identified(job)) return {Outcome::error(kChangedDuringProcessing)};
  auto journaled = journal_before_edit(input, journal_path, added);
  if (auto* error = std::get_if<std::string>(&journaled)) return {Outcome::error(*error)};
  const Saved& saved = std::get<Saved>(journaled);
  // The journal holds what the path held when it was taken: the edit starts
  // only on the file that was identified.
  if (!still_as_identified(job)) {
    discard_journal(journal_path);
    return {Outcome::error(kChangedDuringProcessing)};
  }
  const auto registered = register_journal(journal_path);

  // Outside the job, as is the check below: quitting lets an edit of a few
  // milliseconds finish instead of cutting it short. Killing the
  // application still ends the tool, and the journal then undoes the edit.
  std::optional<std::string> failure;
  bool header_moved = false;
  auto ran = run_tool(ToolCommand{tools.mkvpropedit, args}, "mkvpropedit", nullptr);
  // A file that took the path while the tool ran or its edit was checked is
  // not ours to check or undo: the edit went to the file the path held before.
  auto leave_alone = [&]() -> InPlaceOutcome {
    discard_journal(journal_path);
    unregister_journal(registered);
    return {Outcome::error(kChangedDuringProcessing)};
  };
  auto edited = platform::file_stamp(input);
  if (!edited || edited->device != job.file.stamp->device || edited->inode != job.file.stamp->inode)
    return leave_alone();
  if (auto* tool_failure = std::get_if<ToolFailure>(&ran)) {
    failure = tool_failure->message;
  } else if (auto error = platform::flush_to_disk(input)) {
    failure = "the edited file could not be flushed to disk: " + *error;
  } else {
    auto in_front = header_still_in_front(input, saved.front);
    if (auto* error = std::get_if<std::string>(&in_front))
      failure = "edit check failed: " + *error;
    else if (!std::get<bool>(in_front) && !options.allow_header_at_end)
      header_moved = true;
    else if (auto mismatch = verify_output(input, expected_edit(job), tools.mkvmerge, nullptr))
      failure = "edit check failed: " + *mismatch;
    // Once the journal is gone the edit stands; if it cannot go, the edit
    // is undone now rather than at the next start.
    else if (auto error = discard_journal(journal_path))
      failure = "the edit's journal could not be removed: " + *error;
    else {
      unregister_journal(registered);
      Outcome done = Outcome::ok();
      done.saved_bytes = saved.journal;  // what undoing the edit writes back
      return {std::move(done), false, edited};
    }
  }

  if (!unchanged_since(input, *edited)) return leave_alone();
  auto rolled = roll_back(folder_of(input), saved.journal);
  if (auto* error = std::get_if<std::string>(&rolled)) {
    std::string what = header_moved ? "the new header did not fit before the video data" : *failure;
    return {Outcome::error(what + "; the original could not be restored yet (" + *error +
                           "), it will be at the next start of Tarnwick")};
  }
  discard_journal(journal_path);
  unregister_journal(registered);
  if (header_moved) return {Outcome::ok(), true, platform::file_stamp(input)};
  return {Outcome::error(*failure + "; the original was restored")};
}

}  // namespace

std::string track_selector(const TrackEdit& edit) {
  if (!edit.track_uid.empty() && edit.track_uid != "0") return "track:=" + edit.track_uid;
  return "track:" + std::to_string(edit.track_id + 1);
}

std::vector<std::string> edit_arguments(const FileSelection& selection, const std::optional<fs::path>& tags_file) {
  std::vector<std::string> args = {path_argument(selection.input_path)};
  if (selection.title_staged) args.insert(args.end(), {"--set", "title=" + selection.title});
  if (tags_file) args.insert(args.end(), {"--tags", "global:" + tags_file->string()});
  for (const auto& edit : selection.track_edits) add_track_edit(args, edit);
  return args;
}

InPlaceOutcome edit_in_place(const ProcessJob& job, const fs::path& output, const fs::path& journal_path,
                             const ToolPaths& tools, const std::shared_ptr<ChildJob>& child_job,
                             const EditOptions& options) {
  const FileSelection& selection = job.selection;
  auto prepared = prepare_selection_tags(tools.mkvextract, selection, child_job);
  if (auto* failure = std::get_if<std::string>(&prepared)) return {Outcome::error(*failure)};
  auto tags = std::get<std::optional<PreparedTags>>(std::move(prepared));

  auto tags_path = tags ? std::optional(tags->path) : std::nullopt;
  auto args = edit_arguments(selection, tags_path);
  // Closing the job may have ended mkvextract, which only warns; an edit
  // started now would write the new tags over existing ones never read.
  const bool closing = child_job && child_job->closed();
  InPlaceOutcome edited = closing ? InPlaceOutcome{Outcome::error("not edited: the application is closing")}
                                  : journaled_edit(job, journal_path, args, added_bytes(args, tags_path), tools, options);
  if (tags) remove_tags_file(tags->path);
  if (edited.outcome.kind == Outcome::Kind::error || edited.needs_remux) return edited;

  if (!same_path(output, selection.input_path)) {
    // Only the file just edited takes the new name.
    if (!edited.left_as || !unchanged_since(selection.input_path, *edited.left_as))
      return {Outcome::error(kChangedDuringProcessing)};
    // Never over a file that appeared under the new name meanwhile.
    if (auto error = platform::rename_no_replace(selection.input_path, output))
      return {Outcome::error("metadata written but rename failed: " + *error)};
  }
  Outcome done = tags && tags->warning ? Outcome::warning(*tags->warning) : Outcome::ok();
  done.saved_bytes = std::move(edited.outcome.saved_bytes);
  return {std::move(done)};
}

}  // namespace tarnwick
