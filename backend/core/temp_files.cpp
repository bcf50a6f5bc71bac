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
std::atomic<uint64_t> temporary_file_counter{0};
}  // namespace

fs::path new_temporary_file_path(std::string_view kind, std::string_view extension) {
  return platform::temp_dir() / ("tarnwick-" + std::string(kind) + "-" + std::to_string(platform::current_process_id()) +
                                 "-" + std::to_string(temporary_file_counter.fetch_add(1)) + "." +
                                 std::string(extension));
}

std::optional<std::string> write_new_file(const fs::path& path, std::string_view bytes) {
  std::error_code ignored;
  fs::remove(path, ignored);
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) return platform::error_text(errno != 0 ? errno : EIO);
  return std::nullopt;
}

std::optional<std::string> write_file_atomically(const fs::path& file, std::string_view text) {
  static std::atomic<uint64_t> counter{0};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  sweep_stale_leftovers(file.parent_path(), platform::current_process_id());  // dead writers' part files
  // A name of our own, so that two writers never share one.
  fs::path part = file.string() + ".tarnwick-" + std::to_string(platform::current_process_id()) + "-" +
                  std::to_string(counter++) + ".part";
  auto error = write_new_file(part, text);
  if (!error) error = platform::flush_to_disk(part);
  if (!error) error = platform::rename_replace(part, file);
  if (error) fs::remove(part, ec);
  return error;
}

}  // namespace tarnwick
