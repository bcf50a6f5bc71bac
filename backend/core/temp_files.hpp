#pragma once
// Working files a tool reads while it runs (tags files, options files). They
// live in the temporary folder as "tarnwick-<kind>-<pid>-<n>.<extension>", so
// a later start can tell whose they are and sweep those of copies that died.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A fresh name; n comes from one counter for the whole process.
std::filesystem::path new_temporary_file_path(std::string_view kind, std::string_view extension);

// A fresh name beside `base` for a run's working file: "<base>.tarnwick-<pid>-<n>"
// and `suffix` (".tmp.mkv", ".journal", ".part"), the names the folder sweep
// knows as leftovers (folder_leftover). n comes from the same counter.
std::filesystem::path temporary_path_beside(const std::filesystem::path& base, std::string_view suffix);

// The working files beside the media (temporary_path_beside's names) are
// recorded as ours, in the user's state folder ("<state>/tarnwick/working"),
// from before they are made until they are gone: a sweep removes only
// recorded files, never one that merely has such a name. A record that
// cannot be written leaves the file to stay, should its run die.
void record_working_file(const std::filesystem::path& file);
void drop_working_file_record(const std::filesystem::path& file);
bool is_recorded_working_file(const std::filesystem::path& file);

// Writes `bytes` to `path`, replacing whatever has that name; gives the
// system's error text on failure.
std::optional<std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces `file` with `text` so that after a crash its name holds the old
// contents or the new, never a torn file: written beside as
// "<name>.tarnwick-<pid>-<n>.part" (a leftover the folder sweep knows),
// flushed to disk, then renamed over. Gives the failure text; the part file
// is gone on every path.
std::optional<std::string> write_file_atomically(const std::filesystem::path& file, std::string_view text);

}  // namespace tarnwick
