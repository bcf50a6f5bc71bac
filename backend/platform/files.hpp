#pragma once
// File operations whose guarantees the system's calls give and the standard
// library does not.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::platform {

// Renames `from` to `to` atomically, failing with the "file exists" error
// when `to` is taken. Gives the system's error text on failure.
std::optional<std::string> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// Renames `from` over `to` atomically (same file system).
std::optional<std::string> rename_replace(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Forces the file's contents, and its folder's entry, to the disk, so a
// rename that follows never exposes a half-written file after a crash.
std::optional<std::string> flush_to_disk(const std::filesystem::path& file);

// What makes a file the same file under any name: its device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file `path` names, links followed; none when it
// cannot be read.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace tarnwick::platform
