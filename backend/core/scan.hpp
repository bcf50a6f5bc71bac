#pragma once
// Turns dropped folders and files into the list of media files to identify.
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick {

// Folders are walked depth first in the system's listing order, without
// following links to folders inside them; dropped files are kept as given.
// Missing and unreadable paths are skipped. No de-duplication, no sorting.
std::vector<std::filesystem::path> scan_paths(const std::vector<std::string>& paths);

}  // namespace tarnwick
