#include "process/leftovers.hpp"

#include "core/sweep.hpp"
#include "process/journal.hpp"
#include "process/replacements.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

void sweep_stale_leftovers(const fs::path& folder, uint32_t current_pid) {
  for_each_dead_leftover(folder, current_pid, [](const fs::path& path, const FolderLeftover& leftover) {
    if (leftover.kind == FolderLeftover::Kind::journal) {
      recover_journal(path);
      return;
    }
    // A verified output whose original went to the Trash takes its place.
    if (leftover.kind == FolderLeftover::Kind::remux_output && finish_replacement(path)) return;
    std::error_code ignored;
    fs::remove(path, ignored);
  });
}

}  // namespace tarnwick
