#include "process/scan.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "core/file_names.hpp"
#include "core/sweep.hpp"
#include "platform/files.hpp"
#include "platform/folder_walk.hpp"
#include "platform/process.hpp"
#include "process/leftovers.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

struct FileId {
  uint64_t device;
  uint64_t inode;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  size_t operator()(const FileId& id) const { return std::hash<uint64_t>()(id.inode * 31 + id.device); }
};

// What a scan has found so far.
struct Listing {
  std::vector<fs::path> given_folders;  // resolved: the folders given, and those of the files given
  std::vector<FileMessage>* skipped = nullptr;
  std::set<fs::path> skipped_links;  // each told once
  std::vector<fs::path::string_type> files;
  std::unordered_set<FileId, FileIdHash> listed;  // each file once, under whatever name it was met
  std::set<fs::path> folders_with_ours;           // where our temporary files were met
};

void add_file(Listing& listing, fs::path::string_type path, FileId id) {
  if (listing.listed.insert(id).second) listing.files.push_back(std::move(path));
}

// A link to a file is listed under its own name and processed as its
// target, which is what gets rewritten; a rename renames the link.
void add_link(Listing& listing, const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::canonical(link, ec);
  if (ec || !is_wanted_media(target) || is_our_temporary_name(target.filename().native()) ||
      !fs::is_regular_file(target, ec))
    return;
  if (auto refusal = link_refusal(link, listing.given_folders)) {
    if (listing.skipped && listing.skipped_links.insert(link).second)
      listing.skipped->push_back({path_text(link), *refusal});
    return;
  }
  if (auto stamp = platform::file_stamp(target)) add_file(listing, link.native(), {stamp->device, stamp->inode});
}

// The text of `folder / name`.
fs::path::string_type joined(const fs::path& folder, platform::NativeName name) {
  fs::path::string_type text;
  text.reserve(folder.native().size() + 1 + name.size());
  text.append(folder.native());
  if (!text.empty() && text.back() != fs::path::preferred_separator) text += fs::path::preferred_separator;
  text.append(name);
  return text;
}

// One name of a folder's listing: the listing says what it is and which
// file, so a media file costs no system call.
void add_entry(Listing& listing, const fs::path& folder, const platform::FolderEntry& entry) {
  if (is_our_temporary_name(entry.name)) {
    listing.folders_with_ours.insert(folder);
    return;
  }
  if (!is_wanted_media_name(entry.name)) return;
  if (entry.kind == platform::FolderEntry::Kind::file)
    add_file(listing, joined(folder, entry.name), {entry.device, entry.inode});
  else if (entry.kind == platform::FolderEntry::Kind::link)
    add_link(listing, fs::path(joined(folder, entry.name)));
}

void add_dropped_file(Listing& listing, const fs::path& path) {
  // an edit of this file cut short is rolled back before anything reads it
  listing.folders_with_ours.insert(folder_of(path));
  if (is_our_temporary_name(path.filename().native()) || !is_wanted_media(path)) return;
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec) return;
  if (fs::is_symlink(status)) return add_link(listing, path);
  if (!fs::is_regular_file(status)) return;
  if (auto stamp = platform::file_stamp(path)) add_file(listing, path.native(), {stamp->device, stamp->inode});
}

}  // namespace

std::vector<fs::path> given_folders(const std::vector<std::string>& paths) {
  std::vector<fs::path> folders;
  for (const auto& text : paths) {
    std::error_code ec;
    fs::path folder = fs::is_directory(text, ec) ? fs::path(text) : folder_of(text);
    if (fs::path resolved = fs::canonical(folder, ec); !ec) folders.push_back(resolved);
  }
  return folders;
}

std::optional<std::string> link_refusal(const fs::path& path, const std::vector<fs::path>& folders) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::nullopt;
  fs::path target = fs::canonical(path, ec);
  if (ec) return "skipped: a link that leads nowhere";
  if (std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) { return lies_in(target, folder); }))
    return std::nullopt;
  return "skipped: a link to " + path_text(target) + ", outside the folders given";
}

std::vector<fs::path::string_type> scan_paths(const std::vector<std::string>& paths,
                                              std::vector<FileMessage>* skipped) {
  Listing listing;
  listing.skipped = skipped;
  listing.given_folders = given_folders(paths);
  auto visit = [&](const fs::path& folder, const platform::FolderEntry& entry) { add_entry(listing, folder, entry); };
  for (const auto& text : paths) {
    fs::path path(text);
    std::error_code ec;
    if (fs::is_directory(path, ec))
      platform::walk_folder(path, visit);
    else
      add_dropped_file(listing, path);
  }
  // What runs that are gone left is dealt with before anything reads these
  // folders: edits cut short are rolled back, temporary outputs removed. What
  // live runs (this one included) have there stays.
  for (const auto& folder : listing.folders_with_ours) sweep_stale_leftovers(folder, platform::current_process_id());
  return std::move(listing.files);
}

}  // namespace tarnwick
