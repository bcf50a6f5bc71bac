/*
 * Exercises the reader that turns a page's selection JSON into FileSelection values, and the rules
 * worked out from such a value. The reader tests start from one complete record, change, drop or
 * repeat a member, and compare the fault text or the fields that come back. The naming test fills
 * in a FileSelection by hand, while the last test takes its selections from a JSON table and
 * passes them through the reader first, so it rests on both halves. read_selections answers with a
 * variant of either the selections or a fault string, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "process/process_run.hpp"
#include "process/selection.hpp"
#include "support/records.hpp"

using namespace tarnwick;

namespace {

// A complete record the reader accepts, so that each case differs from it only in the members
// under test. Changes replace whole members and are not merged into nested values; a key the
// record lacks is added, which is how the case with "unknown" is made.
Json record(Json changes = Json::object()) {
  Json value = {{"probe_index", 0},         {"input_path", "/m/a.mkv"}, {"episode_stem", nullptr},
                {"title", "T"},             {"title_staged", false},     {"date", nullptr},
                {"selected_track_ids", {0}}, {"track_edits", Json::array()}};
  for (auto& [key, item] : changes.items()) value[key] = item;
  return value;
}

// Starts from a TrackEdit instead of literal JSON. ReadsEveryField expects the uid "77", the
// language "en" and the set flag to come back from here, so those values must change together.
Json edit(Json changes = Json::object()) {
  TrackEdit base;
  base.track_id = 1;
  base.track_uid = "77";
  base.language_ietf = "en";
  base.hearing_impaired = true;
  return testing_support::track_edit_json(base, changes);
}

// Takes the value as a copy, so calls can be nested to drop two members from one record.
Json without(Json value, const std::string& key) {
  value.erase(key);
  return value;
}

// The same member twice, as a page may send it; a parse into an object
// keeps only one, so the test builds it by hand.
Json with_repeated(Json value, const std::string& key, Json again) {
  // The cast reaches the vector beneath the ordered object, whose emplace_back appends without
  // looking for the key. The object's own emplace would find the first member and add nothing.
  static_cast<Json::object_t::Container&>(value.get_ref<Json::object_t&>()).emplace_back(key, std::move(again));
  return value;
}

// Folds success into the same string as the faults, so one comparison serves both kinds of case.
// get_if gives null when the variant holds the selections.
std::string fault_of(const Json& selections) {
  auto read = read_selections(selections);
  auto* fault = std::get_if<std::string>(&read);
  return fault ? *fault : "accepted";
}

}  // namespace

TEST(SelectionReader, RejectsShapeFaultsWithTheReadersMessage) {
  struct Case {
    Json selections;
    std::string fault;
  };
  // episode_stem and date may be left out and unknown members are passed over. With title and
  // track_edits both gone only title is named, so a single fault comes back and which one it is
  // belongs to the expectation. -1 is an integer of the wrong value, while 1.5 is of the wrong
  // type altogether. A bad entry after a good one, the 5 in the second place, fails the whole
  // array.
  const Case cases[] = {
      {Json::array({record()}), "accepted"},
      {Json::array({without(without(record(), "episode_stem"), "date")}), "accepted"},
      {Json::array({record({{"unknown", 5}})}), "accepted"},
      {Json::array({without(record(), "title_staged")}), "missing field `title_staged`"},
      {Json::array({without(record(), "track_edits")}), "missing field `track_edits`"},
      {Json::array({without(without(record(), "track_edits"), "title")}), "missing field `title`"},
      {Json::array({record({{"title", 5}})}), "invalid type: integer `5`, expected a string"},
      {Json::array({record({{"title", nullptr}})}), "invalid type: null, expected a string"},
      {Json::array({record({{"probe_index", -1}})}), "invalid value: integer `-1`, expected u64"},
      {Json::array({record({{"probe_index", 1.5}})}), "invalid type: floating point `1.5`, expected u64"},
      {Json::array({record({{"selected_track_ids", {0, -2}}})}), "invalid value: integer `-2`, expected u64"},
      {Json::array({record({{"title_staged", "yes"}})}), "invalid type: string \"yes\", expected a boolean"},
      {Json::array({record({{"date", 2020}})}), "invalid type: integer `2020`, expected a string"},
      {Json::array({record({{"track_edits", {edit({{"track_uid", 123}})}}})}),
       "invalid type: integer `123`, expected a string"},
      {Json::array({record({{"track_edits", {without(edit(), "forced")}}})}), "missing field `forced`"},
      {Json::array({with_repeated(record(), "title", "U")}), "duplicate field `title`"},
      {Json::array({record({{"track_edits", {with_repeated(edit(), "name", "x")}}})}), "duplicate field `name`"},
      {Json::array({record(), 5}), "invalid type: integer `5`, expected struct FileSelection"},
      {Json::object(), "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(c.selections), c.fault) << c.selections.dump();
}

TEST(SelectionReader, ReadsEveryField) {
  // The empty date and the empty name must come back as empty strings and not as nullopt, since
  // null is what stands for an unset value. The ids are given as 2, 0 to show that their order is
  // kept and not sorted.
  Json value = Json::array({record({{"probe_index", 3},
                                    {"episode_stem", "S01E02"},
                                    {"title_staged", true},
                                    {"date", ""},
                                    {"selected_track_ids", {2, 0}},
                                    {"track_edits", {edit({{"name", ""}}), edit({{"language_ietf", nullptr}})}}})});
  auto read = read_selections(value);
  ASSERT_TRUE(std::holds_alternative<std::vector<FileSelection>>(read));
  // Refers into the variant above, which has to outlive it.
  const FileSelection& s = std::get<std::vector<FileSelection>>(read).at(0);
  EXPECT_EQ(s.probe_index, 3u);
  EXPECT_EQ(s.episode_stem, "S01E02");
  EXPECT_TRUE(s.title_staged);
  EXPECT_EQ(s.date, "");
  EXPECT_EQ(s.selected_track_ids, (std::vector<uint64_t>{2, 0}));
  ASSERT_EQ(s.track_edits.size(), 2u);
  EXPECT_EQ(s.track_edits[0].track_uid, "77");
  EXPECT_EQ(s.track_edits[0].language_ietf, "en");
  EXPECT_TRUE(s.track_edits[0].hearing_impaired);
  EXPECT_EQ(s.track_edits[0].name, "");
  EXPECT_EQ(s.track_edits[1].language_ietf, std::nullopt);
  // The second edit changes only its language, so its name is the unset one of the base edit.
  EXPECT_EQ(s.track_edits[1].name, std::nullopt);
}

TEST(SelectionDerived, OutputNaming) {
  struct Case {
    std::string input;
    std::optional<std::string> stem;
    std::string base;
    std::string output;
    bool renaming;
  };
  // Without a stem, a change of extension alone is no renaming: a.mp4 becomes a.mkv and renaming
  // stays false. With the stem "a" the same file counts as renamed, and so does a.MKV, because the
  // case of the extension matters. Only the last extension is cut, so a.b.mkv keeps "a.b"; .hidden
  // has none to cut; and "/" has no name at all, which gives "output".
  const Case cases[] = {
      {"/m/a.mkv", std::nullopt, "a", "/m/a.mkv", false},
      {"/m/a.mp4", std::nullopt, "a", "/m/a.mkv", false},
      {"/m/a.mkv", "a", "a", "/m/a.mkv", false},
      {"/m/a.mp4", "a", "a", "/m/a.mkv", true},
      {"/m/a.mkv", "Show S01E01", "Show S01E01", "/m/Show S01E01.mkv", true},
      {"/m/a.MKV", "a", "a", "/m/a.mkv", true},
      {"a.b.mkv", std::nullopt, "a.b", "a.b.mkv", false},
      {"/m/.hidden", std::nullopt, ".hidden", "/m/.hidden.mkv", false},
      {"/", std::nullopt, "output", "/output.mkv", false},
  };
  for (const auto& c : cases) {
    FileSelection s;
    s.input_path = c.input;
    s.episode_stem = c.stem;
    EXPECT_EQ(output_base_name(s), c.base) << c.input;
    EXPECT_EQ(output_path(s), c.output) << c.input;
    EXPECT_EQ(needs_renaming(s), c.renaming) << c.input;
  }
}

// The cases live in a file the pages' tests read too: both sides decide alike.
TEST(SelectionDerived, WhatGetsProcessed) {
  std::ifstream input(std::string(TARNWICK_SOURCE_ROOT) + "/tests/cases/will_be_processed.json");
  // Ends the test here with a clear message; parsing an unopened stream would throw instead.
  ASSERT_TRUE(input) << "shared case table missing";
  const Json table = Json::parse(input);
  // Has no tracks, so nothing can be dropped from it whatever a case selects.
  ProbedFile empty_file;

  for (const auto& c : table.at("cases")) {
    const std::string what = c.at("what");
    ProbedFile file;
    for (uint64_t id : c.at("track_ids")) file.tracks.emplace_back().id = id;
    // sidecar_ids is optional in the table. These tracks come after the file's own and differ from
    // them by having a sidecar path.
    for (uint64_t id : c.value("sidecar_ids", Json::array())) {
      ProbedTrack& sidecar = file.tracks.emplace_back();
      sidecar.id = id;
      sidecar.sidecar = "/m/a." + std::to_string(id) + ".srt";
    }
    auto read = read_selections(Json::array({c.at("selection")}));
    // Has to be an ASSERT: the std::get that follows would throw if the variant held a fault.
    ASSERT_TRUE(std::holds_alternative<std::vector<FileSelection>>(read)) << what;
    const FileSelection& s = std::get<std::vector<FileSelection>>(read).at(0);
    EXPECT_EQ(drops_tracks(s, file), c.at("drops_tracks").get<bool>()) << what;
    EXPECT_EQ(needs_renaming(s), c.at("needs_renaming").get<bool>()) << what;
    EXPECT_EQ(will_be_processed(s, file), c.at("will_be_processed").get<bool>()) << what;
    // The table holds one boolean here, so this tells remux from the other actions but not those
    // actions from each other.
    EXPECT_EQ(file_action(s, file) == FileAction::remux, c.at("remuxes").get<bool>()) << what;
    EXPECT_EQ(output_path(s).filename().string(), c.at("written_name").get<std::string>()) << what;
    EXPECT_FALSE(drops_tracks(s, empty_file)) << what;
    // Worked out from the selection and not read from the table. has_value makes an empty date
    // count as a tag to write, just like a filled one.
    EXPECT_EQ(writes_tags(s), s.title_staged || s.date.has_value()) << what;
  }
}
