#pragma once
// The page files compiled into the executable: the shell serves them through
// its scheme, the server over HTTP.
#include <cstddef>
#include <span>
#include <string_view>

namespace tarnwick {

// What the pages may load and run, wherever they are served.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'";

struct Asset {
  std::string_view path;  // relative to the site root, no leading slash
  std::string_view content_type;
  std::string_view bytes;
};

// Generated at build time from the built pages; each executable that serves
// pages links its own copy.
std::span<const Asset> embedded_assets();

// The asset at `path` (leading slashes ignored); a folder path gives its
// index.html. Null when there is none.
const Asset* find_asset(std::string_view path);

}  // namespace tarnwick
