// Reading a tarnwick.toml: what it sets, and a fault that names the file, the
// line and the key for anything unknown or mistyped.
#include <gtest/gtest.h>

#include "cli/options.hpp"
#include "cli/rules_files.hpp"

using namespace tarnwick;
using cli::RuleSettings;
using cli::RuleValue;

namespace {

using Languages = std::vector<std::string>;

TEST(RulesFileText, ReadsEveryRuleByItsOptionName) {
  auto read = cli::read_rules_text(R"(# the anime shelf
keep-audio = ["ja", "original"]
keep-subs = ["en"]
drop-commentary = true
keep-forced = false
rename = true
)",
                                   "/tv/tarnwick.toml");
  // The message takes the fault text out of the variant, which would throw if settings were held;
  // it is evaluated only on failure, when the fault is what is there.
  ASSERT_TRUE(std::holds_alternative<RuleSettings>(read)) << std::get<std::string>(read);
  // A rule set to false keeps its entry: keep-forced is expected here as false, not left out.
  const RuleSettings expected = {{"keep-audio", Languages{"ja", "original"}},
                                 {"keep-subs", Languages{"en"}},
                                 {"drop-commentary", true},
                                 {"keep-forced", false},
                                 {"rename", true}};
  EXPECT_EQ(std::get<RuleSettings>(read), expected);
  // The rules are built from the expected settings, not from what was read, so these checks test
  // the conversion alone.
  TrackRules rules = cli::track_rules(expected);
  EXPECT_EQ(rules.keep_audio, (Languages{"ja", "original"}));
  EXPECT_TRUE(rules.drop_commentary);
  EXPECT_TRUE(rules.rename);
  // The text never mentions sync, so this shows that a rule without an entry stays off.
  EXPECT_FALSE(rules.sync);
}

// A rule whose languages may be left out: on alone for every language, or
// the languages given; the same in a rules file and on the command line.
TEST(RulesFileText, AddSidecarsTakesAFlagOrLanguages) {
  struct Case {
    std::vector<std::string> args;
    const char* toml;
    // Three states: nullopt is the rule off, an empty list is on for every language, and a filled
    // list is on for those languages.
    std::optional<Languages> rule;
  };
  const Case cases[] = {
      {{"plan", "--add-sidecars", "/tv"}, "add-sidecars = true\n", Languages{}},
      {{"plan", "--add-sidecars=en,pt-BR", "/tv"}, "add-sidecars = [\"en\", \"pt-BR\"]\n", Languages{"en", "pt-BR"}},
      {{"plan", "/tv"}, "add-sidecars = false\n", std::nullopt},
  };
  // Each row goes through both readers and must end in the same rule. Off is written differently
  // in the two: the command line leaves the option out, while the file says false.
  for (const auto& c : cases) {
    auto options = cli::read_options(c.args);
    ASSERT_TRUE(std::holds_alternative<cli::VerbOptions>(options)) << c.toml;
    EXPECT_EQ(std::get<cli::VerbOptions>(options).rules.add_sidecars, c.rule) << c.toml;
    auto read = cli::read_rules_text(c.toml, "/tv/tarnwick.toml");
    ASSERT_TRUE(std::holds_alternative<RuleSettings>(read)) << std::get<std::string>(read);
    EXPECT_EQ(cli::track_rules(std::get<RuleSettings>(read)).add_sidecars, c.rule) << c.toml;
  }
  // Without "=" a word after it is a path, as after any flag.
  auto spaced = std::get<cli::VerbOptions>(cli::read_options({"plan", "--add-sidecars", "en", "/tv"}));
  EXPECT_EQ(spaced.paths, (std::vector<std::string>{"en", "/tv"}));
  // Languages after "=" are checked as tags, so a bad one makes the whole reading a fault text
  // instead of options.
  auto wrong = cli::read_options({"plan", "--add-sidecars=english", "/tv"});
  ASSERT_TRUE(std::holds_alternative<std::string>(wrong));
  EXPECT_NE(std::get<std::string>(wrong).find("did you mean en?"), std::string::npos) << std::get<std::string>(wrong);
}

TEST(RulesFileText, FaultsNameTheFileTheLineAndTheKey) {
  struct Case {
    const char* text;
    // Begins with the line number, since the loop puts the path and a colon in front: "3: ..." is
    // looked for as "/tv/tarnwick.toml:3: ...". Only the start is compared, so the list of keys or
    // the parser's own words may follow freely.
    const char* fault_starts;  // after "/tv/tarnwick.toml:"
  };
  const Case cases[] = {
      {"rename = true\nkeep-audios = [\"en\"]\n", "2: unknown key \"keep-audios\" (the keys are keep-audio, "},
      {"\n\ndrop-commentary = \"yes\"\n", "3: \"drop-commentary\" takes true or false"},
      {"keep-audio = \"en\"\n", "1: \"keep-audio\" takes an array of languages"},
      {"add-sidecars = \"en\"\n", "1: \"add-sidecars\" takes true, false or an array of languages"},
      {"keep-subs = [\"en\", 3]\n", "1: \"keep-subs\" takes an array of languages"},
      {"keep-subs = []\n", "1: \"keep-subs\" needs at least one language"},
      {"[keep-audio]\nja = true\n", "1: \"keep-audio\" takes an array of languages"},
      {"sync = true\nkeep-subs = [\"ja\", \"english\"]\n",
       "2: \"keep-subs\" \"english\" is not a language tag; did you mean en?"},
      {"keep-subs = [\"\"]\n", "1: \"keep-subs\" \"\" is not a language tag (such as en, pt-BR or zh-Hant)"},
      {"keep-audio = [\"xx\"]\n", "1: \"keep-audio\" \"xx\" is not a known language"},
      {"default-audio = [\"en US\"]\n", "1: \"default-audio\" \"en US\" is not a language tag; did you mean en-US?"},
      {"order-subs = [\"none\"]\n", "1: \"order-subs\" \"none\" is only for default-audio and default-subs"},
      {"[shows]\nsync = true\n", "1: unknown key \"shows\""},
      {"sync = true\nsync = false\n", "2: "},           // a key given twice: the parser's own words
      {"rename = true\nkeep-audio = [\"en\"\n", "2: "},  // not TOML
  };
  for (const auto& c : cases) {
    auto read = cli::read_rules_text(c.text, "/tv/tarnwick.toml");
    // get_if gives null when the text was read as settings, so a wrongly accepted text fails the
    // next check with its content shown, and the later rows are not run.
    const auto* fault = std::get_if<std::string>(&read);
    ASSERT_NE(fault, nullptr) << c.text;
    EXPECT_TRUE(fault->starts_with(std::string("/tv/tarnwick.toml:") + c.fault_starts)) << c.text << "\n" << *fault;
  }
}

}  // namespace
