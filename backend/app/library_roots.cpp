/*
 * Resolves the given folders to canonical paths up front, so that a requested path, resolved in a
 * like way, can be compared with them.
 */
#include "app/library_roots.hpp"

#include <algorithm>

#include "core/file_names.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

std::variant<std::vector<fs::path>, std::string> resolve_library_roots(const std::vector<std::string>& given) {
  std::vector<fs::path> roots;
  for (const std::string& root : given) {
    std::error_code ec;
    fs::path resolved = fs::canonical(root, ec);
    // The first entry that fails ends the call, so a partial list is never returned.
    if (ec || !fs::is_directory(resolved, ec)) return "the library " + root + " is not a folder";
    roots.push_back(resolved);
  }
  return roots;
}

bool inside_library_roots(const std::vector<fs::path>& roots, const fs::path& path) {
  if (roots.empty()) return true;
  if (!path.is_absolute()) return false;
  std::error_code ec;
  // Unlike canonical, weakly_canonical accepts a path whose tail does not exist yet.
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  return std::ranges::any_of(roots, [&](const fs::path& root) { return lies_in(resolved, root); });
}

}  // namespace tarnwick
