#include "process/matroska_layout.hpp"

#include <optional>

#include "platform/files.hpp"

namespace tarnwick {

namespace {

constexpr uint32_t kEbmlId = 0x1A45DFA3;
constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kClusterId = 0x1F43B675;
constexpr size_t kLongestHeader = 4 + 8;  // the longest element id and size

// An element's id, the size of its data (none when unknown) and where the
// data starts, counted from the element's first byte.
struct ElementHeader {
  uint32_t id = 0;
  std::optional<uint64_t> size;
  uint64_t header_length = 0;
};

// An EBML variable-length number: the count of leading zero bits of the
// first byte tells how many bytes follow.
std::optional<size_t> vint_length(unsigned char first, size_t longest) {
  for (size_t length = 1; length <= longest; ++length)
    if (first & (0x80 >> (length - 1))) return length;
  return std::nullopt;
}

std::optional<ElementHeader> read_header(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  auto id_length = vint_length(static_cast<unsigned char>(bytes[0]), 4);
  if (!id_length || bytes.size() < *id_length + 1) return std::nullopt;
  ElementHeader header;
  for (size_t i = 0; i < *id_length; ++i) header.id = header.id << 8 | static_cast<unsigned char>(bytes[i]);

  auto first = static_cast<unsigned char>(bytes[*id_length]);
  auto size_length = vint_length(first, 8);
  if (!size_length || bytes.size() < *id_length + *size_length) return std::nullopt;
  uint64_t size = first & (0xFF >> *size_length);
  bool all_ones = size == (0xFFu >> *size_length);
  for (size_t i = 1; i < *size_length; ++i) {
    auto byte = static_cast<unsigned char>(bytes[*id_length + i]);
    size = size << 8 | byte;
    all_ones = all_ones && byte == 0xFF;
  }
  if (!all_ones) header.size = size;
  header.header_length = *id_length + *size_length;
  return header;
}

void add_range(std::vector<ByteRange>& ranges, uint64_t offset, uint64_t end) {
  if (end <= offset) return;
  if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset)
    ranges.back().length += end - offset;
  else
    ranges.push_back({offset, end - offset});
}

}  // namespace

std::variant<std::vector<ByteRange>, std::string> ranges_outside_clusters(const std::filesystem::path& path) {
  auto opened = platform::File::open(path, platform::File::Mode::read);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  auto& file = std::get<platform::File>(opened);
  auto identity = file.identity();
  if (auto* error = std::get_if<std::string>(&identity)) return *error;
  const uint64_t file_size = std::get<platform::FileIdentity>(identity).size;

  std::string bytes;
  auto header_at = [&](uint64_t offset) -> std::variant<std::optional<ElementHeader>, std::string> {
    if (auto error = file.read_at(offset, kLongestHeader, bytes)) return *error;
    return read_header(bytes);
  };
  const std::string not_matroska = "not a Matroska file";

  auto ebml = header_at(0);
  if (auto* error = std::get_if<std::string>(&ebml)) return *error;
  auto& ebml_header = std::get<0>(ebml);
  if (!ebml_header || ebml_header->id != kEbmlId || !ebml_header->size) return not_matroska;
  const uint64_t segment_offset = ebml_header->header_length + *ebml_header->size;
  auto segment = header_at(segment_offset);
  if (auto* error = std::get_if<std::string>(&segment)) return *error;
  auto& segment_header = std::get<0>(segment);
  if (!segment_header || segment_header->id != kSegmentId) return not_matroska;

  std::vector<ByteRange> ranges;
  uint64_t position = segment_offset + segment_header->header_length;
  add_range(ranges, 0, position);  // the EBML header and the segment's size, which grows
  uint64_t segment_end = segment_header->size ? position + *segment_header->size : file_size;
  if (segment_end > file_size) segment_end = file_size;
  while (position < segment_end) {
    auto element = header_at(position);
    if (auto* error = std::get_if<std::string>(&element)) return *error;
    auto& header = std::get<0>(element);
    if (!header || !header->size) break;  // cannot be followed: the rest counts as outside
    uint64_t end = position + header->header_length + *header->size;
    if (header->id != kClusterId) add_range(ranges, position, std::min(end, file_size));
    position = end;
  }
  add_range(ranges, std::min(position, file_size), file_size);
  return ranges;
}

ByteRange first_cluster_bytes(const std::vector<ByteRange>& outside, uint64_t length) {
  for (size_t i = 0; i + 1 < outside.size(); ++i) {
    uint64_t end = outside[i].offset + outside[i].length;
    if (outside[i + 1].offset > end) return {end, std::min(length, outside[i + 1].offset - end)};
  }
  return {};
}

}  // namespace tarnwick
