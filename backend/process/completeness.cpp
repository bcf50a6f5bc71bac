/*
 * Judges from a file's own structure whether it has been written to its end. The extension picks a
 * Matroska or an MP4 check, and a failure to open or read counts as incomplete with the error as
 * its reason.
 */
#include "process/completeness.hpp"

#include <variant>

#include "core/file_names.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "process/matroska_layout.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

Completeness incomplete(std::string reason) { return {Completeness::Kind::incomplete, std::move(reason)}; }

Completeness matroska_completeness(const fs::path& file) {
  auto complete = segment_complete(file);
  if (auto* error = std::get_if<std::string>(&complete)) return incomplete(*error);
  const auto& known = std::get<std::optional<bool>>(complete);
  // An unknown segment size proves nothing either way, so the default result, undecided, is
  // returned.
  if (!known) return {};
  if (!*known) return incomplete("its segment is not all there yet");
  return {Completeness::Kind::complete, ""};
}

// Bytes 00 00 01 02 give 258. The unsigned char keeps bytes from 0x80 up from being sign-extended;
// more than eight bytes would push the first ones out.
uint64_t big_endian(std::string_view bytes) {
  uint64_t value = 0;
  for (unsigned char byte : bytes) value = value << 8 | byte;
  return value;
}

// Top-level boxes from the start: each a 32-bit size (1: a 64-bit size
// follows the type; 0: up to the end of the file) and a four-letter type.
Completeness mp4_completeness(const fs::path& path) {
  auto opened = platform::open_identified(path, platform::File::Mode::read);
  if (auto* error = std::get_if<std::string>(&opened)) return incomplete(*error);
  const auto& [file, identity] = std::get<platform::IdentifiedFile>(opened);
  bool movie_box = false;
  uint64_t position = 0;
  while (position < identity.size) {
    std::string header;
    if (auto error = file.read_at(position, 16, header)) return incomplete(*error);
    // Fewer than 16 bytes is fine for a small last box; only the first 8 are always needed.
    if (header.size() < 8) return incomplete("a box is cut short");
    uint64_t size = big_endian(std::string_view(header).substr(0, 4));
    uint64_t header_length = 8;
    if (size == 1) {
      if (header.size() < 16) return incomplete("a box is cut short");
      size = big_endian(std::string_view(header).substr(8, 8));
      header_length = 16;
    }
    if (size == 0) size = identity.size - position;
    // Also guarantees that the position advances, so the loop ends.
    if (size < header_length) return incomplete("a box is damaged");
    // Compared with the bytes left, as position + size could overflow with a 64-bit size. In a
    // 1000-byte file, a box at 24 may take at most 976.
    if (size > identity.size - position) return incomplete("a box is not all there yet");
    movie_box = movie_box || header.substr(4, 4) == "moov";
    position += size;
  }
  // Reached by an empty file too, and by one whose media data is there before its moov box.
  if (!movie_box) return incomplete("it has no movie box (moov) yet");
  return {Completeness::Kind::complete, ""};
}

}  // namespace

Completeness file_completeness(const fs::path& file) {
  auto extension = extension_of(file);
  std::string kind = extension ? to_lower_ascii(*extension) : "";
  if (kind == "mkv") return matroska_completeness(file);
  if (kind == "mp4") return mp4_completeness(file);
  return {};
}

}  // namespace tarnwick
