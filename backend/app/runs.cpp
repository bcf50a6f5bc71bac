/*
 * Runs scans, identification, processing and undo on worker threads around one shared state. Each
 * start function copies or takes its input, hands it to a worker and returns; the worker stores
 * its results before it tells the caller through a callback or a "done" event. Scanning fills the
 * file list that identification reads, identification fills the results that selections point
 * into, and processing records the run that undo accepts. Processing and undo share the
 * `processing` flag, so whichever sets it must clear it on the way out.
 */
#include "app/runs.hpp"

#include <variant>

#include "core/tools.hpp"
#include "probe/probe_run.hpp"
#include "process/process_run.hpp"
#include "process/run_record.hpp"
#include "process/undo.hpp"
#include "process/scan.hpp"
#include "process/selection.hpp"

namespace tarnwick {

std::optional<std::string> start_scan(const std::shared_ptr<AppState>& state, std::vector<std::string> paths,
                                      std::function<void(std::variant<size_t, std::string>)> on_end) {
  return state->workers.start([state, paths = std::move(paths), on_end = std::move(on_end)] {
    try {
      std::vector<FileMessage> skipped;
      auto found = scan_paths(paths, &skipped);
      // Counted before the list is moved away on the next line.
      size_t count = found.size();
      state->files.replace(std::move(found));
      state->scan_skipped.replace(std::move(skipped));
      on_end(count);
    } catch (const std::exception& error) {
      on_end(std::string(error.what()));
    }
  });
}

void start_probe(const std::shared_ptr<AppState>& state, const ChannelPtr& channel) {
  ProbeFiles files = state->files.copy();
  if (files.empty()) return send_event(channel, done_event());
  // Emptied before the worker starts, so that a page reading meanwhile sees no results of the last
  // identification.
  state->probe_results.replace({});
  state->probe_failures.replace({});
  ProbeTools tools = installed_probe_tools();
  auto refused = state->workers.start([state, files = std::move(files), tools = std::move(tools), channel] {
    ProbeRunOutcome outcome = run_probe(files, tools, state->job, state->cancel, channel);
    // The links the scan passed over come first, then the failures of this run, in one list.
    std::vector<FileMessage> failures = state->scan_skipped.copy();
    failures.insert(failures.end(), outcome.failures.begin(), outcome.failures.end());
    state->probe_results.replace(std::move(outcome.results));
    state->probe_failures.replace(std::move(failures));
    send_event(channel, done_event());
  });
  if (refused) {
    // The empty path stands for a failure that belongs to no file; "done" still follows, so a page
    // waiting for it is released.
    state->probe_failures.replace({FileMessage{"", "failed to start the probe thread: " + *refused}});
    send_event(channel, done_event());
  }
}

namespace {

// Stores what a run came to; a page may start the next run once it hears "done".
void finish_processing(AppState& state, const ProcessRunProduct& product, std::vector<FileMessage> probe_failures,
                       const ChannelPtr& channel) {
  // Counted here because the next line moves the list away.
  uint64_t failure_count = probe_failures.size();
  state.process_messages.replace(run_messages(std::move(probe_failures), product));
  state.process_results.replace(product.results);
  state.last_run.replace(product.run_id);
  state.processing.store(false);
  send_event(channel,
             process_done_event(product.total, product.errors.size(), product.warnings.size(), failure_count));
}

}  // namespace

std::optional<std::string> start_processing(const std::shared_ptr<AppState>& state, const ChannelPtr& channel) {
  // exchange sets the flag and tells its old value in one step, so of two calls at once just one
  // goes on. It comes before take(), or a refused call would lose the stored selections.
  if (state->processing.exchange(true)) return "processing is already running";
  std::vector<FileSelection> selections = state->selections.take();
  std::vector<FileMessage> probe_failures = state->probe_failures.copy();
  if (selections.empty()) {
    state->process_results.replace({});
    finish_processing(*state, {}, std::move(probe_failures), channel);
    return std::nullopt;
  }

  // An identification run since the selections were stored may have moved
  // the files their indexes point to.
  std::vector<ProbedFile> probed = state->probe_results.copy();
  if (auto fault = check_selections(selections, probed)) {
    // The flag is given back, or each later run would be refused.
    state->processing.store(false);
    return fault;
  }
  state->process_results.replace({});
  // Clears a stop left from an earlier run; done before the worker starts, so a stop asked for
  // during this run is kept.
  state->cancel->store(false);
  auto refused = state->workers.start([state, selections = std::move(selections), probed = std::move(probed),
                                       probe_failures = std::move(probe_failures), channel]() mutable {
    // Read once, on the worker: a preference changed after this does not reach the run.
    const Preferences chosen = state->settings.copy().preferences;
    const EditOptions options{.hard_links = chosen.hard_links, .originals = chosen.originals, .sidecars = chosen.sidecars};
    ProcessRunProduct product =
        process_selections(std::move(selections), probed, channel, state->job, state->cancel, options, nullptr, "window");
    finish_processing(*state, product, std::move(probe_failures), channel);
  });
  if (refused) {
    state->processing.store(false);
    return refused;
  }
  return std::nullopt;
}

std::variant<Json, std::string> last_run_summary(AppState& state) {
  auto id = state.last_run.copy();
  if (!id) return Json(nullptr);
  auto loaded = load_run_record(*id);
  if (auto* fault = std::get_if<std::string>(&loaded)) return *fault;
  const auto& run = std::get<RunRecord>(loaded);
  // A run of 5 files of which 2 can no longer be restored gives files 5 and restorable 3.
  return Json{{"id", run.id}, {"files", run.files.size()}, {"restorable", restorable_files(run)}};
}

std::optional<std::string> start_undo(const std::shared_ptr<AppState>& state, std::string run_id,
                                      std::function<void(std::variant<Json, std::string>)> on_end) {
  // Only the run this backend just did: a server's caller names no record of
  // another program's runs, whose files may lie outside its libraries.
  if (state->last_run.copy() != run_id) return "run " + run_id + " is not the last run of this window";
  if (state->processing.exchange(true)) return "processing is already running";
  auto refused = state->workers.start([state, run_id = std::move(run_id), on_end = std::move(on_end)] {
    auto loaded = load_run_record(run_id);
    if (auto* fault = std::get_if<std::string>(&loaded)) {
      // Cleared before on_end, as on success below, so that the callback may itself start the next
      // run.
      state->processing.store(false);
      return on_end(*fault);
    }
    UndoProduct product = undo_run(std::get<RunRecord>(loaded));
    // The undo is the run the window may take back next.
    if (product.run_id) state->last_run.replace(product.run_id);
    state->processing.store(false);
    on_end(Json{{"restored", product.restored.size()},
                {"warnings", json_array(product.warnings)},
                {"refused", json_array(product.refused)}});
  });
  // No worker will clear the flag when none started.
  if (refused) state->processing.store(false);
  return refused;
}

}  // namespace tarnwick
