#pragma once
// Where things live on this system.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

std::filesystem::path temp_dir();

// A program's file name on this system: "mkvmerge" here, "mkvmerge.exe" on
// Windows.
std::string program_file_name(std::string_view name);

// The user's per-application data root ($XDG_DATA_HOME, else ~/.local/share).
std::optional<std::filesystem::path> local_data_dir();

// The user's per-application cache root ($XDG_CACHE_HOME, else ~/.cache):
// things that can be thrown away and made again.
std::optional<std::filesystem::path> local_cache_dir();

// The user's per-application state root ($XDG_STATE_HOME, else
// ~/.local/state): what must outlive a crash but is no document.
std::optional<std::filesystem::path> local_state_dir();

std::optional<std::filesystem::path> executable_path();

// First executable named `name` on the program search path.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name);

// The media player used for previews: where the system installs it.
std::filesystem::path vlc_path();

// The characters that separate folders in a path's text: "/" here, "\" and
// "/" on Windows. Elsewhere "\" is an ordinary character of a name.
std::string_view path_separators();

}  // namespace tarnwick::platform
