/*
 * Moves, reads, writes, flushes and copies the access of files through POSIX and Linux calls.
 * Calls that can fail give the system's error as text: where the result is an optional string,
 * nothing means success, while an empty optional status or held file means it could not be had.
 * Renaming alone does not make a change last: the data is flushed first, then the folder that
 * holds the name. File and WriteBack each own one descriptor, with a negative value meaning none,
 * and close it when destroyed.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/process.hpp"

namespace tarnwick::platform {

namespace fs = std::filesystem;

// A bare name such as "a.txt" has an empty parent, which cannot be opened for flushing, so "."
// stands for the current folder.
fs::path folder_of(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

namespace {

// Works for files and folders alike, as fsync accepts a descriptor opened for reading only.
std::optional<std::string> sync_path(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_text(errno);
  int synced = ::fsync(fd);
  // Kept before close, which may overwrite errno.
  int error = errno;
  ::close(fd);
  if (synced != 0) return error_text(error);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return std::nullopt;
  // A taken name gives EEXIST and is reported here; only a file system or kernel that does not
  // know the call or its flag goes on to the link.
  if (errno != EINVAL && errno != ENOSYS) return error_text(errno);
  // File systems without the flag: a hard link fails atomically on a taken
  // name, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) return error_text(errno);
  // Between link and unlink the file has both names. When the old one cannot be removed, the new
  // one is taken back, so a reported failure leaves the file under its old name.
  if (::unlink(from.c_str()) != 0) {
    int error = errno;
    ::unlink(to.c_str());
    return error_text(error);
  }
  return std::nullopt;
}

// Whoever opens the target name finds either the old file or the new one, never a gap. The rename
// lasts through a crash only once the folder is flushed.
std::optional<std::string> rename_replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  return error_text(errno);
}

// The folder is flushed only after the file's own flush succeeded, so success covers both the
// contents and the name.
std::optional<std::string> flush_to_disk(const fs::path& file) {
  if (auto error = sync_path(file)) return error;
  return flush_folder(folder_of(file));
}

std::optional<std::string> flush_folder(const fs::path& folder) { return sync_path(folder); }

// An error can also come from the flush, when the name is already gone but its removal may not be
// on the disk yet.
std::optional<std::string> remove_durably(const fs::path& file) {
  if (::unlink(file.c_str()) != 0) return error_text(errno);
  return flush_folder(folder_of(file));
}

std::variant<uint64_t, std::string> free_space(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return error_text(errno);
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize rather than
  // f_bsize: 1000 blocks of 4096 give 4,096,000 bytes. The cast widens the count before the
  // product.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

namespace {

// Why a file is not read as a small file, or nothing when it may be.
std::optional<std::string> small_file_refusal(const struct stat& info, uint64_t limit) {
  if (S_ISREG(info.st_mode)) {
    // The limit is inclusive: a file of exactly that many bytes is read.
    if (static_cast<uint64_t>(info.st_size) > limit) return larger_than(limit);
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) return "is a folder, not a regular file";
  if (S_ISFIFO(info.st_mode)) return "is a named pipe, not a regular file";
  if (S_ISSOCK(info.st_mode)) return "is a socket, not a regular file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

// Expects a descriptor at the file's start, leaves closing it to the caller, and may leave partial
// bytes behind on an error.
std::optional<std::string> read_opened_small_file(int fd, uint64_t limit, std::string& bytes) {
  struct stat info {};
  // The name may have been given to something else since it was looked at.
  if (::fstat(fd, &info) != 0) return "cannot be read: " + error_text(errno);
  if (auto refused = small_file_refusal(info, limit)) return refused;
  // The byte past the size the file claims shows one that grew meanwhile (or
  // a system file that claims none); the buffer grows up to the byte past the
  // limit.
  bytes.resize(static_cast<size_t>(info.st_size) + 1);
  size_t done = 0;
  for (;;) {
    // A full buffer means there may be more. With a limit of 10 and a claimed size of 4, the
    // buffer goes from 5 to 10 to 11 bytes; filling the eleventh proves the file too large. A
    // claimed size of 0 starts at 1 byte, so doubling always makes progress.
    if (done == bytes.size()) {
      if (done > limit) return larger_than(limit);
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(limit + 1, 2 * uint64_t{done})));
    }
    ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "cannot be read: " + error_text(errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return std::nullopt;
}

}  // namespace

// On any error the buffer comes back empty, so a caller never sees part of a file.
std::optional<std::string> read_small_file(const fs::path& path, uint64_t limit, std::string& bytes) {
  bytes.clear();
  // Looked at before it is opened: opening a device can act by itself (a
  // terminal, a tape, a watchdog).
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "cannot be read: " + error_text(errno);
  if (auto refused = small_file_refusal(info, limit)) return refused;
  // Without waiting for a writer, should a named pipe have taken the name.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "cannot be read: " + error_text(errno);
  auto error = read_opened_small_file(fd, limit, bytes);
  ::close(fd);
  if (error) bytes.clear();
  return error;
}

// create_new fails when the name exists, even as a dangling link, and opens for reading too, so
// what was written can be read back. The 0600 mode counts only there: a new file starts out closed
// to other users.
std::variant<File, std::string> File::open(const fs::path& path, Mode mode) {
  int flags = O_CLOEXEC;
  if (mode == Mode::read) flags |= O_RDONLY;
  if (mode == Mode::read_write) flags |= O_RDWR;
  if (mode == Mode::create_new) flags |= O_RDWR | O_CREAT | O_EXCL;
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return error_text(errno);
  return File(fd);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Assigning a file to itself would otherwise close the descriptor and then keep its number,
  // which a later open could reuse.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Local file systems, where a name can be taken from an open file and the
// file lives on unnamed. Network and user-space file systems may refuse, or
// leave a stand-in name in the folder while the file is open.
bool frees_on_last_close(int fd) {
#ifdef __linux__
  constexpr unsigned long kLocalKinds[] = {0xEF53 /* ext2-4 */, 0x58465342 /* xfs */, 0x9123683E /* btrfs */,
                                           0xF2F52010 /* f2fs */, 0x01021994 /* tmpfs */};
  struct statfs info {};
  // A file system that cannot be determined counts as one that does not free on last close.
  if (::fstatfs(fd, &info) != 0) return false;
  for (auto kind : kLocalKinds)
    if (static_cast<unsigned long>(info.f_type) == kind) return true;
#else
  (void)fd;
#endif
  return false;
}

}  // namespace

// The returned File keeps the contents alive after the name is removed or replaced; their space is
// given back when the last holder closes. Without a result, a descriptor opened here is closed on
// return.
std::optional<File> hold_until_freed(const fs::path& path) {
  auto opened = File::open(path, File::Mode::read);
  auto* file = std::get_if<File>(&opened);
  if (!file || !frees_on_last_close(static_cast<int>(file->fd_))) return std::nullopt;
  return std::move(*file);
}

// Reaching the end is no error: 10 bytes asked at offset 95 of a 100-byte file give 5. pread
// leaves the descriptor's position alone, so reads do not depend on earlier ones.
std::optional<std::string> File::read_at(uint64_t offset, size_t length, std::string& bytes) const {
  bytes.assign(length, '\0');
  size_t done = 0;
  while (done < length) {
    ssize_t got = ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return error_text(errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return std::nullopt;
}

// Loops because one call may take only part of the bytes. After an error, earlier parts may
// already be in the file.
std::optional<std::string> File::write_at(uint64_t offset, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return error_text(errno);
    done += static_cast<size_t>(put);
  }
  return std::nullopt;
}

// Follows links, and gives nothing for every failure, not just a missing name.
std::optional<FileStatus> file_status(const fs::path::value_type* path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return std::nullopt;
  // Widened before multiplying, so a 32-bit time_t cannot overflow: 5 seconds and 7 nanoseconds
  // become 5,000,000,007.
  auto nanoseconds = [](const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; };
  return FileStatus{FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                              static_cast<uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)},
                    static_cast<uint64_t>(info.st_nlink)};
}

namespace {

// The names of a file's extended attributes, or the error text.
std::variant<std::vector<std::string>, std::string> attribute_names(const fs::path& path) {
  std::string names;
  for (;;) {
    ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    // A file system without extended attributes counts as a file that has none, so its access can
    // still be read.
    if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) return std::vector<std::string>{};
    if (size < 0) return error_text(errno);
    names.resize(static_cast<size_t>(size));
    ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got < 0) return error_text(errno);
    names.resize(static_cast<size_t>(got));
    break;
  }
  std::vector<std::string> list;
  // The names come back to back, each ended by a zero byte: "user.a\0user.b\0" gives the ranges 0
  // to 6 and 7 to 13.
  for (size_t at = 0; at < names.size();) {
    size_t end = names.find('\0', at);
    if (end == std::string::npos) end = names.size();
    if (end > at) list.push_back(names.substr(at, end - at));
    at = end + 1;
  }
  return list;
}

// Reads the attribute `name` into `value`; gives the error text.
std::optional<std::string> read_attribute(const fs::path& path, const std::string& name, std::string& value) {
  for (;;) {
    ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return error_text(errno);
    value.resize(static_cast<size_t>(size));
    ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    // The value grew between asking its size and reading it, so the size is asked again.
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return error_text(errno);
    value.resize(static_cast<size_t>(got));
    return std::nullopt;
  }
}

}  // namespace

std::variant<FileAccess, std::string> read_access(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return error_text(errno);
  // The mask keeps the permission bits with set-user-id, set-group-id and sticky, and drops the
  // file type.
  FileAccess access{static_cast<uint32_t>(info.st_mode & 07777), info.st_uid, info.st_gid, {}, {}};
  auto names = attribute_names(path);
  if (auto* error = std::get_if<std::string>(&names)) return "extended attributes: " + *error;
  for (const auto& name : std::get<std::vector<std::string>>(names)) {
    std::string value;
    // One unreadable attribute fails the whole call, even one removed since the listing, rather
    // than giving an incomplete copy.
    if (auto error = read_attribute(path, name, value)) return "extended attribute " + name + ": " + *error;
    access.attributes.emplace_back(name, std::move(value));
  }
  return access;
}

// The order matters: changing the owner can clear the set-id bits and file capabilities, so mode
// and attributes follow it. An error leaves the earlier steps applied.
std::optional<std::string> apply_access(const fs::path& path, const FileAccess& access) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return error_text(errno);
  // chown is skipped when nothing would change, as it may need a privilege the caller lacks.
  if ((info.st_uid != access.owner || info.st_gid != access.group) &&
      ::chown(path.c_str(), access.owner, access.group) != 0)
    return "owner and group: " + error_text(errno);
  if (::chmod(path.c_str(), static_cast<mode_t>(access.mode)) != 0) return "mode: " + error_text(errno);
  for (const auto& [name, value] : access.attributes) {
    // One the new file already holds (a security label its folder gave it)
    // is left as it is: setting it again may need a privilege.
    std::string held;
    if (!read_attribute(path, name, held) && held == value) continue;
    if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
      return "extended attribute " + name + ": " + error_text(errno);
  }
  return std::nullopt;
}

WriteBack::~WriteBack() {
  if (fd_ >= 0) ::close(fd_);
}

// Meant to be called repeatedly while a file grows, so that less is left for the last flush. It
// opens the file on first use, and retries on the next call if that failed.
void WriteBack::advance() {
  if (fd_ < 0) fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return;
  uint64_t size = static_cast<uint64_t>(info.st_size);
  // Flushes only once the file has grown by at least kStep since the last successful flush; a
  // failed one leaves written_ alone, so a later call tries again.
  if (size < written_ + kStep) return;
  if (::fdatasync(static_cast<int>(fd_)) == 0) written_ = size;
}

std::optional<std::string> File::truncate(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return error_text(errno);
  return std::nullopt;
}

// Covers the file itself, not its name in the folder, which flush_folder handles.
std::optional<std::string> File::sync() {
  if (::fsync(fd_) != 0) return error_text(errno);
  return std::nullopt;
}

// Asks the descriptor, not a path, so the answer stays about this file even after its name is
// moved or replaced.
std::variant<FileIdentity, std::string> File::identity() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return error_text(errno);
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                      static_cast<uint64_t>(info.st_size)};
}

}  // namespace tarnwick::platform
