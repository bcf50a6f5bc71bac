#pragma once
// The long commands: each takes what it needs from the shared state, runs on
// a worker thread the state owns, and stores what it found.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/state.hpp"
#include "core/channel.hpp"

namespace tarnwick {

// Walks `paths` and stores the media files found; `on_end` gets their count
// or the failure. Gives the reason when the walk could not start.
std::optional<std::string> start_scan(const std::shared_ptr<AppState>& state, std::vector<std::string> paths,
                                      std::function<void(std::variant<size_t, std::string>)> on_end);

// Identifies the scanned files, storing the results and failures, then sends
// "done". With no files it only sends "done".
void start_probe(const std::shared_ptr<AppState>& state, const ChannelPtr& channel);

// The `process` command: takes the stored selections and starts the worker
// (or, with nothing stored, stores the identification failures as the
// run's errors and sends "done" at once). While a run works it refuses with
// "processing is already running" and leaves the stored selections alone;
// selections that no longer fit the identified files (a new identification
// since they were stored) are refused with their fault and dropped.
std::optional<std::string> start_processing(const std::shared_ptr<AppState>& state, const ChannelPtr& channel);

// The run the window may undo: {"id", "files", "restorable"} (how many of its
// files an undo would restore now), null when there is none, or why its
// record cannot be read.
std::variant<Json, std::string> last_run_summary(AppState& state);

// Undoes run `run_id`, which must be the last run (last_run), on a worker, as
// no processing run works meanwhile;
// `on_end` gets {"restored": count, "warnings": [...], "refused": [...]} or
// the failure. Gives the reason when it could not start.
std::optional<std::string> start_undo(const std::shared_ptr<AppState>& state, std::string run_id,
                                      std::function<void(std::variant<Json, std::string>)> on_end);

}  // namespace tarnwick
