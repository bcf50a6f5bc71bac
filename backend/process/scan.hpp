#pragma once
// Turns dropped folders and files into the list of media files to identify.
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick {

// Folders are walked depth first in the system's listing order, without
// following links to folders inside them; dropped files are kept as given.
// Missing and unreadable paths are skipped. No sorting.
//
// The files are given as path text: a path object per file would cost more
// than the walk itself in a library of many thousand files.
//
// Each file is listed once, however often it is met (a folder and a file in
// it, a hard link): the same device and inode means the same file. A link to
// a media file is listed as its target, which is what gets processed; the
// link is left as it is. Our own temporary files ("<name>.tarnwick-...") are
// never listed, and the remux outputs that dead runs left in a folder where
// one is met are removed.
std::vector<std::filesystem::path::string_type> scan_paths(const std::vector<std::string>& paths);

}  // namespace tarnwick
