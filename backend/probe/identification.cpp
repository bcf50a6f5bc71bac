#include "probe/identification.hpp"

#include <functional>
#include <iterator>
#include <memory>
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

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Frame;

// Where one value of the document goes, and what it must be.
class Target {
 public:
  virtual ~Target() = default;
  // The wanted type as the fault texts name it (callers and tests match them).
  virtual std::string expected() const = 0;
  // Stores a scalar value, or gives the fault text.
  virtual std::optional<std::string> take(const SaxJson& value) { return wrong_type(value); }
  // The frame an opening bracket starts here; none when it does not fit.
  virtual std::unique_ptr<Frame> open(char /*bracket*/) { return nullptr; }

  std::string wrong_type(const SaxJson& value) const {
    return "invalid type: " + describe_json_value(value) + ", expected " + expected();
  }
};
using TargetPtr = std::unique_ptr<Target>;

// An open object or array being read into a record or a list.
class Frame {
 public:
  virtual ~Frame() = default;
  // The target of the value after `key`: none to skip it, or the fault of a
  // key given twice.
  virtual std::variant<TargetPtr, std::string> member(const std::string& /*key*/) { return TargetPtr(); }
  // The target of the next item of a list.
  virtual TargetPtr item() { return nullptr; }
  // The fault of a closed record that lacks a required field.
  virtual std::optional<std::string> close() { return std::nullopt; }
};

// The wanted type of a plain value, as the fault texts name it.
template <class T>
const char* expected_of();
template <>
const char* expected_of<uint64_t>() { return "u64"; }
template <>
const char* expected_of<std::string>() { return "a string"; }
template <>
const char* expected_of<bool>() { return "a boolean"; }

template <class T>
class ValueTarget : public Target {
 public:
  explicit ValueTarget(T& member) : member_(member) {}
  std::string expected() const override { return expected_of<T>(); }
  std::optional<std::string> take(const SaxJson& value) override;

 private:
  T& member_;
};

template <>
std::optional<std::string> ValueTarget<uint64_t>::take(const SaxJson& value) {
  if (value.type() == Json::value_t::number_integer && value.get<int64_t>() < 0)
    return "invalid value: " + describe_json_value(value) + ", expected u64";
  if (!value.is_number_integer()) return wrong_type(value);
  member_ = value.get<uint64_t>();
  return std::nullopt;
}

template <>
std::optional<std::string> ValueTarget<std::string>::take(const SaxJson& value) {
  if (!value.is_string()) return wrong_type(value);
  member_ = value.get<std::string>();
  return std::nullopt;
}

template <>
std::optional<std::string> ValueTarget<bool>::take(const SaxJson& value) {
  if (!value.is_boolean()) return wrong_type(value);
  member_ = value.get<bool>();
  return std::nullopt;
}

// An optional member: null leaves it empty, anything else is read as T.
template <class T>
class OptionalTarget : public Target {
 public:
  explicit OptionalTarget(std::optional<T>& member) : member_(member) {}
  std::string expected() const override { return expected_of<T>(); }
  std::optional<std::string> take(const SaxJson& value) override {
    if (value.is_null()) return std::nullopt;
    T read{};
    auto fault = ValueTarget<T>(read).take(value);
    if (!fault) member_ = std::move(read);
    return fault;
  }

 private:
  std::optional<T>& member_;
};

// One listed key of a record: its name, whether it must be there, and the
// target its value is read into.
template <class Record>
struct SaxField {
  const char* name;
  bool required;
  std::function<TargetPtr(Record&)> target;
};

template <class Record, class T>
SaxField<Record> value_field(const char* name, bool required, T Record::*member) {
  return {name, required, [member](Record& record) -> TargetPtr { return std::make_unique<ValueTarget<T>>(record.*member); }};
}

template <class Record, class T>
SaxField<Record> optional_field(const char* name, std::optional<T> Record::*member) {
  return {name, false,
          [member](Record& record) -> TargetPtr { return std::make_unique<OptionalTarget<T>>(record.*member); }};
}

template <class Record>
struct RecordKind {
  const char* name;  // as the fault texts say it: "struct MkvTrack"
  std::vector<SaxField<Record>> fields;
};

template <class Record>
const RecordKind<Record>& record_kind();

template <class Record>
class RecordFrame : public Frame {
 public:
  explicit RecordFrame(Record& record) : record_(record), seen_(record_kind<Record>().fields.size(), false) {}

  std::variant<TargetPtr, std::string> member(const std::string& key) override {
    const auto& fields = record_kind<Record>().fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i].name) continue;
      if (seen_[i]) return "duplicate field `" + key + "`";
      seen_[i] = true;
      return fields[i].target(record_);
    }
    return TargetPtr();
  }

  std::optional<std::string> close() override {
    const auto& fields = record_kind<Record>().fields;
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen_[i]) return std::string("missing field `") + fields[i].name + "`";
    return std::nullopt;
  }

 private:
  Record& record_;
  std::vector<bool> seen_;
};

template <class Record>
class RecordTarget : public Target {
 public:
  explicit RecordTarget(Record& record) : record_(record) {}
  std::string expected() const override { return record_kind<Record>().name; }
  std::unique_ptr<Frame> open(char bracket) override {
    if (bracket != '{') return nullptr;
    return std::make_unique<RecordFrame<Record>>(record_);
  }

 private:
  Record& record_;
};

template <class Record, class Nested>
SaxField<Record> record_field(const char* name, Nested Record::*member) {
  return {name, true, [member](Record& record) -> TargetPtr { return std::make_unique<RecordTarget<Nested>>(record.*member); }};
}

// A list of records, each item read into a new element.
template <class Item>
class ListFrame : public Frame {
 public:
  explicit ListFrame(std::vector<Item>& items) : items_(items) {}
  TargetPtr item() override { return std::make_unique<RecordTarget<Item>>(items_.emplace_back()); }

 private:
  std::vector<Item>& items_;
};

template <class Item>
class ListTarget : public Target {
 public:
  explicit ListTarget(std::vector<Item>& items) : items_(items) {}
  std::string expected() const override { return "a sequence"; }
  std::unique_ptr<Frame> open(char bracket) override {
    if (bracket != '[') return nullptr;
    return std::make_unique<ListFrame<Item>>(items_);
  }

 private:
  std::vector<Item>& items_;
};

template <class Record, class Item>
SaxField<Record> list_field(const char* name, std::vector<Item> Record::*member) {
  return {name, true, [member](Record& record) -> TargetPtr { return std::make_unique<ListTarget<Item>>(record.*member); }};
}

// The listed keys of each record, in the order of their faults.
template <>
const RecordKind<MkvTrackProps>& record_kind() {
  using P = MkvTrackProps;
  static const RecordKind<P> kind{"struct MkvTrackProps",
                                  {value_field("uid", false, &P::uid),
                                   value_field("language", false, &P::language),
                                   optional_field("language_ietf", &P::language_ietf),
                                   optional_field("track_name", &P::track_name),
                                   value_field("flag_hearing_impaired", false, &P::flag_hearing_impaired),
                                   value_field("flag_text_descriptions", false, &P::flag_text_descriptions),
                                   value_field("flag_commentary", false, &P::flag_commentary),
                                   value_field("forced_track", false, &P::forced_track),
                                   optional_field("tag_bps", &P::tag_bps)}};
  return kind;
}

template <>
const RecordKind<MkvTrack>& record_kind() {
  static const RecordKind<MkvTrack> kind{"struct MkvTrack",
                                         {value_field("id", true, &MkvTrack::id),
                                          value_field("type", true, &MkvTrack::type),
                                          optional_field("codec", &MkvTrack::codec),
                                          record_field("properties", &MkvTrack::properties)}};
  return kind;
}

template <>
const RecordKind<MkvContainerProps>& record_kind() {
  static const RecordKind<MkvContainerProps> kind{
      "struct MkvContainerProps",
      {optional_field("title", &MkvContainerProps::title), optional_field("duration", &MkvContainerProps::duration)}};
  return kind;
}

template <>
const RecordKind<MkvContainer>& record_kind() {
  static const RecordKind<MkvContainer> kind{
      "struct MkvContainer",
      {record_field("properties", &MkvContainer::properties), optional_field("type", &MkvContainer::type)}};
  return kind;
}

template <>
const RecordKind<MkvOutput>& record_kind() {
  static const RecordKind<MkvOutput> kind{
      "struct MkvOutput", {record_field("container", &MkvOutput::container), list_field("tracks", &MkvOutput::tracks)}};
  return kind;
}

// The whole document: a single value, read as MkvOutput.
class DocumentFrame : public Frame {
 public:
  explicit DocumentFrame(MkvOutput& output) : output_(output) {}
  TargetPtr item() override {
    if (taken_) return nullptr;
    taken_ = true;
    return std::make_unique<RecordTarget<MkvOutput>>(output_);
  }

 private:
  MkvOutput& output_;
  bool taken_ = false;
};

// An open bracket: the frame it reads into (none while skipped, with the
// depth of skipped brackets), and where the value after the last key goes.
struct Level {
  std::unique_ptr<Frame> frame;
  int skipped = 0;
  TargetPtr pending;
  bool in_object = false;
};

class Reader : public nlohmann::json_sax<SaxJson> {
 public:
  Reader(std::string_view text, MkvOutput& output) : text_(text) {
    levels_.push_back(Level{std::make_unique<DocumentFrame>(output), 0, nullptr, false});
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
    Level& level = levels_.back();
    if (!level.frame) return true;
    auto found = level.frame->member(name);
    if (auto* fault = std::get_if<std::string>(&found)) return fail(*fault, skip_space(consumed_));
    level.pending = std::move(std::get<TargetPtr>(found));
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    fault_ = syntax_fault(position);
    return false;
  }

 private:
  // Where the next value goes (none when it is skipped); taking it empties
  // the slot its key filled.
  TargetPtr take_target() {
    Level& level = levels_.back();
    if (!level.frame) return nullptr;
    if (level.in_object) return std::move(level.pending);
    return level.frame->item();
  }

  bool scalar(const SaxJson& value, size_t end) {
    note('v', end);
    TargetPtr target = take_target();
    if (!target) return true;
    if (auto fault = target->take(value)) return fail(*fault, end);
    return true;
  }

  bool open(char bracket, const Json& empty) {
    note(bracket, consumed_);
    if (open_brackets_.size() >= static_cast<size_t>(kMaxJsonDepth)) return fail("recursion limit exceeded", consumed_);
    open_brackets_ += bracket;
    Level& parent = levels_.back();
    if (!parent.frame) {
      ++parent.skipped;
      return true;
    }
    TargetPtr target = take_target();
    if (!target) {
      levels_.push_back(Level{nullptr, 1, nullptr, false});
      return true;
    }
    auto frame = target->open(bracket);
    // The value is judged before its bracket is read, so the fault points at
    // the value's first character.
    if (!frame) return fail(target->wrong_type(empty), consumed_ - 1);
    levels_.push_back(Level{std::move(frame), 0, nullptr, bracket == '{'});
    return true;
  }

  bool close() {
    note('v', consumed_);
    open_brackets_.pop_back();
    Level& level = levels_.back();
    if (!level.frame && --level.skipped > 0) return true;
    if (level.frame)
      if (auto fault = level.frame->close()) return fail(*fault, consumed_);
    levels_.pop_back();
    if (levels_.size() == 1) {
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

  // Names a syntax fault from what came before it, in the fixed texts the
  // probe failures show ("expected `:`", "trailing comma", ...).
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
  std::vector<Level> levels_;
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
