/*
 * Appends JSON to one growing string, with a single flag deciding whether a comma is due before
 * the next key, value or opening bracket. Nesting is not recorded, so the caller must balance
 * brackets and pair keys with values. With a table of places, text values go out as numbers and
 * the table's texts are left to be written separately.
 */
#include "core/json_text.hpp"

#include <charconv>
#include <stdexcept>

#include "core/json.hpp"
#include "core/text.hpp"

namespace tarnwick {

namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the run of bytes copied as they are
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    // Copies the pending run before the escape, so plain stretches are appended whole: a"b goes
    // out as a, then the escaped quote, then b.
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
    }
  }
  out.append(text, plain);
  out += '"';
}

}  // namespace

void JsonText::separate() {
  if (!first_) out_ += ',';
  first_ = false;
}

JsonText& JsonText::open(char bracket) {
  separate();
  out_ += bracket;
  first_ = true;
  return *this;
}

JsonText& JsonText::close(char bracket) {
  out_ += bracket;
  // Even an empty array or object counts as an item of the one around it, so in [[],1] the comma
  // before 1 is written.
  first_ = false;
  return *this;
}

JsonText& JsonText::key(std::string_view name) {
  if (!is_valid_utf8(name)) throw std::invalid_argument("JSON text must be UTF-8");
  separate();
  append_escaped(out_, name);
  out_ += ':';
  // Keeps the value that follows from putting a comma after the colon.
  first_ = true;
  return *this;
}

JsonText& JsonText::value(std::string_view text) {
  if (places_) return value(places_->place_of(text));  // checked once, as the table of texts is written
  if (!is_valid_utf8(text)) throw std::invalid_argument("JSON text must be UTF-8");
  separate();
  append_escaped(out_, text);
  return *this;
}

uint64_t TextPlaces::place_of(std::string_view text) {
  if (auto found = places_.find(text); found != places_.end()) return found->second;
  // Taken before the text is added, so "en", "de", "en" get 0, 1, 0. The map's key views the
  // stored copy, because the caller's text may be gone after the call.
  uint64_t place = texts_.size();
  places_.emplace(texts_.emplace_back(text), place);
  return place;
}

JsonText& JsonText::value(uint64_t number) {
  separate();
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  return *this;
}

JsonText& JsonText::value(int64_t number) {
  separate();
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  return *this;
}

JsonText& JsonText::value(double number) {
  separate();
  out_ += Json(number).dump();  // the shortest form that reads back, as the tree writes it
  return *this;
}

JsonText& JsonText::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonText& JsonText::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonText& JsonText::raw(std::string_view json) {
  // The text goes in unchecked and must be one complete value.
  separate();
  out_ += json;
  return *this;
}

}  // namespace tarnwick
