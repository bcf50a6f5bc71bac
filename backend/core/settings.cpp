#include "core/settings.hpp"

#include <array>
#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 4> kMembers = {"window_x", "window_y", "streams_window_x",
                                                 "streams_window_y"};

std::optional<int32_t>* member(Settings& s, size_t index) {
  std::array<std::optional<int32_t>*, 4> all = {&s.window_x, &s.window_y, &s.streams_window_x,
                                                &s.streams_window_y};
  return all[index];
}

// Reads a top-level object or array of four, keeping duplicates and value
// ranges in view (a DOM parse would silently merge duplicate members).
class SettingsReader : public nlohmann::json_sax<Json> {
 public:
  Settings result;
  bool ok = true;

  bool null() override { return ignorable() || value(std::nullopt); }
  bool boolean(bool) override { return ignorable() || fail(); }
  bool number_integer(number_integer_t v) override { return ignorable() || integer(v); }
  bool number_unsigned(number_unsigned_t v) override {
    if (ignorable()) return true;
    return v > static_cast<number_unsigned_t>(INT32_MAX) ? fail() : integer(static_cast<int64_t>(v));
  }
  bool number_float(number_float_t, const string_t&) override { return ignorable() || fail(); }
  bool string(string_t&) override { return ignorable() || fail(); }
  bool binary(binary_t&) override { return ignorable() || fail(); }
  bool start_object(std::size_t) override {
    if (depth_ >= kMaxJsonDepth) return fail();
    if (depth_ == 0) is_array_ = false;
    else if (!in_unknown_member()) return fail();
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;  // inside an unknown member
    current_ = -1;
    for (size_t i = 0; i < kMembers.size(); ++i)
      if (name == kMembers[i]) current_ = static_cast<int>(i);
    if (current_ >= 0 && seen_[current_]) return fail();
    return true;
  }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override {
    if (depth_ >= kMaxJsonDepth) return fail();
    if (depth_ == 0) is_array_ = true;
    else if (!in_unknown_member()) return fail();
    ++depth_;
    return true;
  }
  bool end_array() override { return --depth_ > 0 || index_ == 4 || fail(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return fail();
  }

 private:
  bool integer(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) return fail();
    return value(static_cast<int32_t>(v));
  }
  bool in_unknown_member() const { return depth_ >= 1 && !is_array_ && current_ < 0; }
  // Values of members we do not know, at any depth, are skipped.
  bool ignorable() const { return depth_ > 1 || (depth_ == 1 && in_unknown_member()); }
  bool value(std::optional<int32_t> v) {
    if (depth_ == 0) return fail();  // a bare scalar
    int slot = is_array_ ? index_++ : current_;
    if (is_array_ && slot >= 4) return fail();
    if (slot < 0) return true;  // unknown member
    seen_[slot] = true;
    *member(result, static_cast<size_t>(slot)) = v;
    return true;
  }
  bool fail() { return ok = false; }

  int depth_ = 0;
  bool is_array_ = false;
  int index_ = 0;
  int current_ = -1;
  std::array<bool, 4> seen_{};
};

}  // namespace

std::optional<std::pair<int32_t, int32_t>> Settings::main_position() const {
  if (window_x && window_y) return std::pair{*window_x, *window_y};
  return std::nullopt;
}

std::optional<std::pair<int32_t, int32_t>> Settings::streams_position() const {
  if (streams_window_x && streams_window_y) return std::pair{*streams_window_x, *streams_window_y};
  return std::nullopt;
}

Settings parse_settings(std::string_view text) {
  if (!is_valid_utf8(text)) return {};
  SettingsReader reader;
  bool parsed = Json::sax_parse(text, &reader, Json::input_format_t::json, true, false);
  if (!parsed || !reader.ok) return {};
  return reader.result;
}

Settings load_settings(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  return parse_settings(text.str());
}

std::string settings_text(const Settings& settings) {
  Settings copy = settings;
  std::string out = "{\n";
  for (size_t i = 0; i < kMembers.size(); ++i) {
    auto value = *member(copy, i);
    out += "  \"" + std::string(kMembers[i]) + "\": " + (value ? std::to_string(*value) : "null");
    out += i + 1 < kMembers.size() ? ",\n" : "\n";
  }
  return out + "}";
}

void save_settings(const fs::path& path, const Settings& settings) {
  // Flushed, then renamed over: a crash never leaves half a file.
  write_file_atomically(path, settings_text(settings));
}

}  // namespace tarnwick
