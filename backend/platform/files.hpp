#pragma once
// File operations whose guarantees the system's calls give and the standard
// library does not.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick::platform {

// Renames `from` to `to` atomically, failing with the "file exists" error
// when `to` is taken. Gives the system's error text on failure.
std::optional<std::string> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// Renames `from` over `to` atomically (same file system).
std::optional<std::string> rename_replace(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// The folder a file lies in; "." for a bare file name.
std::filesystem::path folder_of(const std::filesystem::path& file);

// Forces the file's contents, and its folder's entry, to the disk, so a
// rename that follows never exposes a half-written file after a crash.
std::optional<std::string> flush_to_disk(const std::filesystem::path& file);

// Forces a folder's entries (files created, renamed or removed in it) to
// the disk.
std::optional<std::string> flush_folder(const std::filesystem::path& folder);

// Removes a file and makes the removal last through a power loss.
std::optional<std::string> remove_durably(const std::filesystem::path& file);

// Bytes an ordinary user may still write on the file system of `folder`.
std::variant<uint64_t, std::string> free_space(const std::filesystem::path& folder);

// Reads the whole of a file that is small by its kind (a rules or settings
// file, a plan, a record of ours) into `bytes`. `path`, links followed, must
// name a regular file of at most `limit` bytes; nothing else is read, so a
// device, a named pipe or a huge file put in its place can neither hang the
// reader nor exhaust its memory. Opening never waits, and at most `limit` + 1
// bytes are read whatever the file claims. The error follows the file's name:
// "is a named pipe, not a regular file", "is larger than 1 MB", "cannot be
// read: " and the system's text; `bytes` is then empty. Every file read
// whole that is not media is read with this, under a limit fit for its kind.
std::optional<std::string> read_small_file(const std::filesystem::path& path, uint64_t limit, std::string& bytes);

// The refusal of a file over `limit` bytes, the same on every system.
inline std::string larger_than(uint64_t limit) {
  constexpr uint64_t kKb = 1024, kMb = kKb * kKb;
  if (limit % kMb == 0) return "is larger than " + std::to_string(limit / kMb) + " MB";
  if (limit % kKb == 0) return "is larger than " + std::to_string(limit / kKb) + " KB";
  return "is larger than " + std::to_string(limit) + " bytes";
}

// Which file an open file is (device and inode: the same file under any
// name), and how long it was when looked at.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
  bool same_file(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// A file's identity and the moments its contents and its entry last
// changed, to the nanosecond: equal stamps mean nothing has touched the file
// in between (a rewrite changes the times, a replacement the inode, a rename
// the change time).
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// A file's stamp and its number of names (hard links) from one look at it,
// links followed: what identifying a file needs of it, in one system call.
struct FileStatus {
  FileStamp stamp;
  uint64_t hard_links = 1;
};
// `path` in the system's own form: a caller holding many paths as text
// makes no path object of each.
std::optional<FileStatus> file_status(const std::filesystem::path::value_type* path);
inline std::optional<FileStatus> file_status(const std::filesystem::path& path) { return file_status(path.c_str()); }

// The stamp of the file `path` names, links followed; none when it cannot be
// read.
inline std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  auto status = file_status(path);
  if (!status) return std::nullopt;
  return status->stamp;
}

// How many names the file `path` names has (its hard links), links
// followed; none when it cannot be read. Two names of one file share its
// bytes: a change made through one is seen through the other.
inline std::optional<uint64_t> hard_link_count(const std::filesystem::path& path) {
  auto status = file_status(path);
  if (!status) return std::nullopt;
  return status->hard_links;
}

// Who may use a file, beyond its contents: what a new file written in its
// place must take over to be the same to its users.
struct FileAccess {
  // POSIX: the permission bits (setuid, setgid and sticky among them), the
  // owner and the group.
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  // POSIX: the extended attributes, name and value (an ACL is one of them).
  std::vector<std::pair<std::string, std::string>> attributes;
  // Windows: the owner, group and DACL as one self-relative security
  // descriptor.
  std::string security;
};

// The access of the file `path` names, links followed.
std::variant<FileAccess, std::string> read_access(const std::filesystem::path& path);

// Gives the file `path` names `access`: owner and group first (a change of
// owner clears the setuid bit), then the mode and the attributes. Gives what
// the system refused (another owner an ordinary user may not give, an
// attribute the file system does not hold) and why.
std::optional<std::string> apply_access(const std::filesystem::path& path, const FileAccess& access);

// Writes a growing file's new bytes to the disk while its writer goes on, so
// that the final flush finds little left to do: on a disk with a write cache
// that flush waits for everything written since the last one. Only a head
// start: durability still comes from flush_to_disk. Failures are ignored
// (the final flush reports them).
class WriteBack {
 public:
  explicit WriteBack(std::filesystem::path file) : file_(std::move(file)) {}
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;
  ~WriteBack();
  // Writes the file's data to the disk, waiting for it, once it has grown by
  // kStep bytes since the last time; does nothing before that.
  void advance();
  // Each flush has a fixed cost; a few megabytes at a time keeps their number
  // small while leaving the final flush little to do.
  static constexpr uint64_t kStep = 8u << 20;

 private:
  std::filesystem::path file_;
  std::intptr_t fd_ = -1;  // the system's handle: a descriptor, or a Windows HANDLE
  uint64_t written_ = 0;
};

// An open file read and written at offsets; closed when destroyed. Every
// failure gives the system's error text.
class File {
 public:
  enum class Mode { read, read_write, create_new };
  static std::variant<File, std::string> open(const std::filesystem::path& path, Mode mode);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // Reads up to `length` bytes from `offset` into `bytes`; fewer only at
  // the end of the file.
  std::optional<std::string> read_at(uint64_t offset, size_t length, std::string& bytes) const;
  std::optional<std::string> write_at(uint64_t offset, std::string_view bytes);
  std::optional<std::string> truncate(uint64_t size);
  // Forces the contents to the disk.
  std::optional<std::string> sync();
  std::variant<FileIdentity, std::string> identity() const;

 private:
  explicit File(std::intptr_t fd) : fd_(fd) {}
  friend std::optional<File> hold_until_freed(const std::filesystem::path& path);
  std::intptr_t fd_;  // the system's handle: a descriptor, or a Windows HANDLE
};

// An open file and which file it is (its identity, with its size then).
struct IdentifiedFile {
  File file;
  FileIdentity identity;
};
inline std::variant<IdentifiedFile, std::string> open_identified(const std::filesystem::path& path, File::Mode mode) {
  auto opened = File::open(path, mode);
  if (auto* error = std::get_if<std::string>(&opened)) return std::move(*error);
  auto identity = std::get<File>(opened).identity();
  if (auto* error = std::get_if<std::string>(&identity)) return std::move(*error);
  return IdentifiedFile{std::get<File>(std::move(opened)), std::get<FileIdentity>(identity)};
}

// Opens the file `path` names so that it outlives a rename over it or its
// removal: the system frees a file's space when its last name and handle are
// gone, which takes a while for a big file, and the holder decides when that
// is. None where an open file cannot be replaced or freed later (Windows,
// network and user-space file systems) or cannot be opened; the file is then
// freed as it loses its name.
std::optional<File> hold_until_freed(const std::filesystem::path& path);

}  // namespace tarnwick::platform
