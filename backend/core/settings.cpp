/*
 * Reads settings.json into Settings and writes it back, and gives the preferences their own JSON
 * form for the pages. Loading runs from load_settings through parse_settings to read_settings,
 * where each member's reader either stores a value or throws ReadFault. parse_settings answers a
 * fault with the defaults, while read_preferences hands its message to the caller. Two tables,
 * kMembers and preferences_fields, drive both reading and writing, so a member added to one of
 * them is handled in both directions.
 */
#include "core/settings.hpp"

#include <array>
#include <span>

#include "core/json.hpp"
#include "core/record_fields.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Four numbers take about a hundred bytes; a file far past that is not ours.
constexpr uint64_t kMaxSettingsBytes = 64 * 1024;

// The members in the order they are written, and the order of the array form.
struct Position {
  const char* name;
  std::optional<int32_t> Settings::*field;
};
// Reordering these changes the meaning of the array form: [10, 20, null, null] sets window_x to 10
// and window_y to 20 and leaves the streams window without a position.
constexpr std::array<Position, 4> kMembers = {{{"window_x", &Settings::window_x},
                                             {"window_y", &Settings::window_y},
                                             {"streams_window_x", &Settings::streams_window_x},
                                             {"streams_window_y", &Settings::streams_window_y}}};

// The words of each choice, in the order of its values.
constexpr std::array<std::string_view, 3> kHardLinksWords = {"skip", "separate", "edit"};
// Index 1 is Originals::remove, whose word is "delete"; the position links the two, not the name.
constexpr std::array<std::string_view, 2> kOriginalsWords = {"trash", "delete"};
constexpr std::array<std::string_view, 2> kSidecarsWords = {"keep", "trash"};

// The match is exact, case included. Callers cast the index to the enum, so each word list must
// keep the order of its enum's values.
std::optional<size_t> word_index(std::span<const std::string_view> words, std::string_view word) {
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) return i;
  return std::nullopt;
}

// An unknown word throws a message built from the list itself, for example: expected "skip",
// "separate" or "edit". With two words only the " or " appears.
size_t read_word(std::span<const std::string_view> words, const Json& value) {
  auto index = word_index(words, read_string(value));
  if (index) return *index;
  std::string expected;
  for (size_t i = 0; i < words.size(); ++i)
    expected += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + ("\"" + std::string(words[i]) + "\"");
  throw ReadFault{"expected " + expected};
}

// A preference that is one of a few words, kept as the enum of their order;
// the pages type it as the union of the words.
template <class Choice, size_t N>
Member<Preferences> word_member(std::string_view key, Choice Preferences::*pointer,
                                const std::array<std::string_view, N>& words) {
  std::string union_text;
  for (std::string_view word : words) union_text += (union_text.empty() ? "\"" : " | \"") + std::string(word) + "\"";
  // Both lambdas keep a reference to the word array, so it must live as long as the field table;
  // the arrays passed here have static storage.
  return {Field<Preferences>{key, false,
                             [pointer, &words](Preferences& p, const Json& v) { p.*pointer = Choice(read_word(words, v)); }},
          [pointer, &words](JsonText& out, const Preferences& p) { out.value(words[size_t(p.*pointer)]); },
          union_text};
}

// A preference that is a number of days, 1 to kMaxKeepRunsDays.
Member<Preferences> days_member(std::string_view key, uint32_t Preferences::*pointer) {
  return {Field<Preferences>{key, false,
                             [pointer](Preferences& p, const Json& v) {
                               // Read at 64 bits and checked before narrowing, so 4294967297 is
                               // refused instead of wrapping round to 1.
                               uint64_t days = read_u64(v);
                               if (days < 1 || days > kMaxKeepRunsDays)
                                 throw ReadFault{"expected 1 to " + std::to_string(kMaxKeepRunsDays) + " days"};
                               p.*pointer = static_cast<uint32_t>(days);
                             }},
          [pointer](JsonText& out, const Preferences& p) { out.value(uint64_t(p.*pointer)); },
          "number"};
}

}  // namespace

const RecordFields<Preferences>& preferences_fields() {
  using P = Preferences;
  // Built on the first call and kept until the program ends. settings_fields holds references to
  // these members, so they must not be rebuilt or moved.
  static const RecordFields<P> fields{
      "Preferences",
      "The choices the windows offer, kept in settings.json; `set_preferences` takes them whole.",
      {member("mark_original", &P::mark_original)
           .described("Sync also marks the tracks in each file's original language as original."),
       member("rename_episodes", &P::rename_episodes)
           .described("Episodes are renamed after their episode name (\"S01E02\")."),
       member("keep_show_name", &P::keep_show_name)
           .described("A rename keeps the show's name the current name holds before the episode's (\"Bright Harbor S01E02\")."),
       word_member("originals", &P::originals, kOriginalsWords)
           .described("An original a new file replaces goes to the Trash, or is deleted."),
       word_member("hard_links", &P::hard_links, kHardLinksWords)
           .described("A file with other hard links is left alone, written anew under this name, or edited for every name."),
       word_member("sidecars", &P::sidecars, kSidecarsWords)
           .described("The files beside a video a remux merged stay, or go to the Trash."),
       days_member("keep_runs_days", &P::keep_runs_days)
           .described("How many days the records of runs, which undo reads, are kept (1 to 36500).")}};
  return fields;
}

namespace {

// A position number: null, or an integer that fits 32 bits.
std::optional<int32_t> read_position(const Json& value) {
  if (value.is_null()) return std::nullopt;
  int64_t number = read_i64(value);
  // 2147483647 is still accepted and 2147483648 is refused; without the check the cast would turn
  // it into a negative position.
  if (number < INT32_MIN || number > INT32_MAX) throw ReadFault{"out of range"};
  return static_cast<int32_t>(number);
}

// Joins the positions and the preferences into one flat list, so in the file a preference sits
// beside window_x and not in an object of its own. Each preference's reader is wrapped to work on
// the Preferences inside Settings.
const std::vector<Field<Settings>>& settings_fields() {
  static const std::vector<Field<Settings>> fields = [] {
    std::vector<Field<Settings>> all;
    for (const Position& member : kMembers)
      all.push_back({member.name, true, [field = member.field](Settings& s, const Json& v) { s.*field = read_position(v); }});
    // A preference left out of an older file keeps its start value.
    for (const auto& preference : preferences_fields().members)
      all.push_back({preference.key(), true,
                     [&preference](Settings& s, const Json& v) { preference.field.read(s.preferences, v); }});
    return all;
  }();
  return fields;
}

// The settings as an object of named members, or as an array of exactly four.
Settings read_settings(const Json& value) {
  // The array form carries positions alone, so the preferences keep their start values.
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

Json to_json(const Preferences& preferences) { return record_json(preferences, preferences_fields()); }

// Here each preference must be present, unlike in settings.json. The first fault ends the reading,
// and the caller gets its message in place of a record.
std::variant<Preferences, std::string> read_preferences(const Json& value) {
  try {
    return read_record(value, preferences_fields().reader);
  } catch (const ReadFault& fault) {
    return fault.message;
  }
}

// A position needs both numbers: with window_x 10 and window_y null there is none.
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
    // One bad member costs the whole file: a keep_runs_days of 0 also drops window positions that
    // were read correctly, since the partly filled record is discarded.
    return read_settings(std::get<Json>(parsed));
  } catch (const ReadFault&) {
    return {};
  }
}

Settings load_settings(const fs::path& path) {
  std::string text;
  // A result that tests true is a failure, so the text is not parsed and the defaults are
  // returned.
  if (platform::read_small_file(path, kMaxSettingsBytes, text)) return {};
  return parse_settings(text);
}

std::string settings_text(const Settings& settings) {
  std::string out = "{\n";
  for (size_t i = 0; i < kMembers.size(); ++i) {
    const auto& value = settings.*kMembers[i].field;
    // Each position ends with a comma, the last one too, because the preferences follow in the
    // same object. An unset position is written as null, which read_position turns back into none.
    out += "  \"" + std::string(kMembers[i].name) + "\": " + (value ? std::to_string(*value) : "null") + ",\n";
  }
  const auto& preferences = preferences_fields().members;
  for (size_t i = 0; i < preferences.size(); ++i) {
    // A fresh JsonText for each value keeps its text separate, so the key and the line layout can
    // be put round it by hand. Keys are written unescaped and must need no escaping.
    JsonText value;
    preferences[i].write(value, settings.preferences);
    out += "  \"" + std::string(preferences[i].key()) + "\": " + value.text();
    // The last preference closes the object's list, so it gets no comma; JSON allows none there.
    out += i + 1 < preferences.size() ? ",\n" : "\n";
  }
  return out + "}";
}

void save_settings(const fs::path& path, const Settings& settings) {
  // Flushed, then renamed over: a crash never leaves half a file.
  write_file_atomically(path, settings_text(settings));
}

}  // namespace tarnwick
