#pragma once
// The desktop's wastebasket: files put there can be brought back by the
// user's file manager, under their old name.
#include <cstdint>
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

// A file in the Trash: its data, and the entry that says where it came from.
struct TrashedFile {
  std::filesystem::path file;
  std::filesystem::path info;
  bool operator==(const TrashedFile&) const = default;
};

// Which file of the Trash `original` became when it was moved there between
// `from` and `to` (seconds since 1970): the entry that names `original`, with
// a deletion time in that span, whose file is still the one that was moved
// (`device` and `inode`: a move keeps them). The system does not say where it
// put a file, so it is looked up; none when no entry fits.
std::optional<TrashedFile> find_in_trash(const std::filesystem::path& original, int64_t from, int64_t to,
                                         uint64_t device, uint64_t inode);

// Whether `trashed` is still in the Trash and still that file.
bool still_in_trash(const TrashedFile& trashed, uint64_t device, uint64_t inode);

// Takes a file out of the Trash to `destination` (never over another file;
// the same file system), then drops its entry. Gives the reason on failure.
std::optional<std::string> restore_from_trash(const TrashedFile& trashed, const std::filesystem::path& destination);

// Deletes a trashed file for good, with its entry.
std::optional<std::string> delete_from_trash(const TrashedFile& trashed);

}  // namespace tarnwick::platform
