#pragma once
// The desktop's wastebasket: files put there can be brought back by the
// user's file manager, under their old name.
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::platform {

// Moves `file` to the desktop Trash as the system keeps it: on Linux the
// freedesktop.org trash (the home trash, or the `.Trash-$UID` folder at the
// top of another file system), with a `.trashinfo` naming its path and the
// time; on Windows the Recycle Bin. A move within the file system only: a
// file whose file system has no trash of its own is refused rather than
// copied, and stays where it is. Gives the system's reason on failure.
std::optional<std::string> move_to_trash(const std::filesystem::path& file);

}  // namespace tarnwick::platform
