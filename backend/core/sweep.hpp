#pragma once
// Removes temporary files and folders left by copies of the program that are
// no longer running. Every such name carries its owner's process id.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

// The owner's process id when `name` is one of ours: "tarnwick-<pid>" (a web
// view data folder), "tarnwick-tags-<pid>[-...].xml" (a tags file) or
// "tarnwick-options-<pid>[-...].json" (a tool's options file).
struct StaleCandidate {
  uint32_t pid;
  bool is_folder;
};
std::optional<StaleCandidate> stale_candidate(std::string_view name);

// Reads a decimal process id that fits 32 bits; one leading "+" allowed.
std::optional<uint32_t> parse_pid(std::string_view text);

// Sweeps `temp_dir`, keeping our own leftovers and those of live processes.
// Failures are ignored.
void sweep_stale_files(const std::filesystem::path& temp_dir, uint32_t current_pid);

// What a run leaves beside a file while it works on it, named
// "<base>.tarnwick-<pid>-<n>" and a suffix: a remux output (".tmp.mkv"), the
// journal of an in-place edit (".journal"), or a file written beside its
// final name before it is renamed over it (".part").
struct FolderLeftover {
  enum class Kind { remux_output, journal, part };
  uint32_t pid;
  Kind kind;
};
std::optional<FolderLeftover> folder_leftover(std::string_view name);

// "<state>/tarnwick/<name>": where one kind of work under way is listed
// (journals, replacements), so that the next start can finish what a crash
// or a kill cut short; none without a local state folder.
std::optional<std::filesystem::path> work_list_folder(std::string_view name);

// The entries of work list `name` (each named after a leftover of `kind`
// followed by `suffix`) whose process is neither `current_pid` nor running.
std::vector<std::filesystem::path> abandoned_entries(std::string_view name, std::string_view suffix,
                                                     FolderLeftover::Kind kind, uint32_t current_pid);

// The owner's process id when `name` is a temporary remux output.
std::optional<uint32_t> remux_leftover_pid(std::string_view name);

// Whether a file beside the media is one of ours ("<name>.tarnwick-..."): a
// temporary output or another working file of a run, never a library file.
bool is_our_temporary_name(std::string_view name);

// Removes the unfinished atomic writes (".part") of processes that are gone
// from `folder`. Failures are ignored.
void remove_dead_parts(const std::filesystem::path& folder, uint32_t current_pid);

// Calls `act(path, leftover)` for each leftover in `folder` of a process
// that is gone, regular files that a run recorded as its own only.
void for_each_dead_leftover(const std::filesystem::path& folder, uint32_t current_pid,
                            const std::function<void(const std::filesystem::path&, const FolderLeftover&)>& act);

}  // namespace tarnwick
