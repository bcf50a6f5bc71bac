#pragma once
// The step of a remux between its original going to the Trash and the
// verified output taking the original's name: listed in the user's state
// folder ("<state>/tarnwick/replacing"), one entry per output, so that a
// copy killed in between has its output put in place by the next start (or
// by a sweep of the folder) instead of removed as a leftover.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarnwick {

// Lists `output` (a verified remux output, "<base>.tarnwick-<pid>-<n>.tmp.mkv")
// as the file to take `destination`'s name once the file there is gone. The
// entry to remove afterwards; none when the state folder cannot be written.
std::optional<std::filesystem::path> register_replacement(const std::filesystem::path& output,
                                                          const std::filesystem::path& destination);

// Removes an entry of register_replacement; failures are ignored.
void unregister_replacement(const std::optional<std::filesystem::path>& entry);

// For `output`, a remux output of a copy that is gone: when it is listed and
// its destination is free, renames it there and removes the entry. Whether
// it is now in place.
bool finish_replacement(const std::filesystem::path& output);

// Finishes every listed replacement of copies that are no longer running
// and removes their entries; an output whose destination is taken is left
// to the folder sweep. Failures are ignored.
void finish_registered_replacements(uint32_t current_pid);

}  // namespace tarnwick
