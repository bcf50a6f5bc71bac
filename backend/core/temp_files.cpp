/*
 * Names a run's working files, marks on disk the ones that are recorded as ours, and writes files
 * safely by way of them. An atomic write uses the whole set: it clears dead part files from the
 * folder, takes a fresh name, records it, writes, flushes, renames, then drops the record. The
 * name counter lives in the process, while the records are shared with other runs through the
 * state folder.
 */
#include "core/temp_files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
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

// fetch_add gives the value before the increment, so the first name of process 4711 ends in
// "4711-0", and two threads never get one number.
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

namespace {

// One record per file, named after its absolute path: its presence is the
// whole record.
std::optional<fs::path> record_of(const fs::path& file) {
  auto state = platform::local_state_dir();
  if (!state) return std::nullopt;
  std::error_code ec;
  // One file named "a/../b.part" or "b.part" must give one record. Symbolic links stay unresolved,
  // so record, look up and drop a file through the same folder path.
  fs::path absolute = fs::absolute(file, ec).lexically_normal();
  if (ec) return std::nullopt;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // As unsigned char, a byte such as 0xC3 is 195; sign-extended, it would also flip the hash's
  // upper bits.
  for (unsigned char byte : absolute.native()) hash = (hash ^ byte) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.rec", static_cast<unsigned long long>(hash));
  return *state / "tarnwick" / "working" / name;
}

}  // namespace

void record_working_file(const fs::path& file) {
  auto record = record_of(file);
  if (!record) return;
  std::error_code ignored;
  fs::create_directories(record->parent_path(), ignored);
  write_new_file(*record, "");
}

void drop_working_file_record(const fs::path& file) {
  std::error_code ignored;
  if (auto record = record_of(file)) fs::remove(*record, ignored);
}

bool is_recorded_working_file(const fs::path& file) {
  auto record = record_of(file);
  std::error_code ignored;
  return record && fs::exists(*record, ignored);
}

std::optional<std::string> write_new_file(const fs::path& path, std::string_view bytes) {
  std::error_code ignored;
  // Removing first means that a link under this name is dropped rather than written through.
  fs::remove(path, ignored);
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the system only here, so a full disk can show up as late as this.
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
  record_working_file(part);
  auto error = write_new_file(part, text);
  if (!error) error = platform::flush_to_disk(part);
  if (!error) error = platform::rename_replace(part, file);
  if (error) fs::remove(part, ec);
  // Dropped last: a run killed earlier leaves a part file that a sweep still finds recorded.
  drop_working_file_record(part);
  return error;
}

}  // namespace tarnwick
