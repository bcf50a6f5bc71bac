#pragma once
// The folders a browser may open on a server: every path a request carries
// must lie inside one of them once its symbolic links are resolved.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick {

// The roots with their links resolved; a root that is not a folder is a fault.
std::variant<std::vector<std::filesystem::path>, std::string> resolve_library_roots(
    const std::vector<std::string>& given);

// Whether `path` (absolute), its links resolved as far as it exists and the
// rest normalised, is one of `roots` or lies below one. An empty list of
// roots allows every path (the desktop, the harness).
bool inside_library_roots(const std::vector<std::filesystem::path>& roots, const std::filesystem::path& path);

}  // namespace tarnwick
