#pragma once
// JSON text written straight from records, for results too large to build
// as a tree first. The text is exactly what Json::dump() gives for the same
// values: compact, members in the order written, text other than control
// characters, quotes and backslashes as is.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// A table of texts by place (0, 1, ...), each text once, for writers that
// write texts by place; several writers may share one.
class TextPlaces {
 public:
  TextPlaces() = default;
  TextPlaces(const TextPlaces&) = delete;  // a copy's places would view the texts of the original
  TextPlaces& operator=(const TextPlaces&) = delete;

  uint64_t place_of(std::string_view text);
  // In the order of their places; not yet checked for UTF-8, which writing
  // them as values does.
  const std::deque<std::string>& texts() const { return texts_; }

 private:
  std::deque<std::string> texts_;  // a deque: the keys below view its texts, which stay where they are
  std::unordered_map<std::string_view, uint64_t> places_;
};

class JsonText {
 public:
  JsonText() = default;
  // Texts by place: every text value is written as its place in `places`,
  // for long lists whose texts repeat (a language, a codec): a reader holds
  // one copy of each. Member names are written as they are. `places` must
  // outlive the writer.
  explicit JsonText(TextPlaces& places) : places_(&places) {}

  JsonText& begin_object() { return open('{'); }
  JsonText& end_object() { return close('}'); }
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

  void reserve(size_t bytes) { out_.reserve(bytes); }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  JsonText& open(char bracket);
  JsonText& close(char bracket);
  void separate();
  std::string out_;
  bool first_ = true;  // nothing written yet in the current array or object, or a key was just written
  TextPlaces* places_ = nullptr;
};

}  // namespace tarnwick
