#include "process/replacements.hpp"

#include <string>

#include "core/sweep.hpp"
#include "core/temp_files.hpp"
#include "platform/files.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// An entry is named after its output with this suffix, which the folder
// sweep does not take for one of its own leftovers.
constexpr std::string_view kEntrySuffix = ".where";
// Two paths: longer than any a system takes is not an entry.
constexpr uint64_t kMaxEntryBytes = 256 * 1024;

constexpr std::string_view kList = "replacing";

std::optional<fs::path> entry_of(const fs::path& output) {
  auto folder = work_list_folder(kList);
  if (!folder) return std::nullopt;
  return *folder / (output.filename().native() + std::string(kEntrySuffix));
}

// The output and its destination, one NUL between them: no path holds one.
struct Listed {
  fs::path output;
  fs::path destination;
};

std::optional<Listed> listed(const fs::path& entry) {
  std::string text;
  if (platform::read_small_file(entry, kMaxEntryBytes, text)) return std::nullopt;
  size_t split = text.find('\0');
  if (split == std::string::npos || split == 0 || split + 1 == text.size()) return std::nullopt;
  return Listed{text.substr(0, split), text.substr(split + 1)};
}

bool something_at(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// Puts the listed output in place when its destination is free; whether it
// is there now.
bool finish(const Listed& item) {
  if (!something_at(item.output) || something_at(item.destination)) return false;
  if (platform::rename_no_replace(item.output, item.destination)) return false;
  platform::flush_folder(platform::folder_of(item.destination));
  drop_working_file_record(item.output);
  return true;
}

}  // namespace

std::optional<fs::path> register_replacement(const fs::path& output, const fs::path& destination) {
  auto entry = entry_of(output);
  if (!entry) return std::nullopt;
  std::string text = fs::absolute(output).native();
  text.push_back('\0');
  text += fs::absolute(destination).native();
  if (write_file_atomically(*entry, text)) return std::nullopt;
  return entry;
}

void unregister_replacement(const std::optional<fs::path>& entry) {
  std::error_code ignored;
  if (entry) fs::remove(*entry, ignored);
}

bool finish_replacement(const fs::path& output) {
  auto entry = entry_of(output);
  if (!entry) return false;
  auto item = listed(*entry);
  if (!item || !finish(*item)) return false;
  unregister_replacement(entry);
  return true;
}

void finish_registered_replacements(uint32_t current_pid) {
  for (const auto& entry : abandoned_entries(kList, kEntrySuffix, FolderLeftover::Kind::remux_output, current_pid)) {
    // Done or not, the entry goes: an output whose destination holds a file
    // is a leftover like any other, and the original is in the Trash.
    if (auto found = listed(entry)) finish(*found);
    std::error_code ignored;
    fs::remove(entry, ignored);
  }
}

}  // namespace tarnwick
