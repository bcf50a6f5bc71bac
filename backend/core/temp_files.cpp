/*
 * Makes process-unique names for working files and writes files whole, either straight to a path
 * or through a part file renamed over the target. Both kinds of name take their number from one
 * atomic counter, so threads may ask for names at once. The atomic writer builds on the plain one:
 * write, flush, rename, each step run only if the one before succeeded.
 */
#include "core/temp_files.hpp"

#include <atomic>
#include <cerrno>
#include <fstream>

#include "core/sweep.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {
// One counter numbers every working file of the process, so no two share a name.
std::atomic<uint64_t> temporary_file_counter{0};

std::string owner_and_number() {
  return std::to_string(platform::current_process_id()) + "-" + std::to_string(temporary_file_counter.fetch_add(1));
}
}  // namespace

fs::path new_temporary_file_path(std::string_view kind, std::string_view extension) {
  return platform::temp_dir() / ("tarnwick-" + std::string(kind) + "-" + owner_and_number() + "." + std::string(extension));
}

fs::path temporary_path_beside(const fs::path& base, std::string_view suffix) {
  return base.string() + ".tarnwick-" + owner_and_number() + std::string(suffix);
}

std::optional<std::string> write_new_file(const fs::path& path, std::string_view bytes) {
  std::error_code ignored;
  fs::remove(path, ignored);
  // A stream tells only that it failed, so errno is cleared here and read afterwards, with EIO
  // standing in when it is still zero.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what the stream still buffers, so a full disk may show only here.
  if (out) out.close();
  if (!out) return platform::error_text(errno != 0 ? errno : EIO);
  return std::nullopt;
}

std::optional<std::string> write_file_atomically(const fs::path& file, std::string_view text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  remove_dead_parts(file.parent_path(), platform::current_process_id());
  // A name of our own, so that two writers never share one.
  fs::path part = temporary_path_beside(file, ".part");
  auto error = write_new_file(part, text);
  // The flush must precede the rename, or a crash could leave the final name on contents that
  // never reached the disk.
  if (!error) error = platform::flush_to_disk(part);
  if (!error) error = platform::rename_replace(part, file);
  if (error) fs::remove(part, ec);
  return error;
}

}  // namespace tarnwick
