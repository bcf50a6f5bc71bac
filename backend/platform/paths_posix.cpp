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

std::optional<fs::path> local_data_dir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && fs::path(data_home).is_absolute()) return fs::path(data_home);
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> local_cache_dir() {
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  if (cache_home && fs::path(cache_home).is_absolute()) return fs::path(cache_home);
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".cache";
  return std::nullopt;
}

std::optional<fs::path> local_state_dir() {
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home && fs::path(state_home).is_absolute()) return fs::path(state_home);
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "state";
  return std::nullopt;
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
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
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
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
