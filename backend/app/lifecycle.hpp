#pragma once
// Building the shared state at start-up and the steps that end a run.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state.hpp"

namespace tarnwick {

// Names the folder of settings.json under the local data folder.
inline constexpr const char* kApplicationId = "org.tarnwick.Tarnwick";

// Where settings.json lives; none when the local data folder is unknown.
std::optional<std::filesystem::path> default_settings_path();

// What every start does before it reads a file: roll back the in-place
// edits of copies that died, finish their replacements, and sweep the
// temporary files (tags and options files, web view folders) they left.
// Gives the files whose edit was rolled back.
std::vector<std::filesystem::path> recover_what_dead_copies_left();

// What the start-up hook does before any window exists: load the settings,
// recover what dead copies left, create the job, build the state.
std::shared_ptr<AppState> start_backend(const std::filesystem::path& settings_path);

// Stores the Stream Selector's last position (when known) and writes the
// settings file.
void save_settings_at_shutdown(AppState& state,
                               std::optional<std::pair<int32_t, int32_t>> streams_position);

// Sets the cancel flag, closes the job (every running tool ends with exit
// status 2) and waits for every worker the state owns; none starts after.
void stop_workers(AppState& state);

}  // namespace tarnwick
