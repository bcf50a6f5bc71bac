/*
 * Brings the shared state up and takes it down again. At start the settings are loaded before old
 * run records are pruned, because the number of days to keep them comes from those settings. The
 * closing steps work on the same AppState: one writes its settings, the other ends its workers.
 */
#include "app/lifecycle.hpp"

#include "core/sweep.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "process/journal_registry.hpp"
#include "process/replacements.hpp"
#include "process/run_record.hpp"

namespace tarnwick {

std::optional<std::filesystem::path> default_settings_path() {
  auto data = platform::local_data_dir();
  if (!data) return std::nullopt;
  return *data / kApplicationId / "settings.json";
}

std::vector<std::filesystem::path> recover_what_dead_copies_left() {
  const uint32_t pid = platform::current_process_id();
  std::vector<std::filesystem::path> restored = recover_registered_journals(pid);
  finish_registered_replacements(pid);
  sweep_stale_files(platform::temp_dir(), pid);
  return restored;
}

std::shared_ptr<AppState> start_backend(const std::filesystem::path& settings_path) {
  auto state = std::make_shared<AppState>();
  state->settings_path = settings_path;
  state->settings.replace(load_settings(settings_path));
  recover_what_dead_copies_left();
  // Records of old runs go, with the originals they kept in the Trash.
  prune_run_records(state->settings.copy().preferences.keep_runs_days, now_ms());
  return state;
}

void save_settings_at_shutdown(AppState& state,
                               std::optional<std::pair<int32_t, int32_t>> streams_position) {
  // The position is set and the file written within one call, so the saved file includes it;
  // without a position the stored coordinates stay unchanged.
  state.settings.with([&](Settings& settings) {
    if (streams_position) {
      settings.streams_window_x = streams_position->first;
      settings.streams_window_y = streams_position->second;
    }
    save_settings(state.settings_path, settings);
  });
}

void stop_workers(AppState& state) {
  // The flag and the closed job come before the join, which would otherwise wait for running tools
  // to finish by themselves.
  state.cancel->store(true);
  state.job->close();
  state.workers.join_all();
}

}  // namespace tarnwick
