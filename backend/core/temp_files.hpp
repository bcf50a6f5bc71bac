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

// Writes `bytes` to `path`, replacing whatever has that name; gives the
// system's error text on failure.
std::optional<std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tarnwick
