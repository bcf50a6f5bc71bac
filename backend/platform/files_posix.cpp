#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.hpp"

namespace tarnwick::platform {

std::optional<std::string> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return std::nullopt;
  if (errno != EINVAL && errno != ENOSYS) return error_text(errno);
  // File systems without the flag: a hard link fails atomically on a taken
  // name, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) return error_text(errno);
  if (::unlink(from.c_str()) != 0) {
    int error = errno;
    ::unlink(to.c_str());
    return error_text(error);
  }
  return std::nullopt;
}

std::optional<std::string> rename_replace(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  return error_text(errno);
}

std::optional<std::string> flush_to_disk(const std::filesystem::path& file) {
  for (const auto& path : {file, file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path()}) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error_text(errno);
    int synced = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (synced != 0) return error_text(error);
  }
  return std::nullopt;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace tarnwick::platform
