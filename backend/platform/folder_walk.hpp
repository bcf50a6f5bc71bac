#pragma once
// Walking a folder tree by its listings alone: a name's type and its file's
// identity come from the listing, so a tree of many thousand files costs
// about what reading its folders costs, not a system call per file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tarnwick::platform {

// The system's own form of a name (bytes here, UTF-16 on Windows).
using NativeName = std::basic_string_view<std::filesystem::path::value_type>;

// One name of a folder listing, as the listing gave it.
struct FolderEntry {
  enum class Kind { file, folder, link, other };
  NativeName name;  // valid only during the call that gives it
  Kind kind = Kind::other;
  // For a file: the same device and inode the file's stamp gives.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Gives every entry under `root` to `visit` with the folder it lies in (the
// path as reached from `root`), depth first in the listing's order: a folder
// is given before its contents. A link to a folder is followed only when it
// is `root` itself; folders that cannot be read are passed over. Nothing
// happens when `root` is not a folder.
//
// POSIX: readdir's d_type and d_ino, one fstat per folder for the device (it
// only changes at mount points); names of unknown type and folders whose
// inode numbers do not match what stat gives are asked about one by one.
// A Windows form would list with FindFirstFileExW (FIND_FIRST_EX_LARGE_FETCH):
// a reparse point is a link and never entered, and the identity is the
// volume serial number and file id (GetFileInformationByHandleEx with
// FileIdInfo on the folder, FileIdExtdDirectoryInformation for its entries),
// the same pair its file stamp must use.
using EntryVisitor = std::function<void(const std::filesystem::path& folder, const FolderEntry& entry)>;
void walk_folder(const std::filesystem::path& root, const EntryVisitor& visit);

}  // namespace tarnwick::platform
