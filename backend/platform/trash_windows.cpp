#include "platform/trash.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace tarnwick::platform {

namespace fs = std::filesystem;

// The shell's delete with undo allowed sends the file to the Recycle Bin of
// its volume; no dialog, no question. It gives no system error code, only
// its own.
std::optional<std::string> move_to_trash(const fs::path& file) {
  std::wstring from = fs::absolute(file).native();
  from.push_back(L'\0');  // the list of names ends with an empty one
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  const int result = ::SHFileOperationW(&operation);
  if (result != 0) return "the shell could not move the file to the Recycle Bin (code " + std::to_string(result) + ")";
  if (operation.fAnyOperationsAborted) return "moving the file to the Recycle Bin was cancelled";
  return std::nullopt;
}

// The Recycle Bin keeps each file as "$R..." beside a "$I..." record of its
// path and time, in a folder per user on each volume; reading those records
// is not built yet, so a run's original is not found there and its undo is
// refused with this reason.
std::optional<TrashedFile> find_in_trash(const fs::path&, int64_t, int64_t, uint64_t, uint64_t) { return std::nullopt; }

bool still_in_trash(const TrashedFile&, uint64_t, uint64_t) { return false; }

std::optional<std::string> restore_from_trash(const TrashedFile&, const fs::path&) {
  return "files are not taken back from the Recycle Bin yet";
}

std::optional<std::string> delete_from_trash(const TrashedFile&) {
  return "files are not deleted from the Recycle Bin yet";
}

}  // namespace tarnwick::platform
