#include "platform/trash.hpp"

#include <gio/gio.h>

namespace tarnwick::platform {

namespace fs = std::filesystem;

// GIO's trash of local files: a rename into the trash folder of the file's
// own file system after its `.trashinfo` is written, never a copy.
std::optional<std::string> move_to_trash(const fs::path& file) {
  GFile* handle = g_file_new_for_path(file.c_str());
  GError* error = nullptr;
  const bool trashed = g_file_trash(handle, nullptr, &error);
  g_object_unref(handle);
  if (trashed) return std::nullopt;
  std::string reason = error ? error->message : "the file could not be moved to the Trash";
  if (error) g_error_free(error);
  return reason;
}

}  // namespace tarnwick::platform
