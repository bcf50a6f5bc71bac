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

}  // namespace tarnwick::platform
