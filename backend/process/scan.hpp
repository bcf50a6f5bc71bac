#pragma once
// Turns dropped folders and files into the list of media files to identify.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "probe/probed_files.hpp"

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
// a media file inside the folders given (or the folder of a file given) is
// listed under its own name and processed as its target; a link that leaves
// them is not listed, and lands in `skipped` with the reason. Our own
// temporary files ("<name>.tarnwick-...") are never listed, and the remux
// outputs that dead runs left in a folder where one is met are removed.
std::vector<std::filesystem::path::string_type> scan_paths(const std::vector<std::string>& paths,
                                                            std::vector<FileMessage>* skipped = nullptr);

// The folders `paths` give, resolved: each folder given, and the folder of
// each file given. What a link must lead into to be processed.
std::vector<std::filesystem::path> given_folders(const std::vector<std::string>& paths);

// Why the link `path` is not processed ("skipped: a link to /x/a.mkv,
// outside the folders given"); none for a file that is not a link, or a
// link whose target lies in one of `folders`.
std::optional<std::string> link_refusal(const std::filesystem::path& path,
                                        const std::vector<std::filesystem::path>& folders);

}  // namespace tarnwick
