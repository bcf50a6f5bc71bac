#pragma once
// The remembered window placement: settings.json.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tarnwick {

struct Settings {
  std::optional<int32_t> window_x;
  std::optional<int32_t> window_y;
  std::optional<int32_t> streams_window_x;
  std::optional<int32_t> streams_window_y;
  bool operator==(const Settings&) const = default;

  std::optional<std::pair<int32_t, int32_t>> main_position() const;
  std::optional<std::pair<int32_t, int32_t>> streams_position() const;
};

// Any failure (missing, unreadable, not UTF-8, malformed, out of range) gives
// all four values absent.
Settings parse_settings(std::string_view text);
Settings load_settings(const std::filesystem::path& path);

std::string settings_text(const Settings& settings);

// Creates the folder as needed; failures are ignored.
void save_settings(const std::filesystem::path& path, const Settings& settings);

}  // namespace tarnwick
