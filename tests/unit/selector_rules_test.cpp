// The Stream Selector's rules, from the case table the pages' tests read too.
#include <gtest/gtest.h>

#include <fstream>

#include "core/file_names.hpp"
#include "probe/language_catalogue.hpp"
#include "process/track_rules.hpp"
#include "process/selector_rules.hpp"
#include "support/records.hpp"

using namespace tarnwick;

namespace {

// Parsed once, on the first call, and shared as a constant by the tests below. The stream is not
// checked, so a file that can't be opened shows up as a parse exception in the test that asked for
// the table.
const Json& table() {
  static const Json value = [] {
    std::ifstream input(std::string(TARNWICK_SOURCE_ROOT) + "/tests/cases/stream_rules.json");
    return Json::parse(input);
  }();
  return value;
}

// Merges one level deep: a member in changes replaces the base's whole member, nested objects and
// arrays included. The base is a copy, so the table's defaults stay as they are.
Json merged(Json base, const Json& changes) {
  for (auto& [key, item] : changes.items()) base[key] = item;
  return base;
}

// The default file with the case's members; its tracks on the default
// track, whose flags are off.
ProbedFile file_of(const Json& changes) {
  // The file is merged before its tracks, because a case's "tracks" replaces the default list
  // whole. Each track left after that is then completed from the default track, so a case needs to
  // name only the members that matter to it.
  Json file = merged(table().at("file"), changes);
  for (auto& track : file.at("tracks")) track = merged(table().at("track"), track);
  return testing_support::probed_file_from(file);
}

// Only null becomes nullopt. An empty string stays a value of its own, which keeps "staged as
// empty" apart from "nothing staged".
std::optional<std::string> optional_text(const Json& value) {
  return value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
}

// A case with "mark_original" is one made with the window's setting or --mark-original.
SyncRules sync_rules_of(const Json& c) { return {.mark_original = c.value("mark_original", false)}; }

// Key order aside.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

}  // namespace

// needs_sync is handed the effective title, worked out from the file and the staged title
// together, so a case can stage a title without changing the file it describes.
TEST(StreamRules, NeedsSyncAndExpectedSubtitleName) {
  for (const auto& c : table().at("needs_sync")) {
    const std::string what = c.at("what");
    // the track alone in its file, as the pages' test has it
    ProbedFile file = file_of({{"tracks", {c.at("track")}}});
    const ProbedTrack& track = file.tracks.at(0);
    // A case without staged_title and one where it is null mean the same: nothing is staged.
    auto staged = c.contains("staged_title") ? optional_text(c.at("staged_title")) : std::nullopt;
    EXPECT_EQ(needs_sync(file, track, effective_title(file, staged), sync_rules_of(c)), c.at("needs_sync").get<bool>())
        << what;
    EXPECT_EQ(expected_subtitle_name(track), optional_text(c.at("expected_subtitle_name"))) << what;
  }
}

TEST(StreamRules, SidecarsProposedUnlessTheFileHoldsSuchATrack) {
  for (const auto& c : table().at("sidecar_proposal")) {
    ProbedFile file = file_of(c.at("file"));
    // Wrapping the ids in Json compares them as an array, so their order has to match the table as
    // well as their values.
    EXPECT_EQ(Json(proposed_tracks(file)), c.at("proposed")) << c.at("what");
    // the headless rule merges what the window proposes
    EXPECT_EQ(Json(choices_from_rules(file, TrackRules{.add_sidecars = std::vector<std::string>{}}).selected),
              c.at("proposed"))
        << c.at("what");
  }
}

// Where a case stages nothing, the title has to come from the file alone; the table says which one
// that is.
TEST(StreamRules, EffectiveTitle) {
  for (const auto& c : table().at("effective_title")) {
    auto staged = c.contains("staged_title") ? optional_text(c.at("staged_title")) : std::nullopt;
    EXPECT_EQ(effective_title(file_of(c.at("file")), staged), c.at("title").get<std::string>()) << c.at("what");
  }
}

// The separators are an argument so that paths of either kind of system can be checked on any
// machine. The stem is taken from the base name and not from the path, so a dot in a folder's name
// can't be mistaken for an extension.
TEST(StreamRules, FileNameAndStem) {
  for (const auto& c : table().at("file_name")) {
    const std::string path = c.at("path"), separators = c.at("separators");
    EXPECT_EQ(base_name(path, separators), c.at("base_name").get<std::string>()) << c.at("what");
    EXPECT_EQ(name_stem(base_name(path, separators)), c.at("stem").get<std::string>()) << c.at("what");
  }
}

// The separators this system is said to have cut names where its own paths do.
TEST(StreamRules, FileNamesOfThisSystem) {
  for (const auto& c : table().at("file_name")) {
    // Rows for another system's separators are skipped, because std::filesystem would cut those
    // paths by its own rules and the comparison would mean nothing.
    if (c.at("separators").get<std::string>() != platform::path_separators()) continue;
    const std::string path = c.at("path");
    EXPECT_EQ(base_name(path), std::filesystem::path(path).filename().string()) << c.at("what");
  }
}

TEST(StreamRules, OutputNameAndRenaming) {
  for (const auto& c : table().at("output_name")) {
    ProbedFile file = file_of(c.at("file"));
    const std::string separators = c.at("separators");
    // A case without "names" has renaming on and the show name not kept. A case that gives "names"
    // must give both members: the fallback applies to the whole object, and at throws for a
    // missing one.
    const Json names = c.value("names", Json{{"rename", true}, {"keep_show_name", false}});
    // Filled by position with two booleans, so swapping them would still compile.
    const NameRules rules{names.at("rename").get<bool>(), names.at("keep_show_name").get<bool>()};
    EXPECT_EQ(output_name(file, separators, rules), c.at("output_name").get<std::string>()) << c.at("what");
    EXPECT_EQ(file_needs_renaming(file, separators, rules), c.at("needs_renaming").get<bool>()) << c.at("what");
  }
}

TEST(StreamRules, OutputSizeEstimate) {
  for (const auto& c : table().at("output_size")) {
    const std::string what = c.at("what");
    auto estimate = output_size_mb(file_of(c.at("file")), c.at("selected").get<std::vector<uint64_t>>());
    // Null in the table stands for a size that can't be estimated, which must come back as nullopt
    // and not as zero.
    if (c.at("size_mb").is_null()) {
      EXPECT_EQ(estimate, std::nullopt) << what;
    } else {
      // The estimate is dereferenced next, so an empty one has to end the test here.
      ASSERT_TRUE(estimate) << what;
      // The margin allows for floating point rounding and nothing more.
      EXPECT_NEAR(*estimate, c.at("size_mb").get<double>(), 1e-9) << what;
    }
  }
}

// States are compared by their names because the table is text. A null adoptable value means the
// file offers nothing to take over, which is not the same as offering an empty text.
TEST(StreamRules, TitleAndDateStates) {
  for (const auto& c : table().at("meta")) {
    const std::string what = c.at("what");
    ProbedFile file = file_of(c.at("file"));
    EXPECT_EQ(meta_state_name(title_state(file).state), c.at("title_state").get<std::string>()) << what;
    EXPECT_EQ(title_state(file).value, c.at("title_value").get<std::string>()) << what;
    EXPECT_EQ(meta_state_name(date_state(file).state), c.at("date_state").get<std::string>()) << what;
    EXPECT_EQ(date_state(file).value, c.at("date_value").get<std::string>()) << what;
    EXPECT_EQ(adoptable_title(file), optional_text(c.at("adoptable_title"))) << what;
    EXPECT_EQ(adoptable_date(file), optional_text(c.at("adoptable_date"))) << what;
  }
}

TEST(StreamRules, BuildingTheSelection) {
  for (const auto& c : table().at("selection")) {
    const Json& clicks = c.at("choices");
    // Filled by position: the selected and the staged ids have the same type, as do the title and
    // the date, so a swap would compile and show only in the results.
    FileChoices choices{clicks.at("selected").get<std::vector<uint64_t>>(),
                        clicks.at("staged").get<std::vector<uint64_t>>(), optional_text(clicks.at("staged_title")),
                        optional_text(clicks.at("staged_date"))};
    FileSelection selection = build_selection(file_of(c.at("file")), 0, choices, sync_rules_of(c));
    // Ordered objects compare member by member in sequence, so both sides are first reparsed into
    // the type that sorts its keys. Arrays keep their order, and track ids or edits in another
    // order still fail.
    EXPECT_EQ(unordered(to_json(selection)), unordered(c.at("selection"))) << c.at("what");
  }
}

// The cases the pages run too (tests/cases/episode_names.json).
TEST(StreamRules, EpisodeNamesOfTheSharedTable) {
  std::ifstream input(std::string(TARNWICK_SOURCE_ROOT) + "/tests/cases/episode_names.json");
  const Json cases = Json::parse(input);
  for (const auto& c : cases.at("episode_name")) {
    const std::string stem = c.at("stem"), name = c.at("episode_name");
    EXPECT_EQ(episode_name_from_stem(stem), name) << stem;
    // Asks about the expected name and not the one just computed, so a failure on the line above
    // doesn't carry over into this check.
    EXPECT_EQ(is_episode_stem(name), c.at("episode").get<bool>()) << name;
  }
  for (const auto& c : cases.at("episode_stem"))
    EXPECT_EQ(is_episode_stem(c.at("text").get<std::string>()), c.at("episode").get<bool>()) << c.at("text");
  for (const auto& c : cases.at("show_name"))
    EXPECT_EQ(show_name(c.at("stem").get<std::string>()), c.at("show_name").get<std::string>()) << c.at("stem");
}

// Checks the table's codes first, then lets the catalogue supply its own expectations: a row whose
// tag has no hyphen must be labelled exactly as the row says. A row added to the catalogue is
// thereby covered without a new case.
TEST(StreamRules, LanguageLabel) {
  for (const auto& c : table().at("language_label"))
    EXPECT_EQ(language_label(c.at("code").get<std::string>()), c.at("label").get<std::string>()) << c.at("code");
  // The catalogue's rows without a region label their language.
  for (const CatalogueRow& row : language_catalogue().rows)
    if (row.tag.find('-') == std::string::npos) EXPECT_EQ(language_label(row.tag), row.label) << row.tag;
}
