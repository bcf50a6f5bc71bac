#include "process/journal_registry.hpp"

#include <string>

#include "core/sweep.hpp"
#include "core/temp_files.hpp"
#include "platform/files.hpp"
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

constexpr std::string_view kList = "journals";

std::optional<fs::path> listed_journal(const fs::path& entry) {
  std::string text;
  if (platform::read_small_file(entry, kMaxEntryBytes, text) || text.empty()) return std::nullopt;
  return fs::path(text);
}

}  // namespace

std::optional<fs::path> register_journal(const fs::path& journal_path) {
  auto folder = work_list_folder(kList);
  if (!folder) return std::nullopt;
  fs::path entry = *folder / (journal_path.filename().native() + std::string(kEntrySuffix));
  if (write_file_atomically(entry, fs::absolute(journal_path).native())) return std::nullopt;
  return entry;
}

void unregister_journal(const std::optional<fs::path>& entry) {
  std::error_code ignored;
  if (entry) fs::remove(*entry, ignored);
}

std::vector<fs::path> recover_registered_journals(uint32_t current_pid) {
  std::vector<fs::path> restored;
  for (const auto& entry : abandoned_entries(kList, kEntrySuffix, FolderLeftover::Kind::journal, current_pid)) {
    // A journal already gone is no work for recover_journal.
    auto journal = listed_journal(entry);
    if (journal)
      if (auto file = recover_journal(*journal)) restored.push_back(*file);
    std::error_code ignored;
    if (!journal || !fs::exists(*journal, ignored)) fs::remove(entry, ignored);
  }
  return restored;
}

}  // namespace tarnwick
