#pragma once
// File operations whose guarantees the system's calls give and the standard
// library does not.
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

}  // namespace tarnwick::platform
