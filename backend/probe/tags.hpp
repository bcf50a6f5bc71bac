#pragma once
// Reading a Matroska file's tags: the tags that belong to the file (not to a
// track), and the frame counts of the track-bound statistics tags.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/tools.hpp"

namespace tarnwick {

struct SimpleTag {
  std::string name;
  std::string value;
  bool operator==(const SimpleTag&) const = default;
};

// A tag whose targets name no track.
struct DeliveredTag {
  std::optional<uint32_t> target_type_value;
  std::vector<SimpleTag> simple_tags;
  bool operator==(const DeliveredTag&) const = default;
};

struct TagsRead {
  std::vector<DeliveredTag> tags;          // in document order
  std::map<uint64_t, uint64_t> frames;     // track UID -> NUMBER_OF_FRAMES
};

// The first tag whose target type value is absent or 50.
std::optional<size_t> global_tag_index(const std::vector<DeliveredTag>& tags);

// Reads the document `mkvextract tags` prints. Stops at the first syntax
// error and delivers what was complete by then.
TagsRead parse_tags_document(std::string_view text);

// Runs `mkvextract tags FILE` in `job` and reads its output.
std::variant<TagsRead, ToolFailure> read_tags(const std::filesystem::path& mkvextract,
                                              const std::filesystem::path& file,
                                              const std::shared_ptr<ChildJob>& job);

}  // namespace tarnwick
