#include "core/settings.hpp"

#include <array>

#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Four numbers take about a hundred bytes; a file far past that is not ours.
constexpr uint64_t kMaxSettingsBytes = 64 * 1024;

// The members in the order they are written, and the order of the array form.
struct Member {
  const char* name;
  std::optional<int32_t> Settings::*field;
};
constexpr std::array<Member, 4> kMembers = {{{"window_x", &Settings::window_x},
                                             {"window_y", &Settings::window_y},
                                             {"streams_window_x", &Settings::streams_window_x},
                                             {"streams_window_y", &Settings::streams_window_y}}};

// The preferences, in the order they are written after the positions.
struct Choice {
  const char* name;
  bool Preferences::*field;
};
constexpr std::array<Choice, 3> kChoices = {{{"mark_original", &Preferences::mark_original},
                                             {"rename_episodes", &Preferences::rename_episodes},
                                             {"keep_show_name", &Preferences::keep_show_name}}};

// A position number: null, or an integer that fits 32 bits.
std::optional<int32_t> read_position(const Json& value) {
  if (value.is_null()) return std::nullopt;
  int64_t number = read_i64(value);
  if (number < INT32_MIN || number > INT32_MAX) throw ReadFault{"out of range"};
  return static_cast<int32_t>(number);
}

const std::vector<Field<Settings>>& settings_fields() {
  static const std::vector<Field<Settings>> fields = [] {
    std::vector<Field<Settings>> all;
    for (const Member& member : kMembers)
      all.push_back({member.name, true, [field = member.field](Settings& s, const Json& v) { s.*field = read_position(v); }});
    // A preference left out of an older file keeps its start value.
    for (const Choice& choice : kChoices)
      all.push_back(
          {choice.name, true, [field = choice.field](Settings& s, const Json& v) { s.preferences.*field = read_bool(v); }});
    return all;
  }();
  return fields;
}

const std::vector<Field<Preferences>>& preference_fields() {
  static const std::vector<Field<Preferences>> fields = [] {
    std::vector<Field<Preferences>> all;
    for (const Choice& choice : kChoices)
      all.push_back({choice.name, false, [field = choice.field](Preferences& p, const Json& v) { p.*field = read_bool(v); }});
    return all;
  }();
  return fields;
}

// The settings as an object of named members, or as an array of exactly four.
Settings read_settings(const Json& value) {
  if (!value.is_array()) return read_record(value, "Settings", settings_fields());
  if (value.size() != kMembers.size()) throw ReadFault{"expected four positions"};
  Settings settings;
  for (size_t i = 0; i < kMembers.size(); ++i) settings.*kMembers[i].field = read_position(value[i]);
  return settings;
}

}  // namespace

Json to_json(const Preferences& preferences) {
  Json out = Json::object();
  for (const Choice& choice : kChoices) out[choice.name] = preferences.*choice.field;
  return out;
}

std::variant<Preferences, std::string> read_preferences(const Json& value) {
  try {
    return read_record(value, "Preferences", preference_fields());
  } catch (const ReadFault& fault) {
    return fault.message;
  }
}

std::optional<std::pair<int32_t, int32_t>> Settings::main_position() const {
  if (window_x && window_y) return std::pair{*window_x, *window_y};
  return std::nullopt;
}

std::optional<std::pair<int32_t, int32_t>> Settings::streams_position() const {
  if (streams_window_x && streams_window_y) return std::pair{*streams_window_x, *streams_window_y};
  return std::nullopt;
}

Settings parse_settings(std::string_view text) {
  // Anything but a well-formed file gives the defaults, as a missing one does.
  auto parsed = parse_external_json(text, Duplicates::refuse);
  if (!std::holds_alternative<Json>(parsed)) return {};
  try {
    return read_settings(std::get<Json>(parsed));
  } catch (const ReadFault&) {
    return {};
  }
}

Settings load_settings(const fs::path& path) {
  std::string text;
  if (platform::read_small_file(path, kMaxSettingsBytes, text)) return {};
  return parse_settings(text);
}

std::string settings_text(const Settings& settings) {
  std::string out = "{\n";
  for (size_t i = 0; i < kMembers.size(); ++i) {
    const auto& value = settings.*kMembers[i].field;
    out += "  \"" + std::string(kMembers[i].name) + "\": " + (value ? std::to_string(*value) : "null") + ",\n";
  }
  for (size_t i = 0; i < kChoices.size(); ++i) {
    out += "  \"" + std::string(kChoices[i].name) + "\": " + (settings.preferences.*kChoices[i].field ? "true" : "false");
    out += i + 1 < kChoices.size() ? ",\n" : "\n";
  }
  return out + "}";
}

void save_settings(const fs::path& path, const Settings& settings) {
  // Flushed, then renamed over: a crash never leaves half a file.
  write_file_atomically(path, settings_text(settings));
}

}  // namespace tarnwick
