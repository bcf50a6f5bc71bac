/*
 * Finds its way through a Matroska file by element headers, at most 12 bytes each, without reading
 * the media data. open_segment checks the start of the file and fixes the bounds of the first
 * segment; walk_top_level then steps from element to element, and the public functions that take a
 * path build on these two. The list of ranges outside the clusters also serves
 * first_cluster_bytes, and two lists of front elements are compared by header_parts_moved.
 * Failures to open or read come back as text.
 */
#include "process/matroska_layout.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "platform/files.hpp"

namespace tarnwick {

namespace {

// Ids are written with their length marker bits, as read_header leaves them; only sizes have the
// marker taken off.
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
  // The result counts the first byte too. For 0x1A (binary 00011010) the first set bit is the
  // fourth, so the length is 4. No set bit within `longest` places means no valid number.
  for (size_t length = 1; length <= longest; ++length)
    if (first & (0x80 >> (length - 1))) return length;
  return std::nullopt;
}

std::optional<ElementHeader> read_header(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  auto id_length = vint_length(static_cast<unsigned char>(bytes[0]), 4);
  // Beyond the id there must be at least one byte, the first of the size, which tells how long the
  // size is.
  if (!id_length || bytes.size() < *id_length + 1) return std::nullopt;
  ElementHeader header;
  for (size_t i = 0; i < *id_length; ++i) header.id = header.id << 8 | static_cast<unsigned char>(bytes[i]);

  auto first = static_cast<unsigned char>(bytes[*id_length]);
  auto size_length = vint_length(first, 8);
  if (!size_length || bytes.size() < *id_length + *size_length) return std::nullopt;
  // The mask removes the marker bit: 0x82 gives 2 in one byte, and 0x40 0x02 starts as 0 and
  // becomes 2 with the second byte.
  uint64_t size = first & (0xFF >> *size_length);
  // A size whose value bits are all ones means "unknown", as in the single byte 0xFF. With 8 bytes
  // the first is 0x01 and has no value bits, so 0 equals 0 here and the seven bytes after it
  // decide.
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

// Ranges must be added in file order, as only the last one is looked at for joining: 0 to 50
// followed by 50 to 80 becomes one range of 80 bytes. A gap between two ranges therefore stands
// for bytes that were left out on purpose.
void add_range(std::vector<ByteRange>& ranges, uint64_t offset, uint64_t end) {
  if (end <= offset) return;
  if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset)
    ranges.back().length += end - offset;
  else
    ranges.push_back({offset, end - offset});
}

using HeaderRead = std::variant<std::optional<ElementHeader>, std::string>;

// A Matroska file opened at its first segment: where the segment's data
// starts (seek positions count from there) and ends.
struct Segment {
  platform::File file;
  uint64_t file_size = 0;
  uint64_t data_start = 0;
  uint64_t end = 0;
  // Kept apart from `end`, which is cut to the file's size: segment_complete needs the size the
  // segment claims.
  std::optional<uint64_t> declared_end = std::nullopt;  // none for a segment of unknown size

  // A text means the read failed; an empty optional means the bytes there form no header, for
  // instance because the file ends first.
  HeaderRead header_at(uint64_t offset) const {
    std::string bytes;
    if (auto error = file.read_at(offset, kLongestHeader, bytes)) return *error;
    return read_header(bytes);
  }
};

std::variant<Segment, std::string> open_segment(const std::filesystem::path& path) {
  auto opened = platform::open_identified(path, platform::File::Mode::read);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  auto& [file, identity] = std::get<platform::IdentifiedFile>(opened);
  Segment segment{std::move(file), identity.size};
  const std::string not_matroska = "not a Matroska file";

  auto ebml = segment.header_at(0);
  if (auto* error = std::get_if<std::string>(&ebml)) return *error;
  auto& ebml_header = std::get<0>(ebml);
  if (!ebml_header || ebml_header->id != kEbmlId || !ebml_header->size) return not_matroska;
  // The segment must follow the EBML header directly. With a 5-byte header and 35 bytes of data it
  // is looked for at 40; if its own header takes 12 bytes, its data starts at 52.
  const uint64_t segment_offset = ebml_header->header_length + *ebml_header->size;
  auto found = segment.header_at(segment_offset);
  if (auto* error = std::get_if<std::string>(&found)) return *error;
  auto& segment_header = std::get<0>(found);
  if (!segment_header || segment_header->id != kSegmentId) return not_matroska;
  segment.data_start = segment_offset + segment_header->header_length;
  if (segment_header->size) segment.declared_end = segment.data_start + *segment_header->size;
  segment.end = segment.declared_end.value_or(segment.file_size);
  // A file cut short ends before its segment claims to, and the walk must not go beyond the real
  // bytes.
  segment.end = std::min(segment.end, segment.file_size);
  return segment;
}

// Calls `visit(offset, header)` for the segment's top-level elements in file
// order while it returns true. Stops at an element whose size is unknown or
// that cannot be read (no more call); gives where the walk stopped.
template <class Visit>
std::variant<uint64_t, std::string> walk_top_level(const Segment& segment, Visit visit) {
  uint64_t position = segment.data_start;
  while (position < segment.end) {
    auto element = segment.header_at(position);
    if (auto* error = std::get_if<std::string>(&element)) return *error;
    auto& header = std::get<0>(element);
    // The size is tested before the visit, so visitors may use `*header.size` unchecked. When the
    // visit returns false, `position` stays at the element that was refused.
    if (!header || !header->size || !visit(position, *header)) break;
    // A header has at least 2 bytes, so even an empty element moves the walk on. The last step can
    // land past the segment's end when an element is cut off, which is why ranges_outside_clusters
    // clips the result.
    position += header->header_length + *header->size;
  }
  return position;
}

struct FrontElement {
  uint32_t id;
  uint64_t offset;
};

// The top-level elements in front of the first cluster.
std::variant<std::vector<FrontElement>, std::string> front_elements(const Segment& segment) {
  std::vector<FrontElement> front;
  auto walked = walk_top_level(segment, [&](uint64_t offset, const ElementHeader& header) {
    // Stopping here spares a walk over all the clusters. In a file without any, the list holds
    // each element the walk reaches.
    if (header.id == kClusterId) return false;
    front.push_back({header.id, offset});
    return true;
  });
  if (auto* error = std::get_if<std::string>(&walked)) return *error;
  return front;
}

constexpr uint32_t kSeekHeadId = 0x114D9B74;
constexpr uint32_t kSeekId = 0x4DBB;
constexpr uint32_t kSeekIdId = 0x53AB;
constexpr uint32_t kSeekPositionId = 0x53AC;
// Far beyond any real seek head (a few entries of about 20 bytes).
constexpr uint64_t kLongestSeekHead = 1 << 20;

struct NamedId {
  uint32_t id;
  const char* name;
};
// The parts of the header a player needs before the media data, in the
// order they are reported.
constexpr NamedId kHeaderParts[] = {{0x1549A966, "Segment information"},
                                    {0x1654AE6B, "Tracks"},
                                    {0x1254C367, "Tags"},
                                    {0x1043A770, "Chapters"},
                                    {0x1941A469, "Attachments"}};
constexpr NamedId kOtherNames[] = {
    {kSeekHeadId, "Seek head"}, {kClusterId, "Cluster"}, {0x1C53BB6B, "Cues"}, {0xEC, "Void"}};

// Used for messages only. An id in neither table is given in hexadecimal, such as "element
// 0x4DBB".
std::string element_name(uint32_t id) {
  for (const auto& part : kHeaderParts)
    if (part.id == id) return part.name;
  for (const auto& other : kOtherNames)
    if (other.id == id) return other.name;
  char text[24];
  std::snprintf(text, sizeof text, "element 0x%X", id);
  return text;
}

// Callers pass at most 8 bytes; with more, the first ones would be shifted out. The bytes 01 02
// give 258.
uint64_t big_endian(std::string_view bytes) {
  uint64_t value = 0;
  for (unsigned char byte : bytes) value = value << 8 | byte;
  return value;
}

// Both fields are optional so that a missing one can be told from a real 0, which is a valid
// position: the very start of the segment's data.
struct SeekEntry {
  std::optional<uint32_t> id;
  std::optional<uint64_t> position;
};

// The entries of a seek head whose data is `bytes`; none when its children
// cannot be followed.
std::optional<std::vector<SeekEntry>> seek_entries(std::string_view bytes) {
  // Calls `child(id, data)` for each child element of `data`.
  auto children = [](std::string_view data, auto child) {
    while (!data.empty()) {
      auto header = read_header(data);
      // read_header succeeds only when the whole header is in `data`, so the subtraction cannot
      // wrap. A child that claims more than what is left ends the reading as broken.
      if (!header || !header->size || *header->size > data.size() - header->header_length) return false;
      child(header->id, data.substr(header->header_length, *header->size));
      data.remove_prefix(header->header_length + *header->size);
    }
    return true;
  };
  std::vector<SeekEntry> entries;
  bool whole = children(bytes, [&](uint32_t id, std::string_view seek) {
    if (id != kSeekId) return;
    SeekEntry entry;
    // The result is not looked at: an entry that breaks off keeps the fields read so far, and
    // seek_head_fault_at reports it if one is missing. A value that is empty or too long also
    // leaves its field unset.
    children(seek, [&](uint32_t field, std::string_view value) {
      if (field == kSeekIdId && !value.empty() && value.size() <= 4)
        entry.id = static_cast<uint32_t>(big_endian(value));
      if (field == kSeekPositionId && !value.empty() && value.size() <= 8) entry.position = big_endian(value);
    });
    entries.push_back(entry);
  });
  if (!whole) return std::nullopt;
  return entries;
}

// What is wrong with the seek head at `offset`; the seek heads it points to
// are added to `pending`.
std::optional<std::string> seek_head_fault_at(const Segment& segment, uint64_t offset, std::vector<uint64_t>& pending) {
  auto found = segment.header_at(offset);
  if (auto* error = std::get_if<std::string>(&found)) return *error;
  auto& header = std::get<0>(found);
  if (!header || header->id != kSeekHeadId || !header->size) return "a seek head cannot be read";
  // The size comes from the file and the data is read into memory whole, so it is limited before
  // the read.
  if (*header->size > kLongestSeekHead) return "a seek head is too large";
  std::string bytes;
  if (auto error = segment.file.read_at(offset + header->header_length, *header->size, bytes)) return *error;
  if (bytes.size() != *header->size) return "a seek head ends past the end of the file";
  auto entries = seek_entries(bytes);
  if (!entries) return "a seek head cannot be read";
  for (const auto& entry : *entries) {
    if (!entry.id || !entry.position) return "a seek head entry lacks its id or position";
    std::string named = element_name(*entry.id);
    uint64_t target = segment.data_start + *entry.position;
    // The position is compared with the segment's length rather than `target` with its end,
    // because a huge position could wrap the sum round to a small offset. `target` is used only
    // after this test. With data starting at 52, position 100 means offset 152.
    if (*entry.position >= segment.end - segment.data_start)
      return "the seek head's entry for " + named + " points past the end of the segment";
    auto at_target = segment.header_at(target);
    if (auto* error = std::get_if<std::string>(&at_target)) return *error;
    auto& element = std::get<0>(at_target);
    if (!element || element->id != *entry.id)
      return "the seek head's entry for " + named + " points at " +
             (element ? element_name(element->id) : std::string("no element"));
    // Queued only once a seek head is known to be there, so the caller's loop follows chains of
    // them.
    if (*entry.id == kSeekHeadId) pending.push_back(target);
  }
  return std::nullopt;
}

}  // namespace

// For a segment with data from 52, other elements up to 300, clusters up to 9000 and cues up to
// the file's end at 9500, this gives 0 to 300 and 9000 to 9500. The first element joins the
// opening range because it starts where that one ends.
std::variant<std::vector<ByteRange>, std::string> ranges_outside_clusters(const std::filesystem::path& path) {
  auto opened = open_segment(path);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  const Segment& segment = std::get<Segment>(opened);
  std::vector<ByteRange> ranges;
  add_range(ranges, 0, segment.data_start);  // the EBML header and the segment's size, which grows
  auto walked = walk_top_level(segment, [&](uint64_t offset, const ElementHeader& header) {
    uint64_t end = offset + header.header_length + *header.size;
    if (header.id != kClusterId) add_range(ranges, offset, std::min(end, segment.file_size));
    return true;
  });
  if (auto* error = std::get_if<std::string>(&walked)) return *error;
  // From where the layout cannot be followed, the rest counts as outside.
  add_range(ranges, std::min(std::get<uint64_t>(walked), segment.file_size), segment.file_size);
  return ranges;
}

// Ids are given in file order, and an element that occurs twice is listed twice.
std::variant<std::vector<uint32_t>, std::string> elements_before_video(const std::filesystem::path& path) {
  auto opened = open_segment(path);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  auto front = front_elements(std::get<Segment>(opened));
  if (auto* error = std::get_if<std::string>(&front)) return *error;
  std::vector<uint32_t> ids;
  for (const auto& element : std::get<std::vector<FrontElement>>(front)) ids.push_back(element.id);
  return ids;
}

// A part counts as moved when `before` has it and `after` does not, so one that was never in front
// is not reported, while one missing from the new file altogether is. The names come in the order
// of kHeaderParts, not of the file.
std::vector<std::string> header_parts_moved(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
  auto holds = [](const std::vector<uint32_t>& ids, uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  std::vector<std::string> moved;
  for (const auto& part : kHeaderParts)
    if (holds(before, part.id) && !holds(after, part.id)) moved.push_back(part.name);
  return moved;
}

// Starts from the seek heads in front of the first cluster and reaches others only through their
// entries. A file with no seek head in front has no fault, and a file that cannot be opened or
// read gives that failure as its fault.
std::optional<std::string> seek_head_fault(const std::filesystem::path& path) {
  auto opened = open_segment(path);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  const Segment& segment = std::get<Segment>(opened);
  auto front = front_elements(segment);
  if (auto* error = std::get_if<std::string>(&front)) return *error;
  std::vector<uint64_t> pending;
  for (const auto& element : std::get<std::vector<FrontElement>>(front))
    if (element.id == kSeekHeadId) pending.push_back(element.offset);
  std::set<uint64_t> checked;
  while (!pending.empty()) {
    uint64_t offset = pending.back();
    pending.pop_back();
    // An offset is checked once, so the loop ends even when entries form a ring.
    if (!checked.insert(offset).second) continue;  // seek heads pointing at each other
    if (auto fault = seek_head_fault_at(segment, offset, pending)) return fault;
  }
  return std::nullopt;
}

// `outside` must be in file order and joined, as ranges_outside_clusters gives it; the first gap
// is then the first run of clusters. From 0 to 300 and 9000 to 9500, a `length` of 4096 gives 4096
// bytes at 300, and 10000 is cut to the 8700 in the gap. Without a gap between two ranges the
// result is empty.
ByteRange first_cluster_bytes(const std::vector<ByteRange>& outside, uint64_t length) {
  for (size_t i = 0; i + 1 < outside.size(); ++i) {
    uint64_t end = outside[i].offset + outside[i].length;
    if (outside[i + 1].offset > end) return {end, std::min(length, outside[i + 1].offset - end)};
  }
  return {};
}

// There are three answers: none when the segment's size is unknown, true when the file reaches the
// declared end, false when it falls short, as with a declared end of 9500 in a file of 9000 bytes.
std::variant<std::optional<bool>, std::string> segment_complete(const std::filesystem::path& path) {
  auto opened = open_segment(path);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  const Segment& segment = std::get<Segment>(opened);
  if (!segment.declared_end) return std::optional<bool>();
  return std::optional<bool>(*segment.declared_end <= segment.file_size);
}

}  // namespace tarnwick
