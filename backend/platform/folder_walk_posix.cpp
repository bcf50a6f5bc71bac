#include "platform/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

FolderEntry::Kind kind_of_type(unsigned char type) {
  if (type == DT_REG) return FolderEntry::Kind::file;
  if (type == DT_DIR) return FolderEntry::Kind::folder;
  if (type == DT_LNK) return FolderEntry::Kind::link;
  return FolderEntry::Kind::other;
}

FolderEntry::Kind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FolderEntry::Kind::file;
  if (S_ISDIR(mode)) return FolderEntry::Kind::folder;
  if (S_ISLNK(mode)) return FolderEntry::Kind::link;
  return FolderEntry::Kind::other;
}

// One open folder's listing. The listing's inode numbers are taken as the
// files' own once the first file shows that stat agrees (file systems that
// stack others, such as overlays, may not); until then, and where it does
// not, each file is asked about.
class Listing {
 public:
  Listing(DIR* dir, uint64_t device) : dir_(dir), device_(device) {}

  // Fills in the entry's kind and identity; false when the name is gone.
  bool describe(const dirent& found, FolderEntry& entry) {
    entry.kind = kind_of_type(found.d_type);
    if (found.d_type != DT_UNKNOWN && entry.kind != FolderEntry::Kind::file) return true;
    if (entry.kind == FolderEntry::Kind::file && listing_holds_) {
      entry.device = device_;
      entry.inode = found.d_ino;
      return true;
    }
    struct stat info {};
    if (::fstatat(::dirfd(dir_.get()), found.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    entry.kind = kind_of_mode(info.st_mode);
    entry.device = static_cast<uint64_t>(info.st_dev);
    entry.inode = static_cast<uint64_t>(info.st_ino);
    if (entry.kind == FolderEntry::Kind::file && !checked_) {
      checked_ = true;
      listing_holds_ = info.st_ino == found.d_ino && static_cast<uint64_t>(info.st_dev) == device_;
    }
    return true;
  }

  dirent* next() { return ::readdir(dir_.get()); }
  int open_child(const char* name) const {
    return ::openat(::dirfd(dir_.get()), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }

 private:
  std::unique_ptr<DIR, CloseDir> dir_;
  uint64_t device_;
  bool checked_ = false;
  bool listing_holds_ = false;
};

// Walks the open folder `fd` (taken over) reached as `folder`.
void walk(int fd, const fs::path& folder, const EntryVisitor& visit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return (void)::close(fd);
  DIR* dir = ::fdopendir(fd);
  if (!dir) return (void)::close(fd);
  Listing listing(dir, static_cast<uint64_t>(info.st_dev));
  // A failed read ends the listing as its end does: what was read is kept.
  while (dirent* found = listing.next()) {
    const char* name = found->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    FolderEntry entry;
    entry.name = name;
    if (!listing.describe(*found, entry)) continue;
    visit(folder, entry);
    if (entry.kind != FolderEntry::Kind::folder) continue;
    // Never through a link, even one put in the folder's place just now.
    int child = listing.open_child(name);
    if (child >= 0) walk(child, folder / name, visit);
  }
}

}  // namespace

void walk_folder(const fs::path& root, const EntryVisitor& visit) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk(fd, root, visit);
}

}  // namespace tarnwick::platform
