/*
 * Sorts what dead processes left in a folder: journals go to recover_journal, which may have to
 * undo an edit first, and the rest is deleted.
 */
#include "process/leftovers.hpp"

#include "core/sweep.hpp"
#include "process/journal.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

void sweep_stale_leftovers(const fs::path& folder, uint32_t current_pid) {
  for_each_dead_leftover(folder, current_pid, [](const fs::path& path, const FolderLeftover& leftover) {
    if (leftover.kind == FolderLeftover::Kind::journal) return recover_journal(path);
    std::error_code ignored;
    fs::remove(path, ignored);
  });
}

}  // namespace tarnwick
