#pragma once
// JSON text written straight from records, for results too large to build
// as a tree first. The text is exactly what Json::dump() gives for the same
// values: compact, members in the order written, text other than control
// characters, quotes and backslashes as is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class JsonText {
 public:
  JsonText() = default;
  // Rows: every object is written as the array of its values, without
  // names, for long lists of records of one shape, and a flag as 1 or 0 (a
  // third of a track's text was "false"). The names of the first object at
  // each depth are kept, in order, so a reader can name the rest.
  enum class Shape { objects, rows };
  explicit JsonText(Shape shape) : rows_(shape == Shape::rows) {}

  JsonText& begin_object();
  JsonText& end_object();
  JsonText& begin_array() { return open('['); }
  JsonText& end_array() { return close(']'); }
  // A member's name; its value follows.
  JsonText& key(std::string_view name);
  // Throws std::invalid_argument for text that is not UTF-8, as dump() does.
  JsonText& value(std::string_view text);
  JsonText& value(const char* text) { return value(std::string_view(text)); }
  JsonText& value(const std::string& text) { return value(std::string_view(text)); }
  JsonText& value(uint64_t number);
  JsonText& value(int64_t number);
  JsonText& value(double number);
  JsonText& value(bool flag);
  JsonText& null();
  // Text another writer made, taken as one value.
  JsonText& raw(std::string_view json);
  template <class T>
  JsonText& value(const std::optional<T>& maybe) {
    return maybe ? value(*maybe) : null();
  }

  // In rows: the names of the first object opened at `depth` (1 inside
  // the outermost array or object, and so on).
  const std::vector<std::string>& names_at(size_t depth) const;

  void reserve(size_t bytes) { out_.reserve(bytes); }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  JsonText& open(char bracket);
  JsonText& close(char bracket);
  void separate();
  std::string out_;
  bool rows_ = false;
  size_t depth_ = 0;
  // Per depth: the names of its first object, and whether that object is done.
  std::vector<std::vector<std::string>> names_;
  std::vector<bool> named_;
  bool first_ = true;  // nothing written yet in the current array or object, or a key was just written
};

}  // namespace tarnwick
