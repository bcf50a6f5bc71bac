#include "process/replacements.hpp"

#include <string>

#include "core/sweep.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// An entry is named after its output with this suffix, which the folder
// sweep does not take for one of its own leftovers.
constexpr std::string_view kEntrySuffix = ".where";
// Two paths: longer than any a system takes is not an entry.
constexpr uint64_t kMaxEntryBytes = 256 * 1024;

std::optional<fs::path> registry_folder() {
  auto state = platform::local_state_dir();
  if (!state) return std::nullopt;
  return *state / "tarnwick" / "replacing";
}

std::optional<fs::path> entry_of(const fs::path& output) {
  auto folder = registry_folder();
  if (!folder) return std::nullopt;
  return *folder / (output.filename().native() + std::string(kEntrySuffix));
}

// The process that wrote `entry`, read from its name.
std::optional<uint32_t> entry_owner(const fs::path& entry) {
  std::string name = utf8_lossy(entry.filename().native());
  if (!name.ends_with(kEntrySuffix)) return std::nullopt;
  auto leftover = folder_leftover(std::string_view(name).substr(0, name.size() - kEntrySuffix.size()));
  if (!leftover || leftover->kind != FolderLeftover::Kind::remux_output) return std::nullopt;
  return leftover->pid;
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
  auto folder = registry_folder();
  if (!folder) return;
  std::error_code ec;
  fs::directory_iterator entries(*folder, ec);
  if (ec) return;
  for (const auto& item : entries) {
    auto owner = entry_owner(item.path());
    if (!owner || *owner == current_pid || platform::process_alive(*owner)) continue;
    // Done or not, the entry goes: an output whose destination holds a file
    // is a leftover like any other, and the original is in the Trash.
    if (auto found = listed(item.path())) finish(*found);
    std::error_code ignored;
    fs::remove(item.path(), ignored);
  }
}

}  // namespace tarnwick
