#include "core/record_reader.hpp"

#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

namespace tarnwick {

namespace {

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

// The whole document: a single value, read into the root target.
class DocumentFrame : public StreamFrame {
 public:
  explicit DocumentFrame(const StreamTarget& root) : root_(root) {}
  std::optional<StreamTarget> item() override {
    if (taken_) return std::nullopt;
    taken_ = true;
    return root_;
  }

 private:
  const StreamTarget& root_;
  bool taken_ = false;
};

// A value taken whole, built as a tree until its last bracket closes.
struct Tree {
  StreamTarget target;
  Json root;
  std::vector<Json*> open;  // the open brackets' values, innermost last
  std::string key;          // the innermost object's last key

  Json& add(Json value) {
    Json& parent = *open.back();
    if (parent.is_array()) return parent.emplace_back(std::move(value));
    return parent[key] = std::move(value);
  }
};

// An open bracket: the frame it reads into (none while skipped, with the
// depth of skipped brackets, or while a whole value is built), and where the
// value after the last key goes.
struct Level {
  std::unique_ptr<StreamFrame> frame;
  int skipped = 0;
  std::optional<StreamTarget> pending;
  bool in_object = false;
  std::unique_ptr<Tree> tree;
};

class Reader : public nlohmann::json_sax<Json> {
 public:
  Reader(std::string_view text, const StreamTarget& root) : text_(text) {
    levels_.push_back(Level{std::make_unique<DocumentFrame>(root), 0, std::nullopt, false, nullptr});
  }

  size_t* consumed() { return &consumed_; }
  const std::string& fault() const { return fault_; }

  bool null() override { return scalar(Json(nullptr), consumed_); }
  bool boolean(bool value) override { return scalar(Json(value), consumed_); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value), number_end()); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value), number_end()); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value), number_end()); }
  bool string(string_t& value) override { return scalar(Json(std::move(value)), consumed_); }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override { return open('{', Json::object()); }
  bool start_array(std::size_t) override { return open('[', Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    note('k', consumed_);
    Level& level = levels_.back();
    if (level.tree) level.tree->key = name;
    if (!level.frame) return true;
    try {
      level.pending = level.frame->member(name);
    } catch (const ReadFault& fault) {
      return fail(fault.message, skip_space(consumed_));
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    fault_ = syntax_fault(position);
    return false;
  }

 private:
  // Where the next value goes (none when it is skipped); taking it empties
  // the slot its key filled.
  std::optional<StreamTarget> take_target() {
    Level& level = levels_.back();
    if (!level.frame) return std::nullopt;
    if (level.in_object) return std::exchange(level.pending, std::nullopt);
    return level.frame->item();
  }

  bool scalar(const Json& value, size_t end) {
    note('v', end);
    if (Tree* tree = levels_.back().tree.get()) {
      tree->add(value);
      return true;
    }
    auto target = take_target();
    if (!target) return true;
    try {
      target->take(value);
    } catch (const ReadFault& fault) {
      return fail(fault.message, end);
    }
    return true;
  }

  bool open(char bracket, const Json& empty) {
    note(bracket, consumed_);
    if (open_brackets_.size() >= static_cast<size_t>(kMaxJsonDepth)) return fail("recursion limit exceeded", consumed_);
    open_brackets_ += bracket;
    Level& parent = levels_.back();
    if (Tree* tree = parent.tree.get()) {
      tree->open.push_back(&tree->add(empty));
      return true;
    }
    if (!parent.frame) {
      ++parent.skipped;
      return true;
    }
    auto target = take_target();
    if (!target) {
      levels_.push_back(Level{nullptr, 1, std::nullopt, false, nullptr});
      return true;
    }
    std::unique_ptr<StreamFrame> frame = target->open ? target->open(bracket) : nullptr;
    if (!frame && !target->whole) {
      // A bracket that does not fit is judged as its empty value, before the
      // bracket is read, so the fault points at the value's first character;
      // a target that takes it gets the whole value once it closes.
      try {
        target->take(empty);
      } catch (const ReadFault& fault) {
        return fail(fault.message, consumed_ - 1);
      }
    }
    if (!frame) {
      auto tree = std::make_unique<Tree>(Tree{std::move(*target), empty, {}, {}});
      tree->open.push_back(&tree->root);
      levels_.push_back(Level{nullptr, 0, std::nullopt, false, std::move(tree)});
      return true;
    }
    levels_.push_back(Level{std::move(frame), 0, std::nullopt, bracket == '{', nullptr});
    return true;
  }

  bool close() {
    note('v', consumed_);
    open_brackets_.pop_back();
    Level& level = levels_.back();
    if (level.tree) {
      level.tree->open.pop_back();
      if (!level.tree->open.empty()) return true;
      try {
        level.tree->target.take(level.tree->root);
      } catch (const ReadFault& fault) {
        return fail(fault.message, consumed_);
      }
    } else if (!level.frame && --level.skipped > 0) {
      return true;
    }
    if (level.frame) {
      try {
        level.frame->close();
      } catch (const ReadFault& fault) {
        return fail(fault.message, consumed_);
      }
    }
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

std::optional<std::string> read_streamed(std::string_view text, const StreamTarget& root) {
  Reader reader(text, root);
  CountingIterator begin(text.data(), text.data(), reader.consumed());
  CountingIterator end(text.data() + text.size(), text.data(), reader.consumed());
  if (!Json::sax_parse(begin, end, &reader, nlohmann::detail::input_format_t::json, true))
    return reader.fault().empty() ? std::string("expected value at line 1 column 1") : reader.fault();
  return std::nullopt;
}

}  // namespace tarnwick
