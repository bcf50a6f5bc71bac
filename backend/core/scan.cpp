#include "core/scan.hpp"

#include "core/file_names.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // follows links
}

void walk(const fs::path& root, std::vector<fs::path>& found) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (is_wanted_media(path) && names_regular_file(path)) found.push_back(path);
  }
}

}  // namespace

std::vector<fs::path> scan_paths(const std::vector<std::string>& paths) {
  std::vector<fs::path> found;
  for (const auto& text : paths) {
    fs::path path(text);
    std::error_code ec;
    if (fs::is_directory(path, ec))
      walk(path, found);
    else if (names_regular_file(path) && is_wanted_media(path))
      found.push_back(path);
  }
  return found;
}

}  // namespace tarnwick
