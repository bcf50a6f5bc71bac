#pragma once
// The processing run: remuxes, edits in place or renames each file whose
// selection changes it, reporting progress on the caller's channel.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.hpp"
#include "core/settings.hpp"
#include "core/tools.hpp"
#include "platform/files.hpp"
#include "probe/probe_cache.hpp"
#include "probe/probed_files.hpp"
#include "process/journal.hpp"
#include "process/choices_and_results.hpp"

namespace tarnwick {

struct ProcessJob {
  FileSelection selection;
  ProbedFile file;  // a private copy of the record at `probe_index`
};

// What a file comes to that is no longer the one identified: the run's work
// on it is dropped, and whatever is at its path now is left alone.
inline constexpr const char* kChangedDuringProcessing = "changed during processing; left as it is";

// Whether `path` still holds the file `then` was taken of: the same file,
// size and modification time, and the same change time unless
// `entry_moved` (a rename of the file itself moves that time).
bool unchanged_since(const std::filesystem::path& path, const platform::FileStamp& then, bool entry_moved = false);

// Whether the job's input path still holds the file that was identified; a
// record without a stamp never does.
bool still_as_identified(const ProcessJob& job);

struct ToolPaths {
  std::filesystem::path mkvmerge;
  std::filesystem::path mkvextract;
  std::filesystem::path mkvpropedit;
};

// The tools beside the executable.
ToolPaths installed_tools();

// What became of one file; warnings and errors carry one message. A note
// says how a file that succeeded was done when that was not the plain way.
struct Outcome {
  enum class Kind { ok, warning, error };
  Kind kind = Kind::ok;
  std::string message;
  std::optional<std::string> note;
  // Where the original went when a new file took its place.
  std::optional<std::string> original;
  // The bytes an in-place edit overwrote, to undo it later.
  std::optional<Journal> saved_bytes = std::nullopt;

  static Outcome ok() { return {}; }
  static Outcome warning(std::string text) { return {Kind::warning, std::move(text), std::nullopt, std::nullopt}; }
  static Outcome error(std::string text) { return {Kind::error, std::move(text), std::nullopt, std::nullopt}; }
};

// What Outcome::original says.
inline constexpr const char* kOriginalInTrash = "moved to the Trash";
inline constexpr const char* kOriginalDeleted = "deleted";

// Where a file's progress goes: `done` files finished before it, of `total`.
struct ProgressTarget {
  ChannelPtr channel;
  uint64_t done = 0;
  uint64_t total = 0;
};

// (within ÷ 100 + done) ÷ total × 100 in single precision, limited to
// 0..99.99; not a number gives 0. The run's end is told by "done" alone.
// `within` counts up to 99 only: a tool's 100 % leaves the output still to
// check and put in place, and a file is whole only once done (one file of
// one at 100 % would read 99.99 with nothing done).
float overall_percent(uint64_t done, uint64_t total, float within = 0);

// Sends "progress" for `target`, `within` percent into its current file.
void send_progress(const ProgressTarget& target, float within = 0);

// The file the selection's input names: a link's target, else the input
// itself. Its contents are rewritten where it lies; a rename renames the
// input (the link).
std::filesystem::path work_file(const FileSelection& selection);

// "<base>.tarnwick-<pid>-<n>" and `suffix` beside the work file, n from a
// counter shared by every run of this process: the names the folder sweep
// knows as leftovers.
std::filesystem::path next_temporary_path(const FileSelection& selection, std::string_view suffix);

// The temporary remux output: next_temporary_path with ".tmp.mkv".
std::filesystem::path next_temporary_output(const FileSelection& selection);

// What processing does with one file.
enum class FileAction { nothing, remux, edit_in_place, rename };

// The action `selection` calls for: a remux when tracks go or the file is not
// Matroska, an edit in place when only properties, title or date change, a
// plain rename when only the name does; nothing when the file will not be
// processed.
FileAction file_action(const FileSelection& selection, const ProbedFile& file);

// Each selection with a private copy of the record at its `probe_index`
// (selections whose index is out of range are left out; they have been
// checked before).
std::vector<ProcessJob> pair_with_files(std::vector<FileSelection> selections, const std::vector<ProbedFile>& files);

struct EditOptions {
  // Keep an in-place edit that had to move part of the header behind the
  // media data (faster than a remux; players reading the file as a stream,
  // as many TVs and phones do, reject such a file).
  bool allow_header_at_end = false;
  // Give the output the input's modification time, so that media servers
  // do not take a tidied file for a new one.
  bool keep_time = false;
  // What becomes of a file with other hard links, whose bytes an edit
  // would change for every name and a remux would part from them.
  HardLinks hard_links = HardLinks::skip;
  // Where an original that a new file replaces goes.
  Originals originals = Originals::trash;
  // What becomes of the sidecars a remux merged, once it is done.
  Sidecars sidecars = Sidecars::keep;
};

// The note of a file remuxed because its in-place edit moved the header.
inline constexpr const char* kRemuxedForHeader = "remuxed: the new header did not fit before the video data";

// A file of `links` names left alone under HardLinks::skip: "has 2 hard
// links: editing it would change the other copies too".
std::string hard_links_skipped(uint64_t links, FileAction action);

struct ProcessRunInputs {
  std::vector<ProcessJob> jobs;
  ToolPaths tools;
  ChannelPtr channel;
  std::shared_ptr<ChildJob> child_job;
  CancelFlag cancel;
  EditOptions edit_options{};
  // Where the files it touches are forgotten: a probe cache its caller has
  // loaded, or when none the cache file.
  ProbeCache* probe_cache = nullptr;
  // What started the run ("window", "apply", "tidy", "watch"), as its record
  // of changes says; none keeps no record.
  std::string record_as = {};
};

// What the files of a run came to.
struct ProcessRunProduct {
  uint64_t total = 0;  // the files that needed a change
  std::vector<ProcessResult> results;
  std::vector<FileMessage> errors;
  std::vector<FileMessage> warnings;
  // The last file's original, held open: when a remux has replaced it, its
  // space goes back when the product goes, after the run has reported.
  std::optional<platform::File> last_original;
  // The record of what it changed, when it changed a file and kept one.
  std::optional<std::string> run_id;
};

// Handles, in order, every job whose selection changes its file, sending
// "progress" as it goes, until `cancel` is set. Never throws: an internal
// fault becomes the one error of the run. The files it touched are dropped
// from the probe cache. Sends no "done" (see process_done_event).
ProcessRunProduct run_processing(ProcessRunInputs in);

// A run over `selections` of the identified `files` with the installed
// tools: what the window's Remux and the headless verbs both start.
ProcessRunProduct process_selections(std::vector<FileSelection> selections, const std::vector<ProbedFile>& files,
                                     ChannelPtr channel, std::shared_ptr<ChildJob> child_job, CancelFlag cancel,
                                     EditOptions edit_options = {}, ProbeCache* probe_cache = nullptr,
                                     std::string record_as = {});

// What a run tells as errors and warnings, the failures found before it (of
// the identification) first among the errors.
MessageLists run_messages(std::vector<FileMessage> earlier_failures, const ProcessRunProduct& product);

// The event that ends a processing run.
RunEvent process_done_event(uint64_t total, uint64_t errors, uint64_t warnings, uint64_t probe_failures);

}  // namespace tarnwick
