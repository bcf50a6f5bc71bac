// The language table and the tag rules, from the case table the pages' tests
// read too.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/json.hpp"
#include "probe/languages.hpp"
#include "process/selector_rules.hpp"

using namespace tarnwick;

namespace {

// The case file is parsed on the first call and kept for the rest of the run, so the references
// the tests' loops take into it stay valid.
const Json& table() {
  static const Json value = [] {
    std::ifstream input(std::string(TARNWICK_SOURCE_ROOT) + "/tests/cases/languages.json");
    return Json::parse(input);
  }();
  return value;
}

// Fills both language fields from one tag: "pt-BR" gives language "pt" and language_ietf "pt-BR".
// A tag without a hyphen goes whole into both, since substr then runs to the end.
ProbedTrack track_tagged(const std::string& tag) {
  ProbedTrack track;
  track.track_type = "subtitles";
  track.language = tag.substr(0, tag.find('-'));
  track.language_ietf = tag;
  return track;
}

}  // namespace

TEST(Languages, CodesGiveTheirLanguage) {
  for (const auto& c : table().at("codes")) {
    const std::string code = c.at("code").get<std::string>();
    const Language* found = find_language(code);
    if (c.at("language").is_null()) {
      // The message is built only when the check fails, which is when found is not null, so
      // reading its tag here is sound.
      EXPECT_EQ(found, nullptr) << code << " is " << found->tag;
      continue;
    }
    // Ends the test on a null, because the next check reads through the pointer.
    ASSERT_NE(found, nullptr) << code;
    EXPECT_EQ((std::vector<std::string>{found->tag, found->bibliographic, found->terminology, found->name}),
              c.at("language").get<std::vector<std::string>>())
        << code;
  }
}

TEST(Languages, EveryLanguageHasItsCodesOnce) {
  std::set<std::string> seen;
  for (const Language& language : languages()) {
    // A tag is two letters long, or else it is the terminology code itself.
    EXPECT_TRUE(language.tag.size() == 2 || language.tag == language.terminology) << language.tag;
    EXPECT_EQ(language.bibliographic.size(), 3u) << language.tag;
    EXPECT_EQ(language.terminology.size(), 3u) << language.tag;
    EXPECT_TRUE(seen.insert(language.tag).second) << language.tag;
    // Addresses are compared, not contents: the lookup must give the table's own entry. Two
    // languages sharing a code would fail here, as one code cannot lead to both.
    EXPECT_EQ(find_language(language.bibliographic), &language) << language.bibliographic;
    EXPECT_EQ(find_language(language.terminology), &language) << language.terminology;
  }
  // Normalization reads three-letter codes exactly as the file holds them.
  EXPECT_EQ(language_of_three_letters("slk")->tag, "sk");
  EXPECT_EQ(language_of_three_letters("ENG"), nullptr);
  EXPECT_EQ(language_of_three_letters("en"), nullptr);
}

TEST(Languages, LegacyCodeIsTheBibliographicOne) {
  for (const auto& c : table().at("legacy"))
    EXPECT_EQ(legacy_code(c.at("tag").get<std::string>()), c.at("legacy").get<std::string>()) << c.at("tag");
}

TEST(Languages, RangesTakeTagsAsRulesAndChipsDo) {
  for (const auto& c : table().at("matching")) {
    const std::string range = c.at("range").get<std::string>(), tag = c.at("tag").get<std::string>();
    const bool takes = c.at("takes").get<bool>();
    // One expected answer is held against both paths, the bare range check on matching forms and
    // the rule check on a whole track, so the two cannot drift apart.
    EXPECT_EQ(range_takes(matching_form(range), matching_form(tag)), takes) << range << " " << tag;
    EXPECT_EQ(language_wanted(track_tagged(tag), range, "ja"), takes) << range << " " << tag;
  }
}

TEST(Languages, GivenLanguagesAreCheckedWithASuggestion) {
  for (const auto& c : table().at("faults")) {
    const std::string text = c.at("text").get<std::string>();
    auto fault = language_tag_fault(text);
    // A null in the case table means the text is accepted. Otherwise value_or lets a missing fault
    // show up as a plain mismatch with "none" instead of an exception.
    if (c.at("fault").is_null()) EXPECT_EQ(fault, std::nullopt) << text;
    else EXPECT_EQ(fault.value_or("none"), c.at("fault").get<std::string>()) << text;
  }
}
