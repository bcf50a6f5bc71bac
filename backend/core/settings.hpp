#pragma once
// What settings.json remembers: the window placement and the choices the
// user makes in the windows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json.hpp"
#include "core/record_fields.hpp"

namespace tarnwick {

// What processing does with a file that has other hard links (names of the
// same bytes, as a download client's seeding copy has): leave it alone,
// write this name as a new file and leave the others the old bytes, or edit
// the shared bytes in place for every name.
enum class HardLinks { skip, separate, edit };

// "skip", "separate", "edit"; the words the command line and settings.json
// use.
std::string_view hard_links_word(HardLinks choice);
std::optional<HardLinks> read_hard_links(std::string_view word);

// What becomes of a file that a new one replaces: it goes to the desktop
// Trash, where it can be restored, or it is gone.
enum class Originals { trash, remove };

// "trash", "delete".
std::string_view originals_word(Originals choice);
std::optional<Originals> read_originals(std::string_view word);

// What becomes of the files beside a video once a remux has merged them:
// they stay (subtitle downloaders manage them and would fetch them again),
// or go to the desktop Trash.
enum class Sidecars { keep, trash };

// "keep", "trash".
std::optional<Sidecars> read_sidecars(std::string_view word);

// How many days the records of runs are kept unless the user says otherwise,
// and the most a setting may ask for.
inline constexpr uint32_t kDefaultKeepRunsDays = 30;
inline constexpr uint32_t kMaxKeepRunsDays = 36500;

// The choices the windows offer; the pages read and change them whole.
struct Preferences {
  // Sync also marks the tracks in each file's original language.
  bool mark_original = false;
  // Episodes are renamed after their episode name ("S01E02")...
  bool rename_episodes = true;
  // ...after the show's name their current name holds ("Bright Harbor S01E02").
  bool keep_show_name = false;
  Originals originals = Originals::trash;
  HardLinks hard_links = HardLinks::skip;
  Sidecars sidecars = Sidecars::keep;
  // How long the records of runs, which undo reads, are kept.
  uint32_t keep_runs_days = kDefaultKeepRunsDays;
  bool operator==(const Preferences&) const = default;
};

// The record's table: its JSON writer, reader and page type follow it.
const RecordFields<Preferences>& preferences_fields();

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
