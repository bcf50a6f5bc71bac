#include "platform/trash.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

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

namespace tarnwick::platform {

namespace {

// A `.trashinfo` holds two short lines; anything far larger is not one.
constexpr uint64_t kMaxInfoBytes = 64 * 1024;
// The deletion time is written in whole seconds, after the move began.
constexpr int64_t kSecondsSlack = 1;

std::optional<struct stat> status_of(const fs::path& path) {
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) return std::nullopt;
  return found;
}

// The top of the file system `folder` lies on: the last folder up the path
// on the same device.
fs::path top_of_file_system(const fs::path& folder) {
  fs::path top = fs::absolute(folder).lexically_normal();
  auto device = status_of(top);
  if (!device) return top;
  while (top.has_parent_path() && top.parent_path() != top) {
    auto parent = status_of(top.parent_path());
    if (!parent || parent->st_dev != device->st_dev) break;
    top = top.parent_path();
  }
  return top;
}

// Where a trash entry's `Path` is relative to: the top of a volume's own
// trash, none for the home trash (whose paths are absolute).
struct TrashRoot {
  fs::path folder;
  std::optional<fs::path> top;
};

std::vector<TrashRoot> trash_roots(const fs::path& original) {
  std::vector<TrashRoot> roots = {{fs::path(g_get_user_data_dir()) / "Trash", std::nullopt}};
  const fs::path top = top_of_file_system(folder_of(original));
  const std::string uid = std::to_string(::getuid());
  roots.push_back({top / ".Trash" / uid, top});
  roots.push_back({top / (".Trash-" + uid), top});
  return roots;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> line_value(std::string_view text, std::string_view key) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == '=')
      return std::string(line.substr(key.size() + 1));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// "2027-01-02T15:21:03" in local time, as the entry is written.
std::optional<int64_t> deletion_seconds(const std::string& text) {
  struct tm when {};
  char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &when);
  if (!end || *end != '\0') return std::nullopt;
  when.tm_isdst = -1;
  time_t seconds = ::mktime(&when);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

// Whether the entry at `info` names `original`, moved between `from` and `to`.
bool entry_fits(const fs::path& info, const TrashRoot& root, const fs::path& original, int64_t from, int64_t to) {
  std::string text;
  if (read_small_file(info, kMaxInfoBytes, text) || !text.starts_with("[Trash Info]")) return false;
  auto path = line_value(text, "Path");
  auto date = line_value(text, "DeletionDate");
  if (!path || !date) return false;
  fs::path named = percent_decoded(*path);
  if (named.is_relative() && root.top) named = *root.top / named;
  if (named.lexically_normal() != fs::absolute(original).lexically_normal()) return false;
  auto seconds = deletion_seconds(*date);
  return seconds && *seconds + kSecondsSlack >= from && *seconds <= to + kSecondsSlack;
}

bool is_file(const fs::path& path, uint64_t device, uint64_t inode) {
  auto found = status_of(path);
  return found && found->st_dev == device && found->st_ino == inode;
}

}  // namespace

std::optional<TrashedFile> find_in_trash(const fs::path& original, int64_t from, int64_t to, uint64_t device,
                                         uint64_t inode) {
  // The trash names a file after its own name, with a number after the part
  // before its first dot when that name is taken ("Film.2.mkv").
  const std::string name = original.filename().native();
  const std::string stem = name.substr(0, name.find('.'));
  for (const auto& root : trash_roots(original)) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root.folder / "info", ec)) {
      const std::string info_name = entry.path().filename().native();
      if (!info_name.starts_with(stem) || !info_name.ends_with(".trashinfo")) continue;
      fs::path file = root.folder / "files" / info_name.substr(0, info_name.size() - std::strlen(".trashinfo"));
      if (!is_file(file, device, inode) || !entry_fits(entry.path(), root, original, from, to)) continue;
      return TrashedFile{file, entry.path()};
    }
  }
  return std::nullopt;
}

bool still_in_trash(const TrashedFile& trashed, uint64_t device, uint64_t inode) {
  return is_file(trashed.file, device, inode) && status_of(trashed.info).has_value();
}

std::optional<std::string> restore_from_trash(const TrashedFile& trashed, const fs::path& destination) {
  if (auto error = rename_no_replace(trashed.file, destination)) return error;
  flush_folder(folder_of(destination));
  // An entry left without its file is ignored by file managers; a failure
  // to remove it changes nothing for the file.
  std::error_code ignored;
  fs::remove(trashed.info, ignored);
  return std::nullopt;
}

std::optional<std::string> delete_from_trash(const TrashedFile& trashed) {
  std::error_code error;
  fs::remove(trashed.file, error);
  if (error) return error.message();
  fs::remove(trashed.info, error);
  return std::nullopt;
}

}  // namespace tarnwick::platform
