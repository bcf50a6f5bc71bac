// The tags document mkvextract prints: the reader, then the merge and the
// document written back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "probe/tags.hpp"
#include "process/tags_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  TagsRead read = parse_tags_document(std::string_view(reinterpret_cast<const char*>(data), size));
  global_tag_index(read.tags);
  tags_document(merge_tags(std::move(read.tags), "Title", "2020-01-02"));
  return 0;
}
