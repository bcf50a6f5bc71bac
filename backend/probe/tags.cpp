/*
 * Runs mkvextract and turns the XML it prints into the tags of the whole file and a map from track
 * UID to frame count. Expat calls the static handlers, which first hand the gathered text to the
 * state it was written in and then let start() or end() move that state. A Tag element is built up
 * in open_ and reaches result_ only at its closing tag, so a document that breaks off still yields
 * the ones closed before. A track's frame count is recognised only when Targets comes before the
 * Simple elements.
 */
#include "probe/tags.hpp"

#include <expat.h>

#include <utility>

#include "core/text.hpp"
#include "probe/identification.hpp"

namespace tarnwick {

namespace {

// Where the reader stands in the document. Elements that start() does not know leave the state as
// it is, and text outside InTypeValue, InUid, InName and InValue is dropped.
enum class State { Outside, InTag, InTargets, InTypeValue, InUid, InSimple, InName, InValue };

// One pass over the document. Texts are gathered between markup and handed
// to the state once the next piece of markup starts.
class TagsReader {
 public:
  // Keeps only a view, so the text must outlive the reader.
  explicit TagsReader(std::string_view text) : text_(text) {}

  // Good for one call, since the result is moved out at the end. The result is empty when no
  // parser can be created.
  TagsRead read() {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) return {};
    parser_ = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    // Comments and processing instructions end a run of text as well, so a value split by one
    // arrives as two pieces and is not joined.
    XML_SetCommentHandler(parser, on_markup);
    XML_SetProcessingInstructionHandler(parser, on_instruction);
    XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
    // With a default handler, references to entities declared in a document
    // type reach it unexpanded instead of being expanded: no "billion laughs".
    XML_SetDefaultHandler(parser, on_default);
    // Attribute values are still expanded; expat's own amplification limit
    // (on by default since 2.4) ends such a document with an error.
    XML_Parse(parser, text_.data(), static_cast<int>(text_.size()), XML_TRUE);
    XML_ParserFree(parser);
    return std::move(result_);
  }

 private:
  static TagsReader& self(void* data) { return *static_cast<TagsReader*>(data); }

  static void on_start(void* data, const XML_Char* name, const XML_Char**) {
    auto& reader = self(data);
    reader.flush_text();
    // An empty TrackUID, for example, must not mark the tag as bound to a track.
    if (reader.is_empty_element()) {
      reader.skip_end_ = true;  // an empty element is ignored whole
      return;
    }
    reader.start(name);
  }
  static void on_end(void* data, const XML_Char* name) {
    auto& reader = self(data);
    // Has to come before end(), while state_ still names the element the text stood in.
    reader.flush_text();
    // Expat reports an end for an empty element too, directly after its start, so one flag is
    // enough to drop the pair.
    if (std::exchange(reader.skip_end_, false)) return;
    reader.end(name);
  }
  static void on_text(void* data, const XML_Char* text, int length) {
    auto& reader = self(data);
    // Expat may deliver one run of text in several calls, hence the appending. The content of
    // CDATA sections is dropped.
    if (!reader.in_cdata_) reader.text_buffer_.append(text, static_cast<size_t>(length));
  }
  static void on_markup(void* data, const XML_Char*) { self(data).flush_text(); }
  static void on_instruction(void* data, const XML_Char*, const XML_Char*) { self(data).flush_text(); }
  static void on_cdata_start(void* data) {
    self(data).flush_text();
    self(data).in_cdata_ = true;
  }
  static void on_cdata_end(void* data) {
    self(data).in_cdata_ = false;
    self(data).flush_text();
  }
  // Only entity references in content matter here: a text holding one
  // cannot have its entities replaced, so it is skipped.
  static void on_default(void* data, const XML_Char* text, int length) {
    // Predefined entities such as the one for the ampersand arrive as ordinary text, not here. The
    // mark lasts until the next flush, which then drops the whole piece, readable parts included.
    if (length > 1 && text[0] == '&' && text[length - 1] == ';') self(data).text_broken_ = true;
  }

  // Whether the start tag just reported was written as "<Name ... />".
  bool is_empty_element() const {
    // The byte index serves as an offset into text_ because the whole document is parsed in one
    // call. For a tag of 7 bytes at offset 100, bytes 105 and 106 are compared.
    auto at = static_cast<size_t>(XML_GetCurrentByteIndex(parser_));
    auto count = static_cast<size_t>(XML_GetCurrentByteCount(parser_));
    return count >= 2 && at + count <= text_.size() && text_.substr(at + count - 2, 2) == "/>";
  }

  // An element counts only inside its expected parent. A Simple nested in another changes no state
  // by itself, but its Name and String are read as a further name and value of the same Tag.
  void start(std::string_view name) {
    if (name == "Tag" && state_ == State::Outside) {
      state_ = State::InTag;
      open_ = OpenTag{};
    } else if (name == "Targets" && state_ == State::InTag) {
      state_ = State::InTargets;
    } else if (name == "TargetTypeValue" && state_ == State::InTargets) {
      state_ = State::InTypeValue;
    } else if (name == "TrackUID" && state_ == State::InTargets) {
      state_ = State::InUid;
      // Set as soon as the element opens, so a tag whose UID cannot be read still does not pass
      // for one of the whole file.
      open_.track_bound = true;
    } else if (name == "Simple" && state_ == State::InTag) {
      state_ = State::InSimple;
      // Keeps a Simple without a Name from taking over the name of the one before.
      open_.name.clear();
    } else if (name == "Name" && state_ == State::InSimple) {
      state_ = State::InName;
    } else if (name == "String" && state_ == State::InSimple) {
      state_ = State::InValue;
    }
  }

  void end(std::string_view name) {
    if (name == "Tag" && state_ == State::InTag) {
      state_ = State::Outside;
      finish_tag();
    } else if (name == "Targets" && (state_ == State::InTargets || state_ == State::InUid)) {
      state_ = State::InTag;
    } else if (name == "TargetTypeValue" && state_ == State::InTypeValue) {
      state_ = State::InTargets;
    } else if (name == "TrackUID" && state_ == State::InUid) {
      state_ = State::InTargets;
    } else if (name == "Simple" &&
               (state_ == State::InSimple || state_ == State::InName || state_ == State::InValue)) {
      state_ = State::InTag;
    } else if (name == "Name" && state_ == State::InName) {
      state_ = State::InSimple;
    } else if (name == "String" && state_ == State::InValue) {
      state_ = State::InSimple;
    }
  }

  // A track-bound tag lacking a readable UID or frame count is dropped. A later tag for the same
  // UID replaces the earlier count.
  void finish_tag() {
    if (!open_.track_bound) {
      result_.tags.push_back(DeliveredTag{open_.target_type_value, std::move(open_.simple_tags)});
    } else if (open_.uid && open_.frames) {
      result_.frames[*open_.uid] = *open_.frames;
    }
  }

  void flush_text() {
    // Buffer and mark are cleared together, so a broken piece cannot spoil the next one.
    std::string text = std::exchange(text_buffer_, {});
    bool broken = std::exchange(text_broken_, false);
    std::string_view trimmed = trim_ascii(text);
    if (broken || trimmed.empty()) return;
    on_text_piece(trimmed);
  }

  void on_text_piece(std::string_view text) {
    switch (state_) {
      case State::InTypeValue: open_.target_type_value = read_unsigned<uint32_t>(trim_ascii(text)); break;
      case State::InUid: open_.uid = read_unsigned<uint64_t>(trim_ascii(text)); break;
      case State::InName: open_.name = text; break;
      case State::InValue:
        if (!open_.track_bound) {
          // Taking the name out lets only the first piece become the value: "ab" and "cd" around a
          // comment give just "ab".
          if (!open_.name.empty()) open_.simple_tags.push_back(SimpleTag{std::exchange(open_.name, {}), std::string(text)});
        } else if (open_.name == "NUMBER_OF_FRAMES") {
          open_.frames = read_unsigned<uint64_t>(trim_ascii(text));
        }
        break;
      default: break;
    }
  }

  struct OpenTag {
    std::vector<SimpleTag> simple_tags;
    std::optional<uint32_t> target_type_value;
    bool track_bound = false;
    std::optional<uint64_t> uid;
    std::optional<uint64_t> frames;
    std::string name;
  };

  std::string_view text_;
  XML_Parser parser_ = nullptr;
  State state_ = State::Outside;
  OpenTag open_;
  TagsRead result_;
  std::string text_buffer_;
  bool text_broken_ = false;
  bool in_cdata_ = false;
  bool skip_end_ = false;
};

}  // namespace

// A target type value that could not be read counts as absent too. For the values 30, absent and
// 50 the result is 1.
std::optional<size_t> global_tag_index(const std::vector<DeliveredTag>& tags) {
  for (size_t i = 0; i < tags.size(); ++i)
    if (!tags[i].target_type_value || *tags[i].target_type_value == 50) return i;
  return std::nullopt;
}

TagsRead parse_tags_document(std::string_view text) { return TagsReader(text).read(); }

std::variant<TagsRead, ToolFailure> read_tags(const std::filesystem::path& mkvextract,
                                              const std::filesystem::path& file,
                                              const std::shared_ptr<ChildJob>& job) {
  // Only the tool run can give a failure. Output that breaks off is read as a document with fewer
  // tags.
  auto outcome = run_tool(ToolCommand{mkvextract, {"tags", path_argument(file)}}, "mkvextract", job);
  if (auto* failure = std::get_if<ToolFailure>(&outcome)) return *failure;
  return parse_tags_document(std::get<ToolOutput>(outcome).text);
}

}  // namespace tarnwick
