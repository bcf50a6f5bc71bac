#include "platform/files.hpp"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <utility>

#include "platform/windows_system.hpp"

namespace tarnwick::platform {

namespace fs = std::filesystem;
using windows::last_error_text;

fs::path folder_of(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Other openers may read, write, rename and delete meanwhile, as they may
// on POSIX systems.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The most one call reads or writes.
constexpr size_t kMaxPiece = 1u << 30;

std::optional<std::string> move_file(const fs::path& from, const fs::path& to, DWORD flags) {
  // Write-through: the call returns once the rename is on the disk.
  if (::MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return std::nullopt;
  return last_error_text();
}

// 100-nanosecond ticks since 1601 as nanoseconds since 1970.
int64_t unix_nanoseconds(int64_t ticks) { return (ticks - 116444736000000000LL) * 100; }

int64_t ticks_of(FILETIME time) {
  return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

}  // namespace

// Without MOVEFILE_REPLACE_EXISTING the system refuses a taken name in the
// same call that renames, so no other file is ever overwritten.
std::optional<std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
  return move_file(from, to, 0);
}

std::optional<std::string> rename_replace(const fs::path& from, const fs::path& to) {
  return move_file(from, to, MOVEFILE_REPLACE_EXISTING);
}

std::optional<std::string> flush_to_disk(const fs::path& file) {
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error_text();
  bool flushed = ::FlushFileBuffers(handle);
  std::optional<std::string> error;
  if (!flushed) error = last_error_text();
  ::CloseHandle(handle);
  if (error) return error;
  return flush_folder(folder_of(file));
}

// Folders cannot be flushed through a handle here. NTFS journals its folder
// entries, and every rename of ours is written through, so the entry of a
// flushed file lasts as it is.
std::optional<std::string> flush_folder(const fs::path&) { return std::nullopt; }

std::optional<std::string> remove_durably(const fs::path& file) {
  if (!::DeleteFileW(file.c_str())) return last_error_text();
  return flush_folder(folder_of(file));
}

std::variant<uint64_t, std::string> free_space(const fs::path& folder) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return last_error_text();
  return static_cast<uint64_t>(available.QuadPart);
}

namespace {

// The size of an open small file, or why it is not read as one.
std::variant<uint64_t, std::string> small_file_size(HANDLE handle, uint64_t limit) {
  DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_PIPE) return "is a named pipe, not a regular file";
  if (type != FILE_TYPE_DISK) return "is a device, not a regular file";
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return "cannot be read: " + last_error_text();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "is a folder, not a regular file";
  uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > limit) return larger_than(limit);
  return size;
}

std::optional<std::string> read_opened_small_file(HANDLE handle, uint64_t limit, std::string& bytes) {
  auto size = small_file_size(handle, limit);
  if (auto* refused = std::get_if<std::string>(&size)) return *refused;
  // The byte past the size the file claims shows one that grew meanwhile; the
  // buffer grows up to the byte past the limit.
  bytes.resize(static_cast<size_t>(std::get<uint64_t>(size)) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (done > limit) return larger_than(limit);
      bytes.resize(static_cast<size_t>((std::min<uint64_t>)(limit + 1, 2 * uint64_t{done})));
    }
    DWORD got = 0;
    DWORD piece = static_cast<DWORD>((std::min<size_t>)(bytes.size() - done, kMaxPiece));
    if (!::ReadFile(handle, bytes.data() + done, piece, &got, nullptr)) return "cannot be read: " + last_error_text();
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_small_file(const fs::path& path, uint64_t limit, std::string& bytes) {
  bytes.clear();
  // Opening never waits: a pipe whose instances are all taken fails at once.
  // Backup semantics let a folder be opened, to be named as one.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "cannot be read: " + last_error_text();
  auto error = read_opened_small_file(handle, limit, bytes);
  ::CloseHandle(handle);
  if (error) bytes.clear();
  return error;
}

std::variant<File, std::string> File::open(const fs::path& path, Mode mode) {
  DWORD access = mode == Mode::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = mode == Mode::create_new ? CREATE_NEW : OPEN_EXISTING;
  HANDLE handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error_text();
  return File(reinterpret_cast<std::intptr_t>(handle));
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ != -1) ::CloseHandle(as_handle(fd_));
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ != -1) ::CloseHandle(as_handle(fd_));
}

// An open handle, even one that shares deletion, makes the rename over the
// file fail here.
std::optional<File> hold_until_freed(const fs::path&) { return std::nullopt; }

namespace {

OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

}  // namespace

std::optional<std::string> File::read_at(uint64_t offset, size_t length, std::string& bytes) const {
  bytes.assign(length, '\0');
  size_t done = 0;
  while (done < length) {
    OVERLAPPED position = at_offset(offset + done);
    DWORD got = 0;
    DWORD piece = static_cast<DWORD>((std::min)(length - done, kMaxPiece));
    if (!::ReadFile(as_handle(fd_), bytes.data() + done, piece, &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return last_error_text();
    }
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return std::nullopt;
}

std::optional<std::string> File::write_at(uint64_t offset, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED position = at_offset(offset + done);
    DWORD put = 0;
    DWORD piece = static_cast<DWORD>((std::min)(bytes.size() - done, kMaxPiece));
    if (!::WriteFile(as_handle(fd_), bytes.data() + done, piece, &put, &position)) return last_error_text();
    done += put;
  }
  return std::nullopt;
}

std::optional<FileStatus> file_status(const fs::path::value_type* path) {
  // No access asked: the attributes can be read even while another opener
  // holds the file exclusively. Backup semantics let a folder be opened too.
  HANDLE handle = ::CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  bool read = ::GetFileInformationByHandle(handle, &info) &&
              ::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times);
  ::CloseHandle(handle);
  if (!read) return std::nullopt;
  return FileStatus{FileStamp{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                              (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                              unix_nanoseconds(ticks_of(info.ftLastWriteTime)), unix_nanoseconds(times.ChangeTime.QuadPart)},
                    uint64_t{info.nNumberOfLinks}};
}

namespace {

constexpr SECURITY_INFORMATION kAccessParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

std::string error_text_of(DWORD code) {
  ::SetLastError(code);
  return last_error_text();
}

}  // namespace

std::variant<FileAccess, std::string> read_access(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD read = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, kAccessParts, nullptr, nullptr, nullptr,
                                       nullptr, &descriptor);
  if (read != ERROR_SUCCESS) return error_text_of(read);
  // The system gives the descriptor self-relative: one block, copied whole.
  FileAccess access;
  access.security.assign(static_cast<const char*>(descriptor), ::GetSecurityDescriptorLength(descriptor));
  ::LocalFree(descriptor);
  return access;
}

std::optional<std::string> apply_access(const fs::path& path, const FileAccess& access) {
  if (access.security.empty()) return std::nullopt;
  std::string copy = access.security;
  auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(copy.data());
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorGroup(descriptor, &group, &defaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
    return "security descriptor: " + last_error_text();
  std::wstring name = path.native();
  DWORD set = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, kAccessParts, owner, group,
                                      present ? dacl : nullptr, nullptr);
  if (set != ERROR_SUCCESS) return "owner, group and access list: " + error_text_of(set);
  return std::nullopt;
}

WriteBack::~WriteBack() {
  if (fd_ != -1) ::CloseHandle(as_handle(fd_));
}

// Flushing needs write access; when the writer shares none, nothing is
// flushed early and the final flush does the whole work.
void WriteBack::advance() {
  if (fd_ == -1) {
    HANDLE handle = ::CreateFileW(file_.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    fd_ = reinterpret_cast<std::intptr_t>(handle);
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(as_handle(fd_), &size)) return;
  uint64_t now = static_cast<uint64_t>(size.QuadPart);
  if (now < written_ + kStep) return;
  if (::FlushFileBuffers(as_handle(fd_))) written_ = now;
}

std::optional<std::string> File::truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(as_handle(fd_), FileEndOfFileInfo, &end, sizeof end)) return last_error_text();
  return std::nullopt;
}

std::optional<std::string> File::sync() {
  if (!::FlushFileBuffers(as_handle(fd_))) return last_error_text();
  return std::nullopt;
}

std::variant<FileIdentity, std::string> File::identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(as_handle(fd_), &info)) return last_error_text();
  return FileIdentity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                      (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
}

}  // namespace tarnwick::platform
