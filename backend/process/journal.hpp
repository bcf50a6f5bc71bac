#pragma once
// An undo record for a change made to a file where it lies: the bytes the
// change may overwrite and the file's size before it. Kept on disk beside the
// file while the change runs, so that a change cut short (a kill, a crash, a
// power loss, a full disk) can be undone by whoever finds the record later.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/files.hpp"

namespace tarnwick {

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

struct JournalRegion {
  uint64_t offset = 0;
  std::string bytes;
  bool operator==(const JournalRegion&) const = default;
};

struct Journal {
  std::string target_name;          // the changed file, in the journal's own folder
  platform::FileIdentity original;  // which file it is, and its size before the change
  // Bytes the change leaves alone. A file under the same name whose inode
  // number was reused for it does not hold them, and is not rolled back.
  JournalRegion guard;
  std::vector<JournalRegion> regions;
  bool operator==(const Journal&) const = default;
};

// The most bytes of its file a journal saves: it is held in memory, and read
// back whole.
inline constexpr uint64_t kMaxJournalBytes = 64u << 20;

// Reads `ranges` of `file`, and the `guard` range the change will not
// touch, into a journal (each clipped to the file's end). A journal larger
// than recovery reads back is refused.
std::variant<Journal, std::string> capture_journal(const std::filesystem::path& file,
                                                   const std::vector<ByteRange>& ranges, ByteRange guard);

// The journal's bytes, ending in a checksum of everything before it.
std::string encode_journal(const Journal& journal);

// None when the bytes are not a whole, undamaged journal.
std::optional<Journal> decode_journal(std::string_view bytes);

// Writes the journal under the new name `path` (recorded as a working file
// of the run) and forces it and its folder entry to the disk: once this
// returns, the change may start.
std::optional<std::string> store_journal(const std::filesystem::path& path, const Journal& journal);

// Removes a journal whose work is done, durably, and its record as one of
// the run's working files.
std::optional<std::string> discard_journal(const std::filesystem::path& path);

// What a roll-back did: the file is as it was before the change, or it was
// not the journal's file and is as it was found.
enum class RollBack { restored, left_alone };

// Puts the saved bytes back, cuts the file to its old size and forces it to
// the disk. A file that is not the one the journal was taken from (replaced
// or gone meanwhile: another inode, or other bytes where the guard was) is
// left alone. Gives the failure text when the roll-back failed.
std::variant<RollBack, std::string> roll_back(const std::filesystem::path& folder, const Journal& journal);

// Deals with the journal of a change that never finished: rolls its file
// back and removes it. A journal torn short was still being written, so its
// change had not started; it is only removed. A journal whose roll-back
// fails is kept for the next try, and so is anything under a journal's name
// that cannot be read (not a regular file, larger than a journal can be).
// Gives the file restored; none when nothing was put back.
std::optional<std::filesystem::path> recover_journal(const std::filesystem::path& journal_path);

}  // namespace tarnwick
