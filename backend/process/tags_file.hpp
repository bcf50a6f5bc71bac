#pragma once
// The tags file a remux or an in-place edit installs as a file's global
// tags: the file's own tags, merged with the new title and dates.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/tools.hpp"
#include "probe/tags.hpp"
#include "process/choices_and_results.hpp"

namespace tarnwick {

// Moves every TITLE, DATE_RELEASED and DATE_RECORDED into the global tag
// (a new one with target type 50 when there is none), drops the tags that
// are left empty, then sets the title and both dates on the global tag. An
// absent value changes nothing; an empty one removes the simple tags of that
// name. The global tag comes first.
std::vector<DeliveredTag> merge_tags(std::vector<DeliveredTag> delivered,
                                     const std::optional<std::string>& title,
                                     const std::optional<std::string>& date);

// The XML document mkvmerge and mkvpropedit read, indented by two spaces,
// values in CDATA. Tags without simple tags are left out.
std::string tags_document(const std::vector<DeliveredTag>& tags);

struct PreparedTags {
  std::filesystem::path path;
  std::optional<std::string> warning;  // the file's own tags could not be read
};

// Reads `file`'s tags, merges them and writes the result to a new
// "tarnwick-tags-<pid>-<n>.xml" in the temporary folder. Gives the failure
// text when the document cannot be made or written.
std::variant<PreparedTags, std::string> prepare_tags_file(const std::filesystem::path& mkvextract,
                                                          const std::filesystem::path& file,
                                                          const std::optional<std::string>& title,
                                                          const std::optional<std::string>& date,
                                                          const std::shared_ptr<ChildJob>& job);

// The tags file a selection's processing writes: the file's tags with the
// title (when staged) and the date (when given) merged in. None when the
// selection writes no tags; the failure text when it cannot be prepared.
std::variant<std::optional<PreparedTags>, std::string> prepare_selection_tags(const std::filesystem::path& mkvextract,
                                                                             const FileSelection& selection,
                                                                             const std::shared_ptr<ChildJob>& job);

// Errors are ignored.
void remove_tags_file(const std::filesystem::path& path);

}  // namespace tarnwick
