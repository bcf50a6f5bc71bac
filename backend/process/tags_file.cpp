/*
 * Builds the XML document that replaces a file's tags and puts it in a temporary file.
 * prepare_selection_tags decides whether there is anything to write and hands over to
 * prepare_tags_file, which reads the present tags, passes them through merge_tags and
 * tags_document, and writes the text. Failures come back as a string, while tags that cannot be
 * read only add a warning to the result. A prepared file stays on disk until remove_tags_file is
 * called with its path.
 */
#include "process/tags_file.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "process/selection.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Compared exactly, so a name in other letter case is not moved and stays in its own tag.
constexpr std::array<std::string_view, 3> kMovedNames = {"TITLE", "DATE_RELEASED", "DATE_RECORDED"};
constexpr uint32_t kGlobalTargetType = 50;

bool is_moved_name(const std::string& name) {
  return std::find(kMovedNames.begin(), kMovedNames.end(), name) != kMovedNames.end();
}

bool has_simple_tag(const DeliveredTag& tag, const std::string& name) {
  return std::any_of(tag.simple_tags.begin(), tag.simple_tags.end(),
                     [&](const SimpleTag& simple) { return simple.name == name; });
}

// No value: nothing changes. Empty: every simple tag of that name goes.
// Otherwise the first one takes the value, or a new one is appended.
void set_simple_tag(DeliveredTag& tag, const std::string& name, const std::optional<std::string>& value) {
  if (!value) return;
  auto& simple = tag.simple_tags;
  if (value->empty()) {
    std::erase_if(simple, [&](const SimpleTag& s) { return s.name == name; });
    return;
  }
  // Overwriting the entry in place keeps its position among the simple tags.
  auto first = std::find_if(simple.begin(), simple.end(), [&](const SimpleTag& s) { return s.name == name; });
  if (first != simple.end())
    first->value = *value;
  else
    simple.push_back({name, *value});
}

// Working byte by byte keeps UTF-8 intact, as the bytes of a multi-byte character are never equal
// to these ASCII signs.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One CDATA section, split wherever the value holds its end marker.
std::string cdata(std::string_view value) {
  std::string out = "<![CDATA[";
  for (size_t at = 0;;) {
    size_t marker = value.find("]]>", at);
    if (marker == std::string_view::npos) {
      out.append(value.substr(at));
      break;
    }
    // Cuts between the second bracket and the angle sign, so neither section holds the whole
    // marker. For a]]>b the marker is at 1: the first section takes a]] and the next one starts at
    // 3 with >b.
    out.append(value.substr(at, marker + 2 - at));
    out += "]]><![CDATA[";
    at = marker + 2;
  }
  return out + "]]>";
}

// Writes elements one per line; an end tag right after text stays on the
// line of its start tag.
class XmlLines {
 public:
  // Keeps a reference and appends to it, so the string must outlive this object.
  explicit XmlLines(std::string& out) : out_(out) {}
  void open(std::string_view name) {
    tag_start("<" + std::string(name) + ">");
    ++depth_;
  }
  void close(std::string_view name) {
    // Lowered before the tag is written, so that the end tag lines up with its start tag.
    --depth_;
    tag_start("</" + std::string(name) + ">");
  }
  // Written as it is: the caller has to escape the text or wrap it in CDATA first.
  void content(const std::string& text) {
    out_ += text;
    after_content_ = true;
  }
  void text_element(std::string_view name, const std::string& text) {
    open(name);
    content(text);
    close(name);
  }

 private:
  void tag_start(const std::string& tag) {
    // After text, a line break would become part of the element's value. The flag set by content
    // holds for one tag only: the end tag of Name follows its text directly, and the next tag
    // starts a new line again.
    if (!after_content_) out_ += "\n" + std::string(2 * depth_, ' ');
    after_content_ = false;
    out_ += tag;
  }
  std::string& out_;
  size_t depth_ = 0;
  bool after_content_ = false;
};

}  // namespace

std::vector<DeliveredTag> merge_tags(std::vector<DeliveredTag> delivered, const std::optional<std::string>& title,
                                     const std::optional<std::string>& date) {
  // Stands in when the file has no global tag. Otherwise the file's own one replaces it, along
  // with its target type and other simple tags.
  DeliveredTag global{kGlobalTargetType, {}};
  if (auto index = global_tag_index(delivered)) {
    global = std::move(delivered[*index]);
    // Taken out of the list so that the loops below see only the other tags and do not strip the
    // global one.
    delivered.erase(delivered.begin() + static_cast<std::ptrdiff_t>(*index));
  }
  // The global tag's own value wins, then the first one met, since the check also sees what this
  // loop has added. With TITLE "A" in the global tag and "B" in another, "A" stays. This has to
  // run before the names are erased below.
  for (const auto& tag : delivered)
    for (const auto& simple : tag.simple_tags)
      if (is_moved_name(simple.name) && !has_simple_tag(global, simple.name)) global.simple_tags.push_back(simple);
  for (auto& tag : delivered) std::erase_if(tag.simple_tags, [](const SimpleTag& s) { return is_moved_name(s.name); });
  std::erase_if(delivered, [](const DeliveredTag& tag) { return tag.simple_tags.empty(); });

  // Set after the move, so that new values replace the moved ones. Done earlier, an empty title
  // would be filled again from another tag.
  set_simple_tag(global, "TITLE", title);
  set_simple_tag(global, "DATE_RELEASED", date);
  set_simple_tag(global, "DATE_RECORDED", date);

  // Inserted even when it has no simple tags; tags_document leaves it out then.
  delivered.insert(delivered.begin(), std::move(global));
  return delivered;
}

std::string tags_document(const std::vector<DeliveredTag>& tags) {
  std::string out = "<?xml version=\"1.0\"?>";
  XmlLines xml(out);
  xml.open("Tags");
  for (const auto& tag : tags) {
    if (tag.simple_tags.empty()) continue;
    xml.open("Tag");
    // Written even without a target type, in which case the element is empty.
    xml.open("Targets");
    if (tag.target_type_value) xml.text_element("TargetTypeValue", std::to_string(*tag.target_type_value));
    xml.close("Targets");
    for (const auto& simple : tag.simple_tags) {
      xml.open("Simple");
      xml.text_element("Name", escaped(simple.name));
      xml.text_element("String", cdata(simple.value));
      xml.close("Simple");
    }
    xml.close("Tag");
  }
  xml.close("Tags");
  return out;
}

std::variant<PreparedTags, std::string> prepare_tags_file(const fs::path& mkvextract, const fs::path& file,
                                                          const std::optional<std::string>& title,
                                                          const std::optional<std::string>& date,
                                                          const std::shared_ptr<ChildJob>& job) {
  PreparedTags prepared;
  std::vector<DeliveredTag> delivered;
  auto read = read_tags(mkvextract, file, job);
  // Not a failure: the work goes on with an empty list, so the document then holds just the new
  // title and dates.
  if (auto* failure = std::get_if<ToolFailure>(&read))
    prepared.warning =
        "existing tags could not be read (" + failure->message + "); tag data may have been overwritten";
  else
    delivered = std::move(std::get<TagsRead>(read).tags);

  std::string document = tags_document(merge_tags(std::move(delivered), title, date));
  // Checks the whole document, because the file's own tags can bring in bad bytes as well as the
  // new values. Nothing has been written yet, so there is no file to remove.
  if (!is_valid_utf8(document)) return std::string("xml encode: invalid utf-8 sequence");

  prepared.path = new_temporary_file_path("tags", "xml");
  if (auto error = write_new_file(prepared.path, document)) return "failed to write temp tags file: " + *error;
  return prepared;
}

std::variant<std::optional<PreparedTags>, std::string> prepare_selection_tags(const fs::path& mkvextract,
                                                                             const FileSelection& selection,
                                                                             const std::shared_ptr<ChildJob>& job) {
  // An empty optional, which callers can tell apart from the string that stands for a failure.
  if (!writes_tags(selection)) return std::nullopt;
  // An unstaged title becomes no value and leaves the file's title alone, while a staged empty one
  // is passed on and removes it.
  auto title = selection.title_staged ? std::optional(selection.title) : std::nullopt;
  auto prepared = prepare_tags_file(mkvextract, selection.input_path, title, selection.date, job);
  if (auto* failure = std::get_if<std::string>(&prepared)) return *failure;
  return std::optional(std::get<PreparedTags>(std::move(prepared)));
}

void remove_tags_file(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace tarnwick
