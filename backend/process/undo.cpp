#include "process/undo.hpp"

#include <variant>

#include "core/file_names.hpp"
#include "core/temp_files.hpp"
#include "platform/files.hpp"
#include "platform/trash.hpp"
#include "probe/probe_cache.hpp"
#include "process/journal.hpp"
#include "process/journal_registry.hpp"
#include "process/process_run.hpp"
#include "process/replacements.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// A file taken back: the change the undo made (recorded, so that it can be
// undone in turn), the bytes it overwrote, and what was done.
struct Undone {
  FileChange change;
  std::optional<Journal> saved;
  std::string said;
  std::optional<std::string> warning = std::nullopt;
};
// Or why the file was left as it is.
using UndoStep = std::variant<Undone, std::string>;

bool something_at(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

std::string taken_name(const fs::path& path) {
  return "\"" + path.filename().string() + "\" already exists in this folder";
}

int64_t now_seconds() { return now_ms() / 1000; }

// The change that takes `done` back, before its own stamp is known.
FileChange reversed(const FileChange& done) {
  FileChange back;
  back.action = done.action;
  back.path_before = done.path_after;
  back.path_after = done.path_before;
  back.tracks_before = done.tracks_after;
  back.tracks_after = done.tracks_before;
  back.size_before = done.size_after;
  back.size_after = done.size_before;
  return back;
}

// The stamp of the file the undo left, which an undo of the undo checks.
FileChange& stamped(FileChange& back) {
  auto stamp = platform::file_stamp(back.path_after);
  if (stamp) {
    back.stamp_after = *stamp;
    back.size_after = stamp->size;
  } else {
    back.undo = UndoNeeds::nothing;
    back.undo_refusal = "the file could not be looked at after the undo";
  }
  return back;
}

UndoStep undo_rename(const FileChange& done) {
  const fs::path before = done.path_before;
  if (something_at(before)) return taken_name(before);
  if (auto error = platform::rename_no_replace(done.path_after, before)) return "the old name could not be given back: " + *error;
  platform::flush_folder(folder_of(before));
  FileChange back = reversed(done);
  back.undo = UndoNeeds::rename_back;
  return Undone{stamped(back), std::nullopt, "renamed back"};
}

// The original takes back the path the remuxed file holds, as a remux put
// the output there: beside it first, the remuxed file to the Trash, then the
// original into its name, the step between listed so that a kill there has
// the next start finish it. The path holds a whole file throughout.
std::optional<std::string> swap_in_place(const platform::TrashedFile& original, const fs::path& path) {
  const fs::path beside = temporary_path_beside(path.parent_path() / path.stem(), ".tmp.mkv");
  auto entry = register_replacement(beside, path);
  if (!entry) return "the state folder, which lists the step through the Trash, cannot be written";
  if (auto error = platform::restore_from_trash(original, beside)) {
    unregister_replacement(entry);
    return "the original could not be taken out of the Trash: " + *error;
  }
  if (auto error = platform::move_to_trash(path)) {
    unregister_replacement(entry);
    return "the remuxed file could not be moved to the Trash (" + *error + "); the original is beside it as " +
           path_text(beside);
  }
  auto error = platform::rename_no_replace(beside, path);
  unregister_replacement(entry);
  if (error)
    return "the remuxed file is in the Trash, but the original could not take its name (" + *error + "); it is at " +
           path_text(beside);
  platform::flush_folder(folder_of(path));
  return std::nullopt;
}

UndoStep undo_remux(const FileChange& done) {
  const auto& id = done.original_identity;
  if (!done.trashed || !platform::still_in_trash(*done.trashed, id.device, id.inode))
    return "the original is no longer in the Trash";
  const fs::path before = done.path_before, after = done.path_after;
  const int64_t began = now_seconds();
  std::optional<std::string> warning;
  if (same_path(before, after)) {
    if (auto error = swap_in_place(*done.trashed, after)) return *error;
  } else {
    if (something_at(before)) return taken_name(before);
    if (auto error = platform::restore_from_trash(*done.trashed, before))
      return "the original could not be taken out of the Trash: " + *error;
    if (auto error = platform::move_to_trash(after))
      warning = "the original is back, but the remuxed file could not be moved to the Trash (" + *error +
                "); it is still at " + path_text(after);
  }
  FileChange back = reversed(done);
  const auto& output = done.stamp_after;
  back.original_identity = {output.device, output.inode, output.size};
  if (warning) {
    back.undo_refusal = "the remuxed file stayed where it was";
  } else {
    back.original = "trash";
    back.trashed = platform::find_in_trash(after, began, now_seconds(), output.device, output.inode);
    if (back.trashed) back.undo = UndoNeeds::from_trash;
    else back.undo_refusal = "the remuxed file was not found in the Trash";
  }
  return Undone{stamped(back), std::nullopt, "the original is back from the Trash", warning};
}

// The bytes of `file` that writing `earlier` back overwrites, and its end
// beyond the old size, which the cut takes off.
std::variant<Journal, std::string> bytes_before_undo(const fs::path& file, const Journal& earlier) {
  std::error_code ec;
  const uint64_t size = fs::file_size(file, ec);
  if (ec) return ec.message();
  std::vector<ByteRange> ranges;
  for (const auto& region : earlier.regions) ranges.push_back({region.offset, region.bytes.size()});
  if (size > earlier.original.size) ranges.push_back({earlier.original.size, size - earlier.original.size});
  auto captured = capture_journal(file, ranges, {earlier.guard.offset, earlier.guard.bytes.size()});
  if (auto* error = std::get_if<std::string>(&captured)) return *error;
  // The media data the edit never touches must be the run's file's.
  if (std::get<Journal>(captured).guard.bytes != earlier.guard.bytes)
    return std::string("its media data is not the data of the file the run edited");
  return captured;
}

// Writes `journal`'s bytes back; why the file is not as the journal had it.
std::optional<std::string> put_back(const fs::path& file, const Journal& journal) {
  auto rolled = roll_back(folder_of(file), journal);
  if (auto* error = std::get_if<std::string>(&rolled)) return *error;
  if (std::get<RollBack>(rolled) == RollBack::left_alone) return std::string("it is not the file the run edited");
  std::error_code ec;
  if (fs::file_size(file, ec) != journal.original.size) return std::string("the file did not take its old size");
  return std::nullopt;
}

// Writes the saved bytes back under a journal of its own, as an edit runs:
// a kill midway has the next start put the file back as the run left it.
std::optional<std::string> write_back(const fs::path& file, const Journal& earlier, const Journal& later) {
  const fs::path journal_path = temporary_path_beside(file.parent_path() / file.stem(), ".journal");
  if (auto error = store_journal(journal_path, later)) return "its header could not be saved first: " + *error;
  const auto registered = register_journal(journal_path);
  auto failed = put_back(file, earlier);
  if (failed && put_back(file, later))
    return "the saved bytes could not be written back (" + *failed + "); the next start puts the file back";
  discard_journal(journal_path);
  unregister_journal(registered);
  if (failed) return "the saved bytes could not be written back (" + *failed + "); the file was left as the run made it";
  return std::nullopt;
}

UndoStep undo_edit(const FileChange& done) {
  if (!done.saved_bytes) return "the bytes the edit overwrote were not kept";
  auto loaded = load_saved_bytes(*done.saved_bytes);
  if (auto* error = std::get_if<std::string>(&loaded)) return "the bytes the edit overwrote cannot be read: " + *error;
  Journal earlier = std::get<Journal>(std::move(loaded));
  const fs::path file = done.path_after, before = done.path_before;
  const bool renamed = !same_path(before, file);
  if (renamed && something_at(before)) return taken_name(before);
  earlier.target_name = file.filename().native();  // the file may have been renamed since it was saved
  auto later = bytes_before_undo(file, earlier);
  if (auto* error = std::get_if<std::string>(&later)) return *error;
  if (auto error = write_back(file, earlier, std::get<Journal>(later))) return *error;

  FileChange back = reversed(done);
  back.undo = UndoNeeds::saved_bytes;
  std::optional<std::string> warning;
  if (renamed)
    if (auto error = platform::rename_no_replace(file, before)) {
      warning = "its bytes are back, but its old name could not be given back: " + *error;
      back.path_after = back.path_before;
    }
  return Undone{stamped(back), std::get<Journal>(std::move(later)), "the edit's bytes are written back", warning};
}

UndoStep undo_change(const FileChange& done) {
  switch (done.undo) {
    case UndoNeeds::from_trash: return undo_remux(done);
    case UndoNeeds::saved_bytes: return undo_edit(done);
    case UndoNeeds::rename_back: return undo_rename(done);
    case UndoNeeds::nothing: break;
  }
  return done.undo_refusal.value_or("the run kept nothing to undo it with");
}

// Why the file must be left as it is before any step; none when it may be
// undone.
std::optional<std::string> refusal(const FileChange& done) {
  if (done.undo == UndoNeeds::nothing) return done.undo_refusal.value_or("the run kept nothing to undo it with");
  if (!unchanged_since(done.path_after, done.stamp_after)) return "changed since the run";
  return std::nullopt;
}

}  // namespace

UndoProduct undo_run(const RunRecord& run) {
  UndoProduct product;
  RunRecorder recorder("undo", run.id);
  std::vector<std::string> touched;
  for (auto it = run.files.rbegin(); it != run.files.rend(); ++it) {
    const FileChange& done = *it;
    UndoStep step = refusal(done) ? UndoStep(*refusal(done)) : undo_change(done);
    if (auto* why = std::get_if<std::string>(&step)) {
      product.refused.push_back({done.path_after, "not undone: " + *why});
      continue;
    }
    auto& undone = std::get<Undone>(step);
    touched.insert(touched.end(), {done.path_before, done.path_after});
    const std::string now_at = undone.change.path_after;
    if (undone.warning) product.warnings.push_back({now_at, *undone.warning});
    if (!recorder.add(std::move(undone.change), undone.saved))
      product.warnings.push_back({now_at, "the undo's record could not be written; it cannot be undone in turn"});
    else product.run_id = recorder.id();
    product.restored.push_back({now_at, undone.said});
  }
  if (!touched.empty()) forget_probes(touched);
  return product;
}

size_t restorable_files(const RunRecord& run) {
  size_t count = 0;
  for (const auto& done : run.files) count += refusal(done) ? 0 : 1;
  return count;
}

}  // namespace tarnwick
