#include "core/temp_files.hpp"

#include <atomic>
#include <cerrno>
#include <fstream>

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

}  // namespace tarnwick
