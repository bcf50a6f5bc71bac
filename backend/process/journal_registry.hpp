#pragma once
// The in-place edits under way, listed in the user's state folder
// ("<state>/tarnwick/journals"): one entry per journal, holding its path. A
// copy that dies mid-edit leaves its entry behind, and the next start of any
// copy rolls that edit back without waiting for a scan of its folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarnwick {

// Lists `journal_path`, a journal already on the disk. The entry to remove
// once the journal is gone; none when the state folder cannot be written
// (the folder sweep still finds the journal).
std::optional<std::filesystem::path> register_journal(const std::filesystem::path& journal_path);

// Removes an entry of register_journal; failures are ignored.
void unregister_journal(const std::optional<std::filesystem::path>& entry);

// Rolls back the listed edits of copies that are no longer running and
// removes their entries; an entry whose roll-back fails stays for the next
// start. A journal whose file was replaced meanwhile is removed and its file
// left alone. Failures are ignored. Gives the files restored.
std::vector<std::filesystem::path> recover_registered_journals(uint32_t current_pid);

}  // namespace tarnwick
