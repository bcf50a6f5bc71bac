#include "probe/identification.hpp"

#include <iterator>
#include <span>
#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace tarnwick {

namespace {

using SaxJson = Json;

// A pointer into the text that reports how far the tokenizer has read, so
// that faults found by the mapping can name their position.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* begin, size_t* consumed)
      : at_(at), begin_(begin), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<size_t>(at_ - begin_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char* begin_;
  size_t* consumed_;
};

// What a value in a given place must be.
enum class Kind { None, Ignore, Output, Container, ContainerProps, Tracks, Track, TrackProps, U64, OptU64, String, OptString, Bool };

struct Field {
  const char* name;
  Kind kind;
  bool required;
};

std::span<const Field> fields_of(Kind kind) {
  static constexpr Field output[] = {{"container", Kind::Container, true}, {"tracks", Kind::Tracks, true}};
  static constexpr Field container[] = {{"properties", Kind::ContainerProps, true}, {"type", Kind::OptString, false}};
  static constexpr Field container_props[] = {{"title", Kind::OptString, false}, {"duration", Kind::OptU64, false}};
  static constexpr Field track[] = {{"id", Kind::U64, true},
                                    {"type", Kind::String, true},
                                    {"codec", Kind::OptString, false},
                                    {"properties", Kind::TrackProps, true}};
  static constexpr Field track_props[] = {{"uid", Kind::U64, false},
                                          {"language", Kind::String, false},
                                          {"language_ietf", Kind::OptString, false},
                                          {"track_name", Kind::OptString, false},
                                          {"flag_hearing_impaired", Kind::Bool, false},
                                          {"flag_text_descriptions", Kind::Bool, false},
                                          {"flag_commentary", Kind::Bool, false},
                                          {"forced_track", Kind::Bool, false},
                                          {"tag_bps", Kind::OptString, false}};
  switch (kind) {
    case Kind::Output: return output;
    case Kind::Container: return container;
    case Kind::ContainerProps: return container_props;
    case Kind::Track: return track;
    case Kind::TrackProps: return track_props;
    default: return {};
  }
}

// The member that field number `i` of a record of `kind` is read into.
void* field_target(Kind kind, void* record, size_t i) {
  switch (kind) {
    case Kind::Output: {
      auto* o = static_cast<MkvOutput*>(record);
      return i == 0 ? static_cast<void*>(&o->container) : &o->tracks;
    }
    case Kind::Container: {
      auto* c = static_cast<MkvContainer*>(record);
      return i == 0 ? static_cast<void*>(&c->properties) : &c->type;
    }
    case Kind::ContainerProps: {
      auto* p = static_cast<MkvContainerProps*>(record);
      return i == 0 ? static_cast<void*>(&p->title) : &p->duration;
    }
    case Kind::Track: {
      auto* t = static_cast<MkvTrack*>(record);
      void* members[] = {&t->id, &t->type, &t->codec, &t->properties};
      return members[i];
    }
    case Kind::TrackProps: {
      auto* p = static_cast<MkvTrackProps*>(record);
      void* members[] = {&p->uid, &p->language, &p->language_ietf, &p->track_name, &p->flag_hearing_impaired,
                         &p->flag_text_descriptions, &p->flag_commentary, &p->forced_track, &p->tag_bps};
      return members[i];
    }
    default: return nullptr;
  }
}

// The wanted type in serde_json's words.
const char* expected_text(Kind kind) {
  switch (kind) {
    case Kind::Output: return "struct MkvOutput";
    case Kind::Container: return "struct MkvContainer";
    case Kind::ContainerProps: return "struct MkvContainerProps";
    case Kind::Track: return "struct MkvTrack";
    case Kind::TrackProps: return "struct MkvTrackProps";
    case Kind::Tracks: return "a sequence";
    case Kind::U64:
    case Kind::OptU64: return "u64";
    case Kind::String:
    case Kind::OptString: return "a string";
    case Kind::Bool: return "a boolean";
    default: return "any value";
  }
}

bool is_object_kind(Kind kind) {
  return kind == Kind::Output || kind == Kind::Container || kind == Kind::ContainerProps ||
         kind == Kind::Track || kind == Kind::TrackProps;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Slot {
  Kind kind = Kind::None;
  void* target = nullptr;
};

// An open object or array. Skipped values only count their depth.
struct Frame {
  Kind kind;
  void* target;
  unsigned seen = 0;  // listed keys met so far, one bit each
  Slot pending;       // where the next value goes
  int depth = 0;      // for Kind::Ignore
};

class Reader : public nlohmann::json_sax<SaxJson> {
 public:
  Reader(std::string_view text, MkvOutput& output) : text_(text) {
    frames_.push_back(Frame{Kind::None, nullptr, 0, Slot{Kind::Output, &output}, 0});
  }

  size_t* consumed() { return &consumed_; }
  const std::string& fault() const { return fault_; }

  bool null() override { return scalar(SaxJson(nullptr), consumed_); }
  bool boolean(bool value) override { return scalar(SaxJson(value), consumed_); }
  bool number_integer(number_integer_t value) override { return scalar(SaxJson(value), number_end()); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(SaxJson(value), number_end()); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(SaxJson(value), number_end()); }
  bool string(string_t& value) override { return scalar(SaxJson(std::move(value)), consumed_); }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override { return open('{', Json::object()); }
  bool start_array(std::size_t) override { return open('[', Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    note('k', consumed_);
    Frame& frame = frames_.back();
    if (frame.kind == Kind::Ignore) return true;
    auto fields = fields_of(frame.kind);
    for (size_t i = 0; i < fields.size(); ++i) {
      if (name != fields[i].name) continue;
      if (frame.seen & (1u << i))
        return fail("duplicate field `" + name + "`", skip_space(consumed_));
      frame.seen |= 1u << i;
      frame.pending = Slot{fields[i].kind, field_target(frame.kind, frame.target, i)};
      return true;
    }
    frame.pending = Slot{Kind::Ignore, nullptr};
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    fault_ = syntax_fault(position);
    return false;
  }

 private:
  // Where the next value goes; taking it empties the parent's slot.
  Slot take_slot() {
    Frame& frame = frames_.back();
    if (frame.kind == Kind::Ignore) return Slot{Kind::Ignore, nullptr};
    if (frame.kind == Kind::Tracks) return Slot{Kind::Track, nullptr};
    return std::exchange(frame.pending, Slot{});
  }

  bool scalar(const SaxJson& value, size_t end) {
    note('v', end);
    Slot slot = take_slot();
    auto wrong_type = [&] {
      return fail("invalid type: " + describe_json_value(value) + ", expected " + expected_text(slot.kind), end);
    };
    switch (slot.kind) {
      case Kind::None:
      case Kind::Ignore: return true;
      case Kind::U64:
      case Kind::OptU64:
        if (value.is_null() && slot.kind == Kind::OptU64) return true;
        if (value.type() == Json::value_t::number_integer && value.get<int64_t>() < 0)
          return fail("invalid value: " + describe_json_value(value) + ", expected u64", end);
        if (!value.is_number_integer()) return wrong_type();
        if (slot.kind == Kind::U64) *static_cast<uint64_t*>(slot.target) = value.get<uint64_t>();
        else *static_cast<std::optional<uint64_t>*>(slot.target) = value.get<uint64_t>();
        return true;
      case Kind::String:
      case Kind::OptString:
        if (value.is_null() && slot.kind == Kind::OptString) return true;
        if (!value.is_string()) return wrong_type();
        if (slot.kind == Kind::String) *static_cast<std::string*>(slot.target) = value.get<std::string>();
        else *static_cast<std::optional<std::string>*>(slot.target) = value.get<std::string>();
        return true;
      case Kind::Bool:
        if (!value.is_boolean()) return wrong_type();
        *static_cast<bool*>(slot.target) = value.get<bool>();
        return true;
      default: return wrong_type();
    }
  }

  bool open(char bracket, const Json& empty) {
    note(bracket, consumed_);
    if (open_brackets_.size() >= static_cast<size_t>(kMaxJsonDepth)) return fail("recursion limit exceeded", consumed_);
    open_brackets_ += bracket;
    Frame& parent = frames_.back();
    if (parent.kind == Kind::Ignore) {
      ++parent.depth;
      return true;
    }
    Slot slot = take_slot();
    if (slot.kind == Kind::Ignore) {
      frames_.push_back(Frame{Kind::Ignore, nullptr, 0, Slot{}, 1});
      return true;
    }
    bool fits = bracket == '{' ? is_object_kind(slot.kind) : slot.kind == Kind::Tracks;
    // The value is judged before its bracket is read, as serde does.
    if (!fits)
      return fail("invalid type: " + describe_json_value(empty) + ", expected " + expected_text(slot.kind),
                  consumed_ - 1);
    if (slot.kind == Kind::Track) slot.target = &static_cast<std::vector<MkvTrack>*>(parent.target)->emplace_back();
    frames_.push_back(Frame{slot.kind, slot.target, 0, Slot{}, 0});
    return true;
  }

  bool close() {
    note('v', consumed_);
    open_brackets_.pop_back();
    Frame& frame = frames_.back();
    if (frame.kind == Kind::Ignore && --frame.depth > 0) return true;
    auto fields = fields_of(frame.kind);
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !(frame.seen & (1u << i)))
        return fail(std::string("missing field `") + fields[i].name + "`", consumed_);
    frames_.pop_back();
    if (frames_.size() == 1) {
      root_done_ = true;
      root_end_ = consumed_;
    }
    return true;
  }

  // A number is known only once the character after it has been read.
  size_t number_end() const {
    return consumed_ > 0 && (text_[consumed_ - 1] < '0' || text_[consumed_ - 1] > '9') ? consumed_ - 1 : consumed_;
  }

  // The last token the tokenizer delivered: '{', '[', 'k' for a key, 'v'
  // for a value or a closing bracket; and where it ended.
  void note(char kind, size_t end) {
    last_token_ = kind;
    last_token_end_ = end;
  }

  size_t skip_space(size_t at) const {
    while (at < text_.size() && is_json_space(text_[at])) ++at;
    return at;
  }

  bool fail(const std::string& what, size_t consumed) {
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < consumed && i < text_.size(); ++i)
      if (text_[i] == '\n') ++line, line_start = i + 1;
    fault_ = what + " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
    return false;
  }

  // Names a syntax fault the way serde_json does, from what came before it.
  std::string syntax_fault(size_t position) {
    if (root_done_) {
      fail("trailing characters", skip_space(root_end_) + 1);
      return fault_;
    }
    bool eof = position > text_.size();
    // Between the last delivered token and the faulty one there is at most
    // a ":" or "," that the tokenizer accepted.
    size_t start = skip_space(last_token_end_);
    char separator = '\0';
    if (start < text_.size() && (text_[start] == ':' || text_[start] == ',') && start + 1 < position) {
      separator = text_[start];
      start = skip_space(start + 1);
    }
    char first = start < text_.size() ? text_[start] : '\0';
    char open = open_brackets_.empty() ? '\0' : open_brackets_.back();
    bool value_wanted = last_token_ == '\0' || separator == ':' || (last_token_ == '[' && !separator) ||
                        (separator == ',' && open == '[');
    bool key_wanted = (last_token_ == '{' && !separator) || (separator == ',' && open == '{');
    bool after_key = last_token_ == 'k' && !separator;
    // A fault inside a token is placed where the tokenizer gave up; a token
    // that should not be there, at its first character.
    auto at = [&](const std::string& what, size_t consumed) {
      fail(what, consumed);
      return fault_;
    };
    if (eof && first == '"') return at("EOF while parsing a string", text_.size());
    if (eof && value_wanted) return at("EOF while parsing a value", text_.size());
    if (eof) return at(open == '{' ? "EOF while parsing an object" : "EOF while parsing a list", text_.size());
    if (first == '"' && (value_wanted || key_wanted)) return at(string_fault(start), position);
    if (value_wanted && (first == 't' || first == 'f' || first == 'n')) return at("expected ident", position);
    if (value_wanted && (first == '-' || (first >= '0' && first <= '9'))) return at("invalid number", position);
    if (separator == ',' && (first == ']' || first == '}')) return at("trailing comma", start + 1);
    if (value_wanted) return at("expected value", start + 1);
    if (key_wanted) return at("key must be a string", start + 1);
    if (after_key) return at("expected `:`", start + 1);
    return at(open == '{' ? "expected `,` or `}`" : "expected `,` or `]`", start + 1);
  }

  std::string string_fault(size_t start) const {
    for (size_t i = start + 1; i < text_.size() && text_[i] != '"'; ++i)
      if (static_cast<unsigned char>(text_[i]) < 0x20)
        return "control character (\\u0000-\\u001F) found while parsing a string";
    return "invalid escape";
  }

  std::string_view text_;
  size_t consumed_ = 0;
  std::vector<Frame> frames_;
  std::string open_brackets_;
  char last_token_ = '\0';
  size_t last_token_end_ = 0;
  bool root_done_ = false;
  size_t root_end_ = 0;
  std::string fault_;
};

}  // namespace

std::variant<MkvOutput, std::string> read_identification(std::string_view text) {
  MkvOutput output;
  Reader reader(text, output);
  CountingIterator begin(text.data(), text.data(), reader.consumed());
  CountingIterator end(text.data() + text.size(), text.data(), reader.consumed());
  if (!SaxJson::sax_parse(begin, end, &reader, nlohmann::detail::input_format_t::json, true))
    return reader.fault().empty() ? std::string("expected value at line 1 column 1") : reader.fault();
  return output;
}

}  // namespace tarnwick
