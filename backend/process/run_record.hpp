#pragma once
// What a processing run changed, file by file, kept in the user's state
// folder ("<state>/tarnwick/runs/<id>.jsonl") so that the run can be shown
// and undone later: the paths, tracks and sizes before and after, where the
// original went, the file's stamp once the run was done with it, and what
// undoing it needs. An in-place edit keeps the bytes it overwrote beside
// the record ("<id>.<n>.journal").
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/files.hpp"
#include "platform/trash.hpp"
#include "probe/probed_files.hpp"
#include "process/journal.hpp"
#include "process/choices_and_results.hpp"

namespace tarnwick {

// One track as a file holds it.
struct RecordedTrack {
  uint64_t id = 0;
  std::string type;
  std::string language;
  std::optional<std::string> name;
  // Every flag of the property table, by the property's name.
  std::map<std::string, bool, std::less<>> flags;
  bool operator==(const RecordedTrack&) const = default;
};

// The file's tracks as identified, in its order (the files beside it not
// among them).
std::vector<RecordedTrack> tracks_before(const ProbedFile& file);
// The tracks the selection keeps, in their new order, with its edits.
std::vector<RecordedTrack> tracks_after(const FileSelection& selection, const ProbedFile& file);

// What undoing a change takes: the original back from the Trash (and the
// new file there in its place), the saved bytes written back, the name given
// back; or nothing can, and `undo_refusal` says why.
enum class UndoNeeds { from_trash, saved_bytes, rename_back, nothing };

struct FileChange {
  std::string action;  // "remux", "edit" or "rename"
  std::string path_before;
  std::string path_after;
  std::vector<RecordedTrack> tracks_before;
  std::vector<RecordedTrack> tracks_after;
  uint64_t size_before = 0;
  uint64_t size_after = 0;
  // "trash", "deleted", or "none" when the file itself was changed.
  std::string original = "none";
  // The original in the Trash, and which file it is.
  std::optional<platform::TrashedFile> trashed;
  platform::FileIdentity original_identity;
  // The file at `path_after` once the run was done with it.
  platform::FileStamp stamp_after;
  UndoNeeds undo = UndoNeeds::nothing;
  std::optional<std::string> undo_refusal;
  // The name, beside the record, of the bytes an in-place edit overwrote.
  std::optional<std::string> saved_bytes;
  bool operator==(const FileChange&) const = default;
};

struct RunRecord {
  std::string id;
  int64_t started_ms = 0;  // since 1970
  std::string verb;        // "window", "apply", "tidy", "watch", "undo"
  std::optional<std::string> undoes;  // the run an undo took back
  std::vector<FileChange> files;
  bool operator==(const RunRecord&) const = default;
};

// "<state>/tarnwick/runs"; none without a local state folder.
std::optional<std::filesystem::path> runs_folder();

// A new id: the UTC time ("20270102-152103"), the process id and a counter.
std::string new_run_id(int64_t started_ms);

// The record as one JSON object, its files in a list.
Json to_json(const RunRecord& record);
// A record as its file holds it: a line for the run, then one per file.
std::string record_text(const RunRecord& record);
// The record a file's text holds, or why it holds none ("is …").
std::variant<RunRecord, std::string> read_record_text(std::string_view text);

// Writes the record whole under its id (a temporary file renamed over it).
std::optional<std::string> store_run_record(const RunRecord& record);

// The record of run `id`, or why it cannot be read.
std::variant<RunRecord, std::string> load_run_record(const std::string& id);

// Every readable record, oldest first.
std::vector<RunRecord> list_run_records();

// Keeps the bytes an in-place edit of file `index` of run `run_id`
// overwrote; the name to record.
std::variant<std::string, std::string> store_saved_bytes(const std::string& run_id, size_t index,
                                                         const Journal& journal);
std::variant<Journal, std::string> load_saved_bytes(const std::string& name);

// Collects a run's changes and writes its record after each one, so that a
// run cut short can still be undone for the files it changed.
class RunRecorder {
 public:
  RunRecorder(std::string verb, std::optional<std::string> undoes);
  const std::string& id() const { return record_.id; }
  // Adds `change`, its saved bytes (an edit's) kept beside; false when the
  // record could not be written.
  bool add(FileChange change, const std::optional<Journal>& saved);
  bool empty() const { return record_.files.empty(); }

 private:
  RunRecord record_;
};

// Removes the records older than `keep_days` and, with each, what its runs
// sent to the Trash if it is still there. Failures are ignored.
void prune_run_records(uint32_t keep_days, int64_t now_ms);

// Milliseconds since 1970, now.
int64_t now_ms();

}  // namespace tarnwick
