#include "core/scan.hpp"

#include "core/file_names.hpp"
#include "core/sweep.hpp"
#include "platform/process.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // follows links
}

// Before a folder is listed, what dead runs left in it is dealt with: an
// edit cut short is rolled back before anything reads its file.
void sweep(const fs::path& folder) {
  sweep_stale_leftovers(folder, platform::current_process_id());
}

void walk(const fs::path& root, std::vector<fs::path>& found) {
  sweep(root);
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    std::error_code ignored;
    if (it->is_directory(ignored)) sweep(path);  // before the walk goes into it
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
    else if (names_regular_file(path) && is_wanted_media(path)) {
      sweep(folder_of(path));
      found.push_back(path);
    }
  }
  return found;
}

}  // namespace tarnwick
