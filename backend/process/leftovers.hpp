#pragma once
// Cleaning up after runs that are gone (a copy killed mid-run): what they
// left beside the media files they worked on.
#include <cstdint>
#include <filesystem>

namespace tarnwick {

// In `folder`, the in-place edits of processes that are gone are rolled back
// from their journals, their remux outputs and unfinished writes removed
// (an output listed to take the place of an original sent to the Trash is
// put there instead).
// What live runs (this one included) have there stays. Failures are ignored.
void sweep_stale_leftovers(const std::filesystem::path& folder, uint32_t current_pid);

}  // namespace tarnwick
