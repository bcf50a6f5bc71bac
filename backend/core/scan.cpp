#include "core/scan.hpp"

#include <set>

#include "core/file_names.hpp"
#include "core/sweep.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// What a scan has found so far.
struct Listing {
  std::vector<fs::path> files;
  std::set<std::pair<uint64_t, uint64_t>> listed;  // device and inode: each file once, under whatever name it was met
  std::set<fs::path> folders_with_ours;     // where our temporary files were met
};

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // follows links
}

// The path to identify and process for `path`, or none when it is not a
// wanted media file. A link to a file stands for its target: the target is
// what gets rewritten, and the link stays as it is, still pointing at it
// (replacing the link itself would leave the target untouched).
// `entry` answers from what the folder listing said of the name's type, so
// most names cost no system call.
std::optional<fs::path> media_file(const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  if (!is_wanted_media(path)) return std::nullopt;
  std::error_code ec;
  if (!entry.is_symlink(ec)) return entry.is_regular_file(ec) ? std::optional(path) : std::nullopt;
  fs::path target = fs::canonical(path, ec);
  if (ec || !is_wanted_media(target) || is_our_temporary_name(target.filename().native()) ||
      !names_regular_file(target))
    return std::nullopt;
  return target;
}

void add(Listing& listing, const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  if (is_our_temporary_name(path.filename().native())) {
    listing.folders_with_ours.insert(folder_of(path));
    return;
  }
  auto file = media_file(entry);
  if (!file) return;
  auto stamp = platform::file_stamp(*file);
  if (!stamp || !listing.listed.insert({stamp->device, stamp->inode}).second) return;
  listing.files.push_back(std::move(*file));
}

void walk(const fs::path& root, Listing& listing) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) add(listing, *it);
}

}  // namespace

std::vector<fs::path> scan_paths(const std::vector<std::string>& paths) {
  Listing listing;
  for (const auto& text : paths) {
    fs::path path(text);
    std::error_code ec;
    if (fs::is_directory(path, ec))
      walk(path, listing);
    else {
      // an edit of this file cut short is rolled back before anything reads it
      listing.folders_with_ours.insert(folder_of(path));
      add(listing, fs::directory_entry(path, ec));
    }
  }
  // What runs that are gone left is dealt with before anything reads these
  // folders: edits cut short are rolled back, temporary outputs removed. What
  // live runs (this one included) have there stays.
  for (const auto& folder : listing.folders_with_ours) sweep_stale_leftovers(folder, platform::current_process_id());
  return std::move(listing.files);
}

}  // namespace tarnwick
