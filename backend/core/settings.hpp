#pragma once
// What settings.json remembers: the window placement and the choices the
// user makes in the windows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/json.hpp"

namespace tarnwick {

// The choices the windows offer; the pages read and change them whole.
struct Preferences {
  // Sync also marks the tracks in each file's original language.
  bool mark_original = false;
  // Episodes are renamed after their episode name ("S01E02")...
  bool rename_episodes = true;
  // ...after the show's name their current name holds ("Bright Harbor S01E02").
  bool keep_show_name = false;
  bool operator==(const Preferences&) const = default;
};

Json to_json(const Preferences& preferences);
// The record as the pages send it: every member, of its type.
std::variant<Preferences, std::string> read_preferences(const Json& value);

struct Settings {
  std::optional<int32_t> window_x;
  std::optional<int32_t> window_y;
  std::optional<int32_t> streams_window_x;
  std::optional<int32_t> streams_window_y;
  Preferences preferences;
  bool operator==(const Settings&) const = default;

  std::optional<std::pair<int32_t, int32_t>> main_position() const;
  std::optional<std::pair<int32_t, int32_t>> streams_position() const;
};

// Any failure (missing, unreadable, not UTF-8, malformed, out of range) gives
// the defaults: no positions, every preference as it starts.
Settings parse_settings(std::string_view text);
Settings load_settings(const std::filesystem::path& path);

std::string settings_text(const Settings& settings);

// Creates the folder as needed; failures are ignored.
void save_settings(const std::filesystem::path& path, const Settings& settings);

}  // namespace tarnwick
