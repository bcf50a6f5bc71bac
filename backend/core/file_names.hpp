#pragma once
// The naming rules every part of the backend shares: what a file's
// extension and stem are, the episode name, and when two paths are the same.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tarnwick {

// Text after the last "." of the final component; none when there is no "."
// or the only "." is the first character, or the component is "..".
// Letter case is kept; none when the text is not valid UTF-8.
std::optional<std::string> extension_of(const std::filesystem::path& path);

// The final component up to that last "." (the whole name when there is no
// extension); none when there is no final component.
std::optional<std::string> stem_of(const std::filesystem::path& path);

// The text of a path after its last separator: "AC\DC Live.mkv" is one name
// here and a folder and a name on Windows. The Stream Selector cuts names by
// the same rule, with the separators the shell tells it.
std::string_view base_name(std::string_view path, std::string_view separators = platform::path_separators());

// A name up to its extension's "." (the whole name when it has none).
std::string_view name_stem(std::string_view name);

// True for ".mkv" and ".mp4" in any letter case.
bool is_wanted_media(const std::filesystem::path& path);
// The same for a bare file name, as a folder listing gives it.
bool is_wanted_media_name(std::string_view name);

// "s<digits>e<digits>" anywhere, any case, becomes "S01E05"; otherwise the
// stem itself. A mark of several episodes keeps them all, each as the name
// joins it: "s1e4e5" gives "S01E04E05", "S01E04-E05" stays "S01E04-E05".
std::string episode_name_from_stem(std::string_view stem);

// Where the first episode mark ("s<digits>e<digits>", as above) starts in
// the stem, in bytes; none without one.
std::optional<size_t> episode_mark_at(std::string_view stem);

// The episode name of a file path (stems that are not valid text give "").
std::string episode_name_of(const std::filesystem::path& path);

// A control character (U+0000 to U+001F, U+007F): a line break in a file
// name breaks every listing and script that reads it.
bool has_control_character(std::string_view name);

// A name for a file beside another: not empty, not "." or "..", without a
// separator (it would lead out of the folder) and without a control
// character. New stems (renames, episode stems) follow it; existing files
// keep whatever name they have.
bool is_plain_file_name(std::string_view name);

// The folder a file lies in; "." for a bare file name.
using platform::folder_of;

// Exact comparison, component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `path` is `folder` or lies below it, component by component.
bool lies_in(const std::filesystem::path& path, const std::filesystem::path& folder);

// The path as text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);
// The same of a path in the system's own form, with no path object made.
std::string native_path_text(const std::filesystem::path::string_type& native);

// Sizes are told in MB of 2^20 bytes.
inline constexpr uint64_t kBytesPerMb = 1048576;

// A size as people read it: "4.2 GB" from a gigabyte up, else "12.5 MB"
// (binary units, as the rest of the program counts them).
std::string size_text(uint64_t bytes);

// The file's size in MB; none when it cannot be read.
std::optional<double> file_size_mb(const std::filesystem::path& path);

}  // namespace tarnwick
