/*
 * Finds what ended runs left behind by the process id in each name, in the temporary folder, in
 * folders of media and in the work lists under the local state folder. A leftover counts as dead
 * when its id is neither the current process nor a living one. Dead entries are then removed,
 * passed to a callback or returned as a list, depending on the function.
 */
#include "core/sweep.hpp"

#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

std::optional<uint32_t> parse_pid(std::string_view text) { return read_unsigned<uint32_t>(text); }

std::optional<StaleCandidate> stale_candidate(std::string_view name) {
  constexpr std::string_view kFolderPrefix = "tarnwick-";
  if (name.starts_with(kFolderPrefix)) {
    // "tarnwick-412" is a folder of process 412. "tarnwick-tags-412.xml" has the same prefix but
    // no number after it, so it falls through to the file kinds.
    if (auto pid = parse_pid(name.substr(kFolderPrefix.size()))) return StaleCandidate{*pid, true};
  }
  // Files a tool reads while it runs: tags files and options files.
  struct FileKind {
    std::string_view prefix, suffix;
  };
  constexpr FileKind kFileKinds[] = {{"tarnwick-tags-", ".xml"}, {"tarnwick-options-", ".json"}};
  for (const auto& [prefix, suffix] : kFileKinds) {
    // The length test keeps the subtraction below from going under zero.
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
      continue;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // For "tarnwick-tags-412-3.xml" the middle is "412-3" and the id 412. Without a dash, find
    // gives npos and the whole middle is taken.
    std::string_view pid_text = middle.substr(0, middle.find('-'));
    if (auto pid = parse_pid(pid_text)) return StaleCandidate{*pid, false};
  }
  return std::nullopt;
}

// Looser than folder_leftover: neither an id nor a known suffix is needed.
bool is_our_temporary_name(std::string_view name) { return name.find(".tarnwick-") != std::string_view::npos; }

// Takes a name apart from its end: "Film.tarnwick-412-3.part" loses ".part", then the marker
// splits off "412-3", giving process 412 and the kind part.
std::optional<FolderLeftover> folder_leftover(std::string_view name) {
  constexpr std::string_view kMarker = ".tarnwick-";
  struct Suffix {
    std::string_view text;
    FolderLeftover::Kind kind;
  };
  constexpr Suffix kSuffixes[] = {{".tmp.mkv", FolderLeftover::Kind::remux_output},
                                  {".journal", FolderLeftover::Kind::journal},
                                  {".part", FolderLeftover::Kind::part}};
  for (const auto& suffix : kSuffixes) {
    if (!name.ends_with(suffix.text)) continue;
    std::string_view rest = name.substr(0, name.size() - suffix.text.size());
    // The last marker counts, since the name before it may hold the marker as well.
    size_t marker = rest.rfind(kMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    std::string_view numbers = rest.substr(marker + kMarker.size());
    size_t dash = numbers.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view counter = numbers.substr(dash + 1);
    // The counter is checked for digits but not converted, so its length cannot overflow anything.
    if (counter.empty() || counter.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    auto pid = parse_pid(numbers.substr(0, dash));
    if (!pid) return std::nullopt;
    return FolderLeftover{*pid, suffix.kind};
  }
  return std::nullopt;
}

std::optional<uint32_t> remux_leftover_pid(std::string_view name) {
  auto leftover = folder_leftover(name);
  if (!leftover || leftover->kind != FolderLeftover::Kind::remux_output) return std::nullopt;
  return leftover->pid;
}

void for_each_dead_leftover(const fs::path& folder, uint32_t current_pid,
                            const std::function<void(const fs::path&, const FolderLeftover&)>& act) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return;
  for (const auto& entry : entries) {
    auto leftover = folder_leftover(utf8_lossy(entry.path().filename().native()));
    if (!leftover || leftover->pid == current_pid || platform::process_alive(leftover->pid)) continue;
    // A name of the pattern is not enough: only what a run recorded as its
    // own is ever touched.
    std::error_code ignored;
    if (!entry.is_regular_file(ignored) || !is_recorded_working_file(entry.path())) continue;
    act(entry.path(), *leftover);
    // The record goes only once the name is gone, so a file that act left alone or failed to
    // remove can be met again by a later sweep. symlink_status does not follow links, so a
    // dangling link still counts as there.
    if (!fs::exists(fs::symlink_status(entry.path(), ignored))) drop_working_file_record(entry.path());
  }
}

// Journals and remux outputs are passed over and, still being there, keep their records.
void remove_dead_parts(const fs::path& folder, uint32_t current_pid) {
  for_each_dead_leftover(folder, current_pid, [](const fs::path& path, const FolderLeftover& leftover) {
    std::error_code ignored;
    if (leftover.kind == FolderLeftover::Kind::part) fs::remove(path, ignored);
  });
}

void sweep_stale_files(const fs::path& temp_dir, uint32_t current_pid) {
  std::error_code ec;
  fs::directory_iterator entries(temp_dir, ec);
  if (ec) return;
  for (const auto& entry : entries) {
    auto candidate = stale_candidate(utf8_lossy(entry.path().filename().native()));
    if (!candidate || candidate->pid == current_pid || platform::process_alive(candidate->pid))
      continue;
    std::error_code ignored;
    // A folder goes with everything in it. Errors are ignored, so one stubborn entry does not stop
    // the sweep.
    if (candidate->is_folder)
      fs::remove_all(entry.path(), ignored);
    else
      fs::remove(entry.path(), ignored);
  }
}

// Builds the path without creating the folder; abandoned_entries treats a missing one as an empty
// list.
std::optional<fs::path> work_list_folder(std::string_view name) {
  auto state = platform::local_state_dir();
  if (!state) return std::nullopt;
  return *state / "tarnwick" / std::string(name);
}

std::vector<fs::path> abandoned_entries(std::string_view name, std::string_view suffix, FolderLeftover::Kind kind,
                                        uint32_t current_pid) {
  std::vector<fs::path> abandoned;
  auto folder = work_list_folder(name);
  if (!folder) return abandoned;
  std::error_code ec;
  fs::directory_iterator entries(*folder, ec);
  if (ec) return abandoned;
  for (const auto& item : entries) {
    std::string entry = utf8_lossy(item.path().filename().native());
    if (!entry.ends_with(suffix)) continue;
    // An entry is named as a leftover plus the list's own suffix, which has to come off first
    // because folder_leftover looks for the kind at the end of the name.
    auto leftover = folder_leftover(std::string_view(entry).substr(0, entry.size() - suffix.size()));
    if (!leftover || leftover->kind != kind) continue;
    if (leftover->pid == current_pid || platform::process_alive(leftover->pid)) continue;
    // Collected, not removed: what happens to the entries is left to the caller.
    abandoned.push_back(item.path());
  }
  return abandoned;
}

}  // namespace tarnwick
