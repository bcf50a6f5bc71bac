/*
 * Collects inotify events for a tree of folders and turns them into FolderChange records. add_tree
 * puts one watch on each folder it reaches, and folders_ maps the kernel's watch descriptor back
 * to the path it was added under. wait needs that map because an event carries only a descriptor
 * and a bare name. A folder that appears later is merely reported as folder_added, so its tree is
 * unwatched until the caller passes it to add_tree.
 */
#include "platform/folder_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/folder_walk.hpp"

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace {

// IN_CREATE and IN_MOVED_FROM are asked for only because of folders; kind_of drops both for files.
// IN_EXCL_UNLINK silences files that were deleted while still open.
constexpr uint32_t kFolderMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_CREATE |
                                 IN_ONLYDIR | IN_EXCL_UNLINK;

constexpr const char* kWatchLimitFile = "/proc/sys/fs/inotify/max_user_watches";

std::string watch_limit_text() {
  std::ifstream limit(kWatchLimitFile);
  std::string now;
  limit >> now;
  return now.empty() ? "" : " (now " + now + ")";
}

std::optional<FolderChange::Kind> kind_of(uint32_t mask) {
  using Kind = FolderChange::Kind;
  // Tested first because an overflow event belongs to no watch. The folder test must precede the
  // file tests, or a folder moved in would be reported as moved_in.
  if (mask & IN_Q_OVERFLOW) return Kind::overflow;
  if (mask & IN_ISDIR) {
    if (mask & (IN_CREATE | IN_MOVED_TO)) return Kind::folder_added;
    if (mask & IN_MOVED_FROM) return Kind::folder_gone;
    return std::nullopt;
  }
  if (mask & IN_CLOSE_WRITE) return Kind::written;
  if (mask & IN_MOVED_TO) return Kind::moved_in;
  if (mask & IN_MODIFY) return Kind::modified;
  return std::nullopt;
}

bool under(const fs::path& path, const fs::path& folder) {
  // Compares whole path components, so "/a/b/c" is under "/a/b" but "/a/bc" is not. A folder
  // counts as under itself.
  auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

}  // namespace

std::variant<FolderWatch, std::string> FolderWatch::open() {
  // Non-blocking, because wait reads until the queue is empty and its last read would otherwise
  // hang.
  int handle = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (handle < 0) return std::string("cannot watch folders: ") + std::strerror(errno);
  return FolderWatch(handle);
}

FolderWatch::FolderWatch(FolderWatch&& other) noexcept
    : handle_(other.handle_), folders_(std::move(other.folders_)) {
  // Marks the source as empty so that its destructor does not close the descriptor now owned here.
  other.handle_ = -1;
}

FolderWatch::~FolderWatch() {
  if (handle_ >= 0) ::close(handle_);
}

std::optional<std::string> FolderWatch::add_folder(const fs::path& folder, bool is_root) {
  // Folders below the root are never entered through a link.
  uint32_t mask = kFolderMask | (is_root ? 0 : IN_DONT_FOLLOW);
  int watch = ::inotify_add_watch(handle_, folder.c_str(), mask);
  if (watch >= 0) {
    // Adding a folder that is already watched yields the same descriptor, so this replaces the old
    // path instead of adding an entry.
    folders_[watch] = folder;
    return std::nullopt;
  }
  if (errno == ENOSPC)
    return "too few inotify watches to watch " + folder.string() + " (" + std::to_string(folders_.size()) +
           " folders watched): raise the system setting fs.inotify.max_user_watches" +
           watch_limit_text() + ", for example with \"sysctl fs.inotify.max_user_watches=1048576\", or use --poll";
  return "cannot watch " + folder.string() + ": " + std::strerror(errno);
}

std::optional<std::string> FolderWatch::add_tree(const fs::path& root) {
  if (auto fault = add_folder(root, true)) return fault;
  std::optional<std::string> fault;
  // Each folder is visited before its own listing is read, so its watch is already in place by
  // then. A subfolder made in between is listed, reported as an event, or both.
  walk_folder(root, [&](const fs::path& folder, const FolderEntry& entry) {
    if (fault || entry.kind != FolderEntry::Kind::folder) return;
    fs::path child = folder / fs::path(fs::path::string_type(entry.name));
    // A folder gone since it was listed is simply not watched.
    if (auto failed = add_folder(child, false); failed && fs::exists(child)) fault = failed;
  });
  return fault;
}

void FolderWatch::remove_tree(const fs::path& folder) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (under(it->second, folder)) {
      ::inotify_rm_watch(handle_, it->first);
      // The IN_IGNORED event that the removal causes then finds nothing left to erase in wait.
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<FolderChange> FolderWatch::wait(std::chrono::milliseconds timeout) {
  std::vector<FolderChange> changes;
  pollfd ready{handle_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return changes;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    ssize_t length = ::read(handle_, buffer, sizeof buffer);
    if (length <= 0) break;  // EAGAIN: everything queued has been read
    for (char* at = buffer; at < buffer + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // The name's length includes its padding: "a.mkv" is padded to 16 bytes, so with the 16-byte
      // header the next event starts 32 bytes on.
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_IGNORED) {
        // The kernel has dropped this watch, for instance because the folder was deleted.
        folders_.erase(event->wd);
        continue;
      }
      auto kind = kind_of(event->mask);
      if (!kind) continue;
      if (*kind == FolderChange::Kind::overflow) {
        changes.push_back({*kind, {}});
        continue;
      }
      auto folder = folders_.find(event->wd);
      if (folder == folders_.end() || event->len == 0) continue;
      changes.push_back({*kind, folder->second / event->name});
    }
  }
  return changes;
}

}  // namespace tarnwick::platform
