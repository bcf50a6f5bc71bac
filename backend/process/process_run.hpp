#pragma once
// The processing run: pairs the stored selections with their identified
// files and, on a worker thread, remuxes, edits in place or renames each file
// that changes, reporting progress on the caller's channel.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.hpp"
#include "core/state.hpp"
#include "core/tools.hpp"

namespace tarnwick {

struct ProcessJob {
  FileSelection selection;
  ProbedFile file;  // a private copy of the record at `probe_index`
};

struct ToolPaths {
  std::filesystem::path mkvmerge;
  std::filesystem::path mkvextract;
  std::filesystem::path mkvpropedit;
};

// What became of one file; warnings and errors carry one message.
struct Outcome {
  enum class Kind { ok, warning, error };
  Kind kind = Kind::ok;
  std::string message;

  static Outcome ok() { return {}; }
  static Outcome warning(std::string text) { return {Kind::warning, std::move(text)}; }
  static Outcome error(std::string text) { return {Kind::error, std::move(text)}; }
};

// Where a file's progress goes: `done` files finished before it, of `total`.
struct ProgressTarget {
  ChannelPtr channel;
  uint64_t done = 0;
  uint64_t total = 0;
};

// (within ÷ 100 + done) ÷ total × 100 in single precision, limited to
// 0..99.99; not a number gives 0. The run's end is told by "done" alone.
float overall_percent(uint64_t done, uint64_t total, float within = 0);

// Sends "progress" for `target`, `within` percent into its current file.
void send_progress(const ProgressTarget& target, float within = 0);

// "<base>.tarnwick-<pid>-<n>" and `suffix` beside the input, n from a
// counter shared by every run of this process: the names the folder sweep
// knows as leftovers.
std::filesystem::path next_temporary_path(const FileSelection& selection, std::string_view suffix);

// The temporary remux output: next_temporary_path with ".tmp.mkv".
std::filesystem::path next_temporary_output(const FileSelection& selection);

// The `process` command: takes the stored selections and starts the worker
// (or, with nothing stored, stores the identification failures as the
// run's errors and sends "done" at once). While a run works it refuses with
// "processing is already running" and leaves the stored selections alone;
// selections that no longer fit the identified files (a new identification
// since they were stored) are refused with their fault and dropped.
std::optional<std::string> start_processing(const std::shared_ptr<AppState>& state, const ChannelPtr& channel);

}  // namespace tarnwick
