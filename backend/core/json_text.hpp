#pragma once
// JSON text written straight from records, for results too large to build
// as a tree first. The text is exactly what Json::dump() gives for the same
// values: compact, members in the order written, text other than control
// characters, quotes and backslashes as is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class JsonText {
 public:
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
};

}  // namespace tarnwick
