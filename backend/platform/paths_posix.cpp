/*
 * Answers where things live on a POSIX system from environment variables, with fixed fallbacks for
 * the temporary folder and the player. The data, cache and state roots share one lookup in
 * xdg_dir, and nothing here creates a folder.
 */
#include "platform/paths.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include <unistd.h>

namespace tarnwick::platform {

namespace fs = std::filesystem;

std::string program_file_name(std::string_view name) { return std::string(name); }

fs::path temp_dir() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

namespace {

// $`variable` when it names an absolute folder, else `fallback` under the
// home folder (the XDG base directory rule).
std::optional<fs::path> xdg_dir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && fs::path(value).is_absolute()) return fs::path(value);
  // An empty HOME counts as unset, since joining to it would give a relative path.
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> local_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> local_state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }

std::optional<fs::path> executable_path() {
  std::error_code ec;
  // Resolves the link Linux keeps to the running program's file.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self;
}

std::optional<fs::path> find_on_search_path(std::string_view name) {
  const char* search = std::getenv("PATH");
  if (!search) return std::nullopt;
  std::string_view rest(search);
  while (true) {
    size_t colon = rest.find(':');
    // Without a colon the length is npos, which takes all that is left. "/a::/b" tries "/a", skips
    // the empty part, then tries "/b".
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      // Folders usually pass the X_OK test too, as it means they may be entered, so they are ruled
      // out separately.
      if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate))
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

fs::path vlc_path() { return find_on_search_path("vlc").value_or("/usr/bin/vlc"); }

std::string_view path_separators() { return "/"; }

}  // namespace tarnwick::platform
