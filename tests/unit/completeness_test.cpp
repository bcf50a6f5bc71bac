// Whether a file being written is whole, from its structure alone.
#include <gtest/gtest.h>

#include "process/completeness.hpp"
#include "support/files.hpp"

using namespace tarnwick;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

std::string big_endian(uint64_t value, int bytes) {
  std::string out;
  // Takes the most significant byte first: the value 1 in four bytes is 00 00 00 01. The cast
  // keeps just the low eight bits of each shifted value.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

// An MP4 box of `type` holding `payload`; `declared` overrides its size.
std::string box(const std::string& type, const std::string& payload, std::optional<uint32_t> declared = {}) {
  // A box's size counts its own header, four bytes of size and four of type, so a payload of four
  // bytes gives 12.
  return big_endian(declared.value_or(static_cast<uint32_t>(8 + payload.size())), 4) + type + payload;
}

// An EBML header (holding nothing) and a segment whose size field is `size`.
std::string matroska(const std::string& size, const std::string& data) {
  return std::string("\x1A\x45\xDF\xA3\x80", 5) + std::string("\x18\x53\x80\x67", 4) + size + data;
}

}  // namespace

TEST(FileCompleteness, ReadsTheStructureOfMp4AndMatroska) {
  using Kind = Completeness::Kind;
  const std::string ftyp = box("ftyp", "isom"), moov = box("moov", std::string(20, 'm'));
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
    Kind kind;
  };
  // A size of 0 means the box runs to the end of the file, and a size of 1 means a 64-bit size
  // follows the type, which makes the header 16 bytes long. The unfinished mdat declares 12 bytes
  // but has 10, and the damaged moov declares 4, less than its own header. For Matroska, "\x82"
  // declares two bytes of data, so "ab" fills the segment and "a" leaves it one short; "\xFF"
  // declares no length, so nothing can be decided.
  const Case cases[] = {
      {"MP4, boxes covering the file", "a.mp4", ftyp + moov + box("mdat", "data"), Kind::complete},
      {"MP4, the last box up to the end (size 0)", "a.mp4", ftyp + moov + box("mdat", "data", 0), Kind::complete},
      {"MP4, a box of 64-bit size", "a.mp4",
       ftyp + moov + big_endian(1, 4) + "mdat" + big_endian(16 + 4, 8) + "data", Kind::complete},
      {"MP4, no movie box yet", "a.mp4", ftyp + box("mdat", "data"), Kind::incomplete},
      {"MP4, the media data still being written", "a.mp4", ftyp + moov + box("mdat", "da", 12), Kind::incomplete},
      {"MP4, a damaged box", "a.mp4", ftyp + box("moov", "", 4), Kind::incomplete},
      {"MP4, empty", "a.mp4", "", Kind::incomplete},
      {"Matroska, its segment all there", "a.mkv", matroska("\x82", "ab"), Kind::complete},
      {"Matroska, its segment cut short", "a.mkv", matroska("\x82", "a"), Kind::incomplete},
      {"Matroska, a segment of unknown size", "a.mkv", matroska("\xFF", "abc"), Kind::undecided},
      {"Matroska, not Matroska at all", "a.mkv", "plain text", Kind::incomplete},
      {"another format", "a.avi", "RIFF", Kind::undecided},
  };
  for (const auto& c : cases) {
    // A new folder for each case, since several cases write a file of the same name.
    TempDir dir;
    write_file(dir / c.name, c.bytes);
    Completeness found = file_completeness(dir / c.name);
    EXPECT_EQ(found.kind, c.kind) << c.what << ": " << found.reason;
    // A reason is given exactly when the file is incomplete; an undecided result has none either.
    EXPECT_EQ(found.reason.empty(), c.kind != Kind::incomplete) << c.what;
  }
}
