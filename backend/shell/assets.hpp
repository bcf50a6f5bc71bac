#pragma once
// The page files compiled into the executable, served through our scheme.
#include <cstddef>
#include <span>
#include <string_view>

namespace tarnwick::shell {

struct Asset {
  std::string_view path;  // relative to the site root, no leading slash
  std::string_view content_type;
  std::string_view bytes;
};

// Generated at build time from the built pages.
std::span<const Asset> embedded_assets();

// The asset at `path` (leading slashes ignored); a folder path gives its
// index.html. Null when there is none.
const Asset* find_asset(std::string_view path);

}  // namespace tarnwick::shell
