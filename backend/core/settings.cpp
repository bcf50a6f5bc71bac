#include "core/settings.hpp"

#include <array>
#include <span>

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

// The words of each choice, in the order of its values.
constexpr std::array<std::string_view, 3> kHardLinksWords = {"skip", "separate", "edit"};
constexpr std::array<std::string_view, 2> kOriginalsWords = {"trash", "delete"};
constexpr std::array<std::string_view, 2> kSidecarsWords = {"keep", "trash"};

std::optional<size_t> word_index(std::span<const std::string_view> words, std::string_view word) {
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) return i;
  return std::nullopt;
}

// The preferences that are one of a few words, in the order they are
// written after the others.
struct WordChoice {
  const char* name;
  std::span<const std::string_view> words;
  size_t (*get)(const Preferences&);
  void (*set)(Preferences&, size_t);
};
const std::array<WordChoice, 3> kWordChoices = {{
    {"originals", kOriginalsWords, [](const Preferences& p) { return size_t(p.originals); },
     [](Preferences& p, size_t i) { p.originals = Originals(i); }},
    {"hard_links", kHardLinksWords, [](const Preferences& p) { return size_t(p.hard_links); },
     [](Preferences& p, size_t i) { p.hard_links = HardLinks(i); }},
    {"sidecars", kSidecarsWords, [](const Preferences& p) { return size_t(p.sidecars); },
     [](Preferences& p, size_t i) { p.sidecars = Sidecars(i); }},
}};

// The preferences that are a number of days, in the order they are written
// after the words.
struct DaysChoice {
  const char* name;
  uint32_t Preferences::*field;
};
constexpr std::array<DaysChoice, 1> kDaysChoices = {{{"keep_runs_days", &Preferences::keep_runs_days}}};

uint32_t read_days(const Json& value) {
  uint64_t days = read_u64(value);
  if (days < 1 || days > kMaxKeepRunsDays) throw ReadFault{"expected 1 to " + std::to_string(kMaxKeepRunsDays) + " days"};
  return static_cast<uint32_t>(days);
}

size_t read_word(const WordChoice& choice, const Json& value) {
  auto index = word_index(choice.words, read_string(value));
  if (index) return *index;
  std::string expected;
  for (size_t i = 0; i < choice.words.size(); ++i)
    expected += (i == 0 ? "" : i + 1 == choice.words.size() ? " or " : ", ") + ("\"" + std::string(choice.words[i]) + "\"");
  throw ReadFault{"expected " + expected};
}

std::string_view word_of(const WordChoice& choice, const Preferences& preferences) {
  return choice.words[choice.get(preferences)];
}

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
    for (const WordChoice& choice : kWordChoices)
      all.push_back({choice.name, true, [&choice](Settings& s, const Json& v) { choice.set(s.preferences, read_word(choice, v)); }});
    for (const DaysChoice& choice : kDaysChoices)
      all.push_back({choice.name, true, [field = choice.field](Settings& s, const Json& v) { s.preferences.*field = read_days(v); }});
    return all;
  }();
  return fields;
}

const std::vector<Field<Preferences>>& preference_fields() {
  static const std::vector<Field<Preferences>> fields = [] {
    std::vector<Field<Preferences>> all;
    for (const Choice& choice : kChoices)
      all.push_back({choice.name, false, [field = choice.field](Preferences& p, const Json& v) { p.*field = read_bool(v); }});
    for (const WordChoice& choice : kWordChoices)
      all.push_back({choice.name, false, [&choice](Preferences& p, const Json& v) { choice.set(p, read_word(choice, v)); }});
    for (const DaysChoice& choice : kDaysChoices)
      all.push_back({choice.name, false, [field = choice.field](Preferences& p, const Json& v) { p.*field = read_days(v); }});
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

std::string_view hard_links_word(HardLinks choice) { return kHardLinksWords[size_t(choice)]; }

std::optional<HardLinks> read_hard_links(std::string_view word) {
  auto index = word_index(kHardLinksWords, word);
  return index ? std::optional(HardLinks(*index)) : std::nullopt;
}

std::optional<Sidecars> read_sidecars(std::string_view word) {
  auto index = word_index(kSidecarsWords, word);
  return index ? std::optional(Sidecars(*index)) : std::nullopt;
}

std::string_view originals_word(Originals choice) { return kOriginalsWords[size_t(choice)]; }

std::optional<Originals> read_originals(std::string_view word) {
  auto index = word_index(kOriginalsWords, word);
  return index ? std::optional(Originals(*index)) : std::nullopt;
}

Json to_json(const Preferences& preferences) {
  Json out = Json::object();
  for (const Choice& choice : kChoices) out[choice.name] = preferences.*choice.field;
  for (const WordChoice& choice : kWordChoices) out[choice.name] = word_of(choice, preferences);
  for (const DaysChoice& choice : kDaysChoices) out[choice.name] = preferences.*choice.field;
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
  for (const Choice& choice : kChoices)
    out += "  \"" + std::string(choice.name) + "\": " + (settings.preferences.*choice.field ? "true" : "false") + ",\n";
  for (const WordChoice& choice : kWordChoices)
    out += "  \"" + std::string(choice.name) + "\": \"" + std::string(word_of(choice, settings.preferences)) + "\",\n";
  for (size_t i = 0; i < kDaysChoices.size(); ++i) {
    const DaysChoice& choice = kDaysChoices[i];
    out += "  \"" + std::string(choice.name) + "\": " + std::to_string(settings.preferences.*choice.field);
    out += i + 1 < kDaysChoices.size() ? ",\n" : "\n";
  }
  return out + "}";
}

void save_settings(const fs::path& path, const Settings& settings) {
  // Flushed, then renamed over: a crash never leaves half a file.
  write_file_atomically(path, settings_text(settings));
}

}  // namespace tarnwick
