#include "process/journal_registry.hpp"

#include <string>

#include "core/sweep.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "process/journal.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// An entry is named after its journal ("<base>.tarnwick-<pid>-<n>.journal",
// unique within a process) with this suffix, which the folder sweep does not
// take for one of its own leftovers.
constexpr std::string_view kEntrySuffix = ".where";
// An entry holds one path: longer than any a system takes is not an entry.
constexpr uint64_t kMaxEntryBytes = 128 * 1024;

std::optional<fs::path> registry_folder() {
  auto state = platform::local_state_dir();
  if (!state) return std::nullopt;
  return *state / "tarnwick" / "journals";
}

// The process that wrote `entry`, read from its name.
std::optional<uint32_t> entry_owner(const fs::path& entry) {
  std::string name = utf8_lossy(entry.filename().native());
  if (!name.ends_with(kEntrySuffix)) return std::nullopt;
  auto leftover = folder_leftover(std::string_view(name).substr(0, name.size() - kEntrySuffix.size()));
  if (!leftover || leftover->kind != FolderLeftover::Kind::journal) return std::nullopt;
  return leftover->pid;
}

std::optional<fs::path> listed_journal(const fs::path& entry) {
  std::string text;
  if (platform::read_small_file(entry, kMaxEntryBytes, text) || text.empty()) return std::nullopt;
  return fs::path(text);
}

}  // namespace

std::optional<fs::path> register_journal(const fs::path& journal_path) {
  auto folder = registry_folder();
  if (!folder) return std::nullopt;
  fs::path entry = *folder / (journal_path.filename().native() + std::string(kEntrySuffix));
  if (write_file_atomically(entry, fs::absolute(journal_path).native())) return std::nullopt;
  return entry;
}

void unregister_journal(const std::optional<fs::path>& entry) {
  std::error_code ignored;
  if (entry) fs::remove(*entry, ignored);
}

void recover_registered_journals(uint32_t current_pid) {
  auto folder = registry_folder();
  if (!folder) return;
  std::error_code ec;
  fs::directory_iterator entries(*folder, ec);
  if (ec) return;
  for (const auto& item : entries) {
    auto owner = entry_owner(item.path());
    if (!owner || *owner == current_pid || platform::process_alive(*owner)) continue;
    // A journal already gone is no work for recover_journal.
    auto journal = listed_journal(item.path());
    if (journal) recover_journal(*journal);
    std::error_code ignored;
    if (!journal || !fs::exists(*journal, ignored)) fs::remove(item.path(), ignored);
  }
}

}  // namespace tarnwick
