// The page contract against what the backend really sends: every record and
// event the pages are typed from carries exactly the declared members.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "app/contract.hpp"
#include "core/settings.hpp"
#include "probe/probe_run.hpp"
#include "probe/track_properties.hpp"
#include "process/process_run.hpp"
#include "process/choices_and_results.hpp"

using namespace tarnwick;

namespace {

std::set<std::string> keys_of(const Json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

std::set<std::string> declared(const std::vector<FieldDecl>& fields) {
  std::set<std::string> names;
  for (const FieldDecl& field : fields) names.insert(std::string(field.name));
  return names;
}

// Throws for an unknown name, so a misspelt type in a test, or a field that refers to a type
// nobody declared, fails loudly instead of matching nothing.
const TypeDecl& type_named(std::string_view name) {
  for (const TypeDecl& type : page_types())
    if (type.name == name) return type;
  throw std::runtime_error("no page type " + std::string(name));
}

// The variant of a union whose "type" member is `tag`.
std::set<std::string> variant_of(std::string_view union_name, std::string_view tag) {
  // The contract writes a tag as a TypeScript string literal, quotes included, so the tag is
  // quoted before comparing. An unknown tag gives an empty set, which no event matches because
  // each has at least its "type".
  for (const auto& variant : type_named(union_name).variants)
    for (const FieldDecl& field : variant)
      if (field.name == "type" && field.type == "\"" + std::string(tag) + "\"") return declared(variant);
  return {};
}

// Keeps events in the JSON form they would travel in, so the test compares what a page receives.
class Recording : public Channel {
 public:
  void send(const RunEvent& event) override { sent.push_back(to_json(event)); }
  std::vector<Json> sent;
};

// The alternatives of a union type, split at its top level.
std::vector<std::string> alternatives(std::string_view type) {
  std::vector<std::string> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < type.size(); ++i) {
    if (type[i] == '(') ++depth;
    if (type[i] == ')') --depth;
    // Bars inside parentheses belong to an inner type and do not split: "(A | B)[] | null" gives
    // "(A | B)[]" and "null". The text after the last bar is added once the loop ends, so a type
    // without alternatives comes back whole as the only part.
    if (depth == 0 && type.substr(i, 3) == " | ") {
      parts.emplace_back(type.substr(start, i - start));
      start = i + 3;
    }
  }
  parts.emplace_back(type.substr(start));
  return parts;
}

// Why `value` is not of the page type `type` (TypeScript, as the contract
// writes it) at `where`; empty when it is.
std::string type_fault(const Json& value, std::string_view type, const std::string& where);

// Checks in both directions: each declared field must be present and of its type, and then no key
// may remain that is not declared. Returns the first fault found, with the path to the member in
// front.
std::string record_fault(const Json& value, const TypeDecl& record, const std::string& where) {
  if (!value.is_object()) return where + ": " + describe_json_value(value) + " is not " + std::string(record.name);
  for (const FieldDecl& field : record.fields) {
    std::string at = where + "." + std::string(field.name);
    if (!value.contains(field.name)) {
      // Only a field marked this way may be absent. One that is sent as null is still checked
      // against its type, so it needs "null" among its alternatives.
      if (!field.may_be_left_out) return at + ": missing";
      continue;
    }
    if (auto fault = type_fault(value.at(field.name), field.type, at); !fault.empty()) return fault;
  }
  for (const auto& item : value.items())
    if (!declared(record.fields).contains(item.key())) return where + "." + item.key() + ": not declared";
  return "";
}

// Empty when `value` is of `type`, which has no alternatives.
std::string one_type_fault(const Json& value, std::string_view type, const std::string& where) {
  // Turns a yes or no into the result used here: empty when the check holds, otherwise a sentence
  // naming the place, the value and the expected type.
  auto holds = [&](bool is) { return is ? "" : where + ": " + describe_json_value(value) + " is not " + std::string(type); };
  if (type == "number") return holds(value.is_number());
  if (type == "string") return holds(value.is_string());
  if (type == "boolean") return holds(value.is_boolean());
  if (type == "null") return holds(value.is_null());
  if (type == "unknown") return "";
  // A literal type includes its quotes, so they are put around the value first: keep matches the
  // type "keep" with quotes.
  if (type.starts_with('"')) return holds(value.is_string() && "\"" + value.get<std::string>() + "\"" == type);
  if (type.ends_with("[]")) {
    if (!value.is_array()) return holds(false);
    std::string_view item = type.substr(0, type.size() - 2);
    // The parentheses around a union of item types are removed, because alternatives splits only
    // at the top level and would otherwise see a single type.
    if (item.starts_with('(')) item = item.substr(1, item.size() - 2);
    for (size_t i = 0; i < value.size(); ++i)
      if (auto fault = type_fault(value[i], item, where + "[" + std::to_string(i) + "]"); !fault.empty()) return fault;
    return "";
  }
  const TypeDecl& named = type_named(type);
  // An alias may stand for a union, so it goes back through type_fault, which splits it; anything
  // else that is named here is checked as a record.
  if (!named.alias.empty()) return type_fault(value, named.alias, where);
  return record_fault(value, named, where);
}

std::string type_fault(const Json& value, std::string_view type, const std::string& where) {
  std::vector<std::string> options = alternatives(type);
  // A single type is checked directly, so the fault names the innermost member that is wrong. For
  // a union no one alternative can be blamed, so the fault names the value as a whole and lists
  // the type. Arrays, aliases and record fields lead back here, which is why this function is
  // declared further up.
  if (options.size() == 1) return one_type_fault(value, type, where);
  for (const std::string& option : options)
    if (one_type_fault(value, option, where).empty()) return "";
  return where + ": " + describe_json_value(value) + " is not " + std::string(type);
}

// A record with every optional member set, so that each member's type is
// met by a value as well as by null.
ProbedFile full_probed_file() {
  ProbedTrack track;
  track.language_ietf = "en";
  track.language_ietf_stored = "en-US";
  track.name = "English";
  track.bitrate_bps = 128000;
  track.sidecar = "/tv/a.en.srt";
  track.sidecar_charset = "cp1252";
  ProbedFile file;
  file.duration_ns = 5;
  // The second track is left at its defaults, so within one file the optional members occur both
  // with values and without.
  file.tracks = {track, ProbedTrack{}};
  file.title_tag = file.segment_title = file.date_released = file.date_recorded = "x";
  file.warnings = {"a sidecar could not be read"};
  return file;
}

}  // namespace

TEST(Contract, RecordsCarryTheDeclaredMembersOfTheirTypes) {
  TrackEdit edit;
  bool on = true;  // the members left out when none, set on and off in turn
  // These members are left out while unset, so each gets a value here. Alternating true and false
  // shows that an explicit false is sent too, and is not taken for unset. Flags without such a
  // member are skipped.
  for (const TrackProperty* flag : track_flags())
    if (flag->edit_flag_when_set) edit.*flag->edit_flag_when_set = std::exchange(on, !on);
  edit.language_ietf = "de";
  edit.name = "Deutsch";
  FileSelection selection;
  selection.episode_stem = "S01E02";
  selection.date = "2020";
  selection.selected_track_ids = {0, 1};
  selection.track_order = std::vector<uint64_t>{1, 0};
  // One edit with everything set and one with nothing but defaults check both forms in the same
  // list.
  selection.track_edits = {edit, TrackEdit{}};
  ProcessResult result;
  result.status = "warning";
  result.output_size_mb = 1.5;
  result.note = result.message = result.original = "x";
  result.retained_audio = {RetainedTrack{"eng", "en", true}, RetainedTrack{"und", std::nullopt}};
  MessageLists lists{{FileMessage{"/tv/a.mkv", "gone"}}, {}};
  Preferences preferences;
  preferences.hard_links = HardLinks::edit;
  struct Case {
    const char* type;
    Json sent;
  };
  // Where a type appears twice, the first record is filled and the second is at its defaults, to
  // meet values as well as nulls. ProbeRows is parsed from text because probed_files_rows_json
  // writes that text itself and does not return a Json value.
  const std::vector<Case> cases = {
      {"ProbedFile", to_json(full_probed_file())},
      {"ProbedFile", to_json(ProbedFile{})},
      {"FileMessage", to_json(FileMessage{"/tv/a.mkv", "gone"})},
      {"MessageLists", to_json(lists)},
      {"ProcessResult", to_json(result)},
      {"ProcessResult", to_json(ProcessResult{})},
      {"FileSelection", to_json(selection)},
      {"FileSelection", to_json(FileSelection{})},
      {"Preferences", to_json(preferences)},
      {"ProbeRows", Json::parse(probed_files_rows_json({full_probed_file()}))},
  };
  for (const Case& c : cases) EXPECT_EQ(type_fault(c.sent, c.type, c.type), "") << c.sent.dump();
  // The members left out when they hold nothing are there when they do.
  EXPECT_EQ(keys_of(to_json(selection)), declared(type_named("FileSelection").fields));
  // type_fault accepts a missing optional member, so it would not notice one that is never sent.
  // Comparing the full sets of names does, provided the edit above sets every optional member; a
  // new one has to be set there too.
  EXPECT_EQ(keys_of(to_json(edit)), declared(type_named("TrackEdit").fields));
}

// The check names the member whose value is not of its declared type.
TEST(Contract, AValueOfAnotherTypeIsNamed) {
  Json file = to_json(full_probed_file());
  // Puts a number where a boolean belongs, deep inside the record, to show that the path in the
  // message carries the array index as well as the names.
  file["tracks"][1]["forced"] = 1;
  EXPECT_EQ(type_fault(file, "ProbedFile", "ProbedFile"), "ProbedFile.tracks[1].forced: integer `1` is not boolean");
  file = to_json(full_probed_file());
  // The type is a union here, so the message lists all its alternatives and does not stop at the
  // first that failed.
  file["duration_ns"] = "5";
  EXPECT_EQ(type_fault(file, "ProbedFile", "ProbedFile"),
            "ProbedFile.duration_ns: string \"5\" is not number | null");
  Json preferences = to_json(Preferences{});
  preferences["sidecars"] = "delete";
  EXPECT_EQ(type_fault(preferences, "Preferences", "Preferences"),
            "Preferences.sidecars: string \"delete\" is not \"keep\" | \"trash\"");
}

// The pages find a flag by its row's keys: each must be the key its member
// travels under, so a flag set on its member alone is on under that key alone.
TEST(Contract, EachTrackFlagsKeysAreItsMembers) {
  // Collects the keys whose value is true. The other flags of a default record are false, so the
  // result holds just the key of the one that was switched on.
  auto flags_on = [](const Json& record) {
    std::set<std::string> on;
    for (const auto& item : record.items())
      if (item.value().is_boolean() && item.value().get<bool>()) on.insert(item.key());
    return on;
  };
  for (const TrackProperty* flag : track_flags()) {
    SCOPED_TRACE(std::string(flag->name));
    // Pairs each member with the key it should be sent under, so that a row of the flag table with
    // its proposed and stored keys swapped would fail.
    const std::pair<bool ProbedTrack::*, std::string_view> members[] = {{flag->proposed, flag->proposed_key},
                                                                        {flag->stored, flag->stored_key}};
    for (const auto& [member, key] : members) {
      // A new file for each member; with a shared one the flag set before would still be on and
      // the set would hold two keys.
      ProbedFile file;
      file.tracks.emplace_back().*member = true;
      EXPECT_EQ(flags_on(to_json(file)["tracks"][0]), std::set<std::string>{std::string(key)});
    }
    TrackEdit edit;
    // An edit holds a flag either in a plain member or in one that is left out while unset. The
    // row of the table points to one of them, so the second is used when the first is null.
    if (flag->edit_flag) edit.*flag->edit_flag = true;
    else edit.*flag->edit_flag_when_set = true;
    EXPECT_EQ(flags_on(to_json(edit)), std::set<std::string>{std::string(flag->edit_key)});
  }
}

TEST(Contract, ChannelEventsAreDeclaredVariants) {
  auto channel = std::make_shared<Recording>();
  // The progress event is observed as it leaves through the channel, so the test covers the sender
  // and not just the conversion to JSON.
  send_progress(ProgressTarget{channel, 1, 2}, 50);
  struct Case {
    const char* union_name;
    Json sent;
  };
  // The "type" member of each event picks the variant to compare with. Only the names of the
  // members are checked here, not the types of their values, and a missing or an extra name fails
  // alike.
  const std::vector<Case> cases = {
      {"ProbeEvent", to_json(file_done_event(1, 2))},
      {"ProbeEvent", to_json(done_event())},
      {"ProcessEvent", channel->sent.at(0)},
      {"ProcessEvent", to_json(process_done_event(2, 0, 1, 0))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keys_of(c.sent), variant_of(c.union_name, c.sent.at("type").get<std::string>())) << c.sent.dump();
}
