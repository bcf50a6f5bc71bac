/*
 * Saves the bytes a change may overwrite and puts them back if the change is cut short.
 * capture_journal reads them with the file's identity and size, and store_journal writes them in
 * encode_journal's form before the change starts. Afterwards discard_journal ends the matter, or
 * recover_journal decodes the record, hands it to roll_back and removes it. The journal stays on
 * the disk until the restored bytes are synced, since it holds the saved copy of them.
 */
#include "process/journal.hpp"

#include <utility>

#include "core/file_names.hpp"
#include "core/temp_files.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "tarnwick journal 1\n";
constexpr size_t kChecksumSize = 8;
// The saved bytes with room for the rest: the guard, the file's name, and an
// offset and a size for each region. A journal is found in the library it
// was made in, where anyone may have put a file of its name.
constexpr uint64_t kMaxJournalFileBytes = kMaxJournalBytes + (1u << 20);

// FNV-1a: enough to tell a torn or damaged journal from a whole one.
uint64_t checksum(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Lowest byte first and always 8 bytes, so the form does not depend on the machine: 258 (0x0102)
// is stored as 02 01 and six zero bytes.
void put_number(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The length goes first, so a name or a region may hold any byte, zeros included, without needing
// a terminator.
void put_bytes(std::string& out, std::string_view bytes) {
  put_number(out, bytes.size());
  out.append(bytes);
}

// Reads the fields back in order; any overrun marks the whole read failed.
struct Cursor {
  std::string_view rest;
  bool failed = false;

  uint64_t number() {
    if (rest.size() < 8) return fail();
    uint64_t value = 0;
    // Each byte is made unsigned and widened before the shift: a shift of 32 or more would not fit
    // an int, and a negative char would fill the upper bits with ones.
    for (int i = 0; i < 8; ++i) value |= uint64_t(static_cast<unsigned char>(rest[i])) << (8 * i);
    rest.remove_prefix(8);
    return value;
  }
  std::string bytes() {
    uint64_t size = number();
    // The length is checked against what is left before anything is copied, so a false length
    // cannot ask for a huge string.
    if (failed || size > rest.size()) {
      fail();
      return {};
    }
    std::string value(rest.substr(0, size));
    rest.remove_prefix(size);
    return value;
  }
  // Emptying `rest` makes each later number() fail too, so decode_journal may read on and test
  // `failed` at the end.
  uint64_t fail() {
    failed = true;
    rest = {};
    return 0;
  }
};

}  // namespace

std::variant<Journal, std::string> capture_journal(const fs::path& file, const std::vector<ByteRange>& ranges,
                                                   ByteRange guard) {
  auto opened = platform::open_identified(file, platform::File::Mode::read);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  auto& [source, identity] = std::get<platform::IdentifiedFile>(opened);
  // Only the file's name is kept: roll_back joins it to the folder the journal is found in.
  Journal journal{file.filename().native(), identity, {guard.offset, {}}, {}};
  if (auto error = source.read_at(guard.offset, guard.length, journal.guard.bytes)) return *error;
  for (const auto& range : ranges) {
    JournalRegion region{range.offset, {}};
    if (auto error = source.read_at(range.offset, range.length, region.bytes)) return *error;
    // A range past the file's end reads as empty and needs no region, because cutting the file to
    // its old size removes whatever the change adds there.
    if (!region.bytes.empty()) journal.regions.push_back(std::move(region));
  }
  // Many small regions add up beyond what they hold.
  if (encode_journal(journal).size() > kMaxJournalFileBytes)
    return "the journal " + platform::larger_than(kMaxJournalFileBytes);
  return journal;
}

// decode_journal reads the fields in exactly this order, so the two must change together. Each
// region costs 16 bytes beyond its own, for its offset and its length.
std::string encode_journal(const Journal& journal) {
  std::string out(kMagic);
  put_bytes(out, journal.target_name);
  put_number(out, journal.original.device);
  put_number(out, journal.original.inode);
  put_number(out, journal.original.size);
  put_number(out, journal.guard.offset);
  put_bytes(out, journal.guard.bytes);
  put_number(out, journal.regions.size());
  for (const auto& region : journal.regions) {
    put_number(out, region.offset);
    put_bytes(out, region.bytes);
  }
  put_number(out, checksum(out));
  return out;
}

std::optional<Journal> decode_journal(std::string_view bytes) {
  // The size test comes first so that taking the checksum off the end cannot wrap below zero.
  if (bytes.size() < kMagic.size() + kChecksumSize || !bytes.starts_with(kMagic)) return std::nullopt;
  std::string_view body = bytes.substr(0, bytes.size() - kChecksumSize);
  Cursor sum{bytes.substr(body.size())};
  if (sum.number() != checksum(body)) return std::nullopt;

  Cursor in{body.substr(kMagic.size())};
  Journal journal;
  journal.target_name = in.bytes();
  journal.original.device = in.number();
  journal.original.inode = in.number();
  journal.original.size = in.number();
  journal.guard.offset = in.number();
  journal.guard.bytes = in.bytes();
  // The count needs no limit of its own: once the bytes run out, `failed` ends the loop, and the
  // half-read journal is dropped below.
  for (uint64_t count = in.number(); count > 0 && !in.failed; --count) {
    JournalRegion region;
    region.offset = in.number();
    region.bytes = in.bytes();
    journal.regions.push_back(std::move(region));
  }
  if (in.failed || !in.rest.empty()) return std::nullopt;
  return journal;
}

std::optional<std::string> store_journal(const fs::path& path, const Journal& journal) {
  // Recorded before the file exists, so there is no moment when it lies on the disk without a
  // record.
  record_working_file(path);
  auto created = platform::File::open(path, platform::File::Mode::create_new);
  if (auto* error = std::get_if<std::string>(&created)) {
    drop_working_file_record(path);
    return *error;
  }
  auto& file = std::get<platform::File>(created);
  auto failed = file.write_at(0, encode_journal(journal));
  if (!failed) failed = file.sync();
  // Syncing the file covers its contents; its name in the folder has to be flushed as well, or a
  // power loss could leave the change without a journal.
  if (!failed) failed = platform::flush_folder(folder_of(path));
  if (failed) {
    std::error_code ignored;
    fs::remove(path, ignored);
    drop_working_file_record(path);
  }
  return failed;
}

std::optional<std::string> discard_journal(const fs::path& path) {
  auto error = platform::remove_durably(path);
  if (!error) drop_working_file_record(path);
  return error;
}

std::variant<RollBack, std::string> roll_back(const fs::path& folder, const Journal& journal) {
  auto opened = platform::File::open(folder / journal.target_name, platform::File::Mode::read_write);
  if (std::holds_alternative<std::string>(opened)) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present and its open
    // error is reported. Only a name that is really gone is left alone.
    if (!fs::exists(fs::symlink_status(folder / journal.target_name, ec))) return RollBack::left_alone;  // gone
    return std::get<std::string>(opened);
  }
  auto& file = std::get<platform::File>(opened);
  auto identity = file.identity();
  if (auto* error = std::get_if<std::string>(&identity)) return *error;
  const auto& now = std::get<platform::FileIdentity>(identity);
  if (!now.same_file(journal.original)) return RollBack::left_alone;
  std::string guard;
  if (auto error = file.read_at(journal.guard.offset, journal.guard.bytes.size(), guard)) return *error;
  if (guard != journal.guard.bytes) return RollBack::left_alone;

  // The same bytes go to the same offsets each time, so a roll-back that was itself interrupted
  // can be run again from the start.
  for (const auto& region : journal.regions)
    if (auto error = file.write_at(region.offset, region.bytes)) return *error;
  if (auto error = file.truncate(journal.original.size)) return *error;
  // The caller removes the journal after this, so the restored bytes must be on the disk first.
  if (auto error = file.sync()) return *error;
  return RollBack::restored;
}

std::optional<fs::path> recover_journal(const fs::path& journal_path) {
  std::string bytes;
  // Kept when it cannot be read: it may hold a change to undo.
  if (platform::read_small_file(journal_path, kMaxJournalFileBytes, bytes)) return std::nullopt;
  std::optional<fs::path> restored;
  // Bytes that do not decode skip the roll-back and go straight to the removal below.
  if (auto journal = decode_journal(bytes)) {
    auto rolled = roll_back(folder_of(journal_path), *journal);
    if (std::holds_alternative<std::string>(rolled)) return std::nullopt;
    if (std::get<RollBack>(rolled) == RollBack::restored) restored = folder_of(journal_path) / journal->target_name;
  }
  discard_journal(journal_path);
  return restored;
}

}  // namespace tarnwick
