/*
 * Finds an embedded page file by exact match, after bringing the request path into the table's
 * form.
 */
#include "app/page_assets.hpp"

#include <string>

namespace tarnwick {

const Asset* find_asset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string wanted(path);
  // "/" becomes "index.html" and "/docs/" becomes "docs/index.html"; "/docs" stays "docs" and gets
  // no index.
  if (wanted.empty() || wanted.back() == '/') wanted += "index.html";
  for (const Asset& asset : embedded_assets())
    if (asset.path == wanted) return &asset;
  return nullptr;
}

}  // namespace tarnwick
