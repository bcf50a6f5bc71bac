#pragma once
// Being told when files in a tree of folders are written, moved in or
// changed, instead of looking again and again.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tarnwick::platform {

// What happened to a name in a watched folder.
struct FolderChange {
  enum class Kind {
    written,       // a file was closed after it was written
    moved_in,      // a file was moved (or renamed) to this name
    modified,      // a file's contents changed: someone is writing it
    folder_added,  // a folder was made or moved in: watch it and look inside
    folder_gone,   // a folder was moved away: its tree is no longer watched
    overflow,      // the system dropped changes: look at the folders again
  };
  Kind kind;
  std::filesystem::path path;  // empty for overflow
};

// Watches folders. Not shared between threads.
class FolderWatch {
 public:
  // A watch of no folder yet; the system's error text when none can be made.
  static std::variant<FolderWatch, std::string> open();
  FolderWatch(FolderWatch&& other) noexcept;
  FolderWatch& operator=(FolderWatch&&) = delete;
  ~FolderWatch();

  // Watches `root` and every folder below it (a link to a folder is followed
  // only as `root`). Gives what went wrong: a folder that cannot be watched,
  // or too few watches allowed, naming the system setting to raise.
  std::optional<std::string> add_tree(const std::filesystem::path& root);

  // Stops watching `folder` and the folders below it.
  void remove_tree(const std::filesystem::path& folder);

  // Waits up to `timeout` for changes and gives them in the order they
  // happened; none when the time ran out first.
  std::vector<FolderChange> wait(std::chrono::milliseconds timeout);

  size_t watched_folders() const { return folders_.size(); }

 private:
  explicit FolderWatch(int handle) : handle_(handle) {}
  std::optional<std::string> add_folder(const std::filesystem::path& folder, bool is_root);

  int handle_;  // the inotify descriptor (a Windows form keeps one directory handle per root)
  std::unordered_map<int, std::filesystem::path> folders_;  // by watch descriptor
};

}  // namespace tarnwick::platform
