// Choosing tracks by rules: the same selections the Stream Selector builds
// for the same clicks (the pages' tests read the same table), what the rules
// refuse, and how the verbs read them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cli/options.hpp"
#include "cli/plan.hpp"
#include "process/track_rules.hpp"
#include "support/records.hpp"

using namespace tarnwick;

namespace {

// The path lies in the source tree, so a run that rewrites the table changes the source file
// itself.
const std::string kTable = std::string(TARNWICK_SOURCE_ROOT) + "/tests/cases/rules_plans.json";

std::vector<ProbedFile> files_of(const Json& table) {
  std::vector<ProbedFile> files;
  for (const auto& record : table.at("files")) files.push_back(testing_support::probed_file_from(record));
  return files;
}

// Passes the table's words through the real option reader as a plan command line, so they are
// split and checked like typed ones. On a fault, ADD_FAILURE records the text but does not stop;
// std::get then throws, because the variant holds the string, and that ends the test.
TrackRules rules_of(const Json& args) {
  std::vector<std::string> words = {"plan"};
  for (const auto& a : args) words.push_back(a);
  words.push_back("/library");
  auto read = cli::read_options(words);
  if (auto* fault = std::get_if<std::string>(&read)) ADD_FAILURE() << *fault;
  return std::get<cli::VerbOptions>(read).rules;
}

// An unset title or date is written as null and not left out, so that unset and set to an empty
// string stay different.
Json clicks_of(const FileChoices& c) {
  return Json{{"selected", c.selected},
              {"staged", c.staged},
              {"staged_title", c.staged_title ? Json(*c.staged_title) : Json(nullptr)},
              {"staged_date", c.staged_date ? Json(*c.staged_date) : Json(nullptr)}};
}

// nlohmann::json sorts the keys of its objects, so going through text makes a comparison ignore
// their order. The order inside arrays still counts.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

}  // namespace

// The table's clicks and selections were written by this test
// (TARNWICK_WRITE_CASES=1); the pages' test checks them independently.
TEST(RulesPlan, SameSelectionsAsTheWindowForTheSameClicks) {
  std::ifstream input(kTable);
  ASSERT_TRUE(input) << "shared case table missing";
  Json table = Json::parse(input);
  std::vector<ProbedFile> files = files_of(table);
  // Being set is enough, whatever the value: 0 turns writing on as well.
  const bool write = std::getenv("TARNWICK_WRITE_CASES") != nullptr;

  for (auto& plan : table.at("plans")) {
    const std::string what = plan.at("what");
    TrackRules rules = rules_of(plan.at("args"));
    Json clicks = Json::array(), selections = Json::array();
    for (size_t i = 0; i < files.size(); ++i) {
      // The choices stand for the clicks, and the selection is made from them with the same rules
      // and the file's index. Both are kept, so a difference shows at which of the two steps it
      // began.
      FileChoices choices = choices_from_rules(files[i], rules);
      clicks.push_back(clicks_of(choices));
      selections.push_back(to_json(selection_from_rules(files[i], i, choices, rules)));
    }
    // Write mode replaces the expected results and compares nothing, so only a later run without
    // the variable tests them.
    if (write) {
      plan["clicks"] = clicks;
      plan["selections"] = selections;
      continue;
    }
    // Here at(i) throws when the table holds fewer results than files, so a file added to the
    // table needs its results written too.
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(unordered(clicks[i]), unordered(plan.at("clicks").at(i))) << what << ", file " << i;
      EXPECT_EQ(unordered(selections[i]), unordered(plan.at("selections").at(i))) << what << ", file " << i;
    }
  }
  // Written only after the last plan: opening the stream empties the old table, so an exception in
  // the loop above leaves that table whole.
  if (write) std::ofstream(kTable) << table.dump(1) << '\n';
}

TEST(RulesPlan, RefusesFilesLeftWithoutAudioOrVideo) {
  auto track = [](uint64_t id, const char* type, const char* language) {
    ProbedTrack t;
    t.id = id;
    t.track_type = type;
    t.language = language;
    t.language_ietf = t.language_ietf_stored = std::string(language);
    return t;
  };
  ProbedFile file;
  file.path = "/m/S01E01.mkv";
  file.episode_name = "S01E01";
  file.tracks = {track(0, "video", "und"), track(1, "audio", "en"), track(2, "subtitles", "en")};
  ProbedFile no_audio = file;
  // Index 1 is the audio track. The video and the subtitles keep their ids 0 and 2.
  no_audio.tracks.erase(no_audio.tracks.begin() + 1);

  struct Case {
    const char* what;
    const ProbedFile& file;
    std::vector<std::string> args;
    std::optional<std::string> refused;
  };
  // The refusal is about losing the last audio track, so it needs a file that had one: with
  // --keep-audio fr, the only audio track, en, would go. Losing all subtitles is no reason to
  // refuse.
  const Case cases[] = {
      {"keeps its audio", file, {"--keep-audio", "en"}, std::nullopt},
      {"every audio track would go", file, {"--keep-audio", "fr"}, "would keep no audio track (--allow-no-audio allows it)"},
      {"allowed", file, {"--keep-audio", "fr", "--allow-no-audio"}, std::nullopt},
      {"a file without audio has none to lose", no_audio, {"--keep-audio", "fr"}, std::nullopt},
      {"subtitles may all go", file, {"--keep-subs", "fr"}, std::nullopt},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    cli::Plan plan = cli::plan_files({c.file}, {}, rules_of(args));
    EXPECT_EQ(plan.files.at(0).refused, c.refused) << c.what;
    // A refused file is left as it is.
    if (c.refused) {
      EXPECT_EQ(plan.files[0].selection.selected_track_ids, (std::vector<uint64_t>{0, 1, 2})) << c.what;
    }
  }
}

TEST(RulesPlan, LanguagesAsTheUserWritesThem) {
  auto track = [](const char* language, std::optional<std::string> tag) {
    ProbedTrack t;
    t.language = language;
    t.language_ietf = std::move(tag);
    return t;
  };
  // Here wanted is one entry of a rule's language list, and original is the tag of the file's
  // original language, empty when it has none.
  struct Case {
    ProbedTrack track;
    const char* wanted;
    const char* original;
    bool kept;
  };
  // A wanted region is strict, but the word original compares languages alone: en-US fails for
  // en-GB, yet en-GB passes when the original is en-US. Case does not matter (EN-gb), and a
  // three-letter code counts as its two-letter one, so por takes pt-BR. Among the Norwegian codes,
  // no takes a track tagged nn, but da does not take nb.
  const Case cases[] = {
      {track("en", "en"), "en", "", true},
      {track("en", "en-US"), "en", "", true},      // a bare language takes its regions
      {track("en", "en-US"), "en-GB", "", false},  // a region only itself
      {track("en", "en-GB"), "EN-gb", "", true},
      {track("en", "en"), "eng", "", true},  // three letters as two
      {track("pt", "pt-BR"), "por", "", true},
      {track("und", std::nullopt), "und", "", true},
      {track("und", std::nullopt), "en", "", false},
      {track("ja", "ja"), "original", "ja", true},
      {track("en", "en"), "original", "ja", false},
      {track("en", "en-GB"), "original", "en-US", true},  // the original's language, any region
      {track("en", "en"), "original", "", false},         // a file without audio has no original
      {track("nb", "no"), "nb", "", true},                 // Norwegian by any of its codes
      {track("nb", "no"), "nor", "", true},
      {track("nn", "nn"), "no", "", true},
      {track("nb", "nb"), "da", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(language_wanted(c.track, c.wanted, c.original), c.kept)
        << c.track.language_ietf.value_or(c.track.language) << " for " << c.wanted << " (original " << c.original
        << ")";
}

// A fault comes back as text in place of the options and is compared in full, so a new wording of
// a message has to be entered here too.
TEST(CliOptions, ReadsVerbsAndRefusesWhatTheyDoNotTake) {
  struct Case {
    std::vector<std::string> args;
    std::string fault;  // empty: read
  };
  // Which options are known depends on the verb: watch takes --settle and plan takes --force,
  // while tidy refuses both. After -- a word is a path even if it starts with dashes. --poll
  // accepts 0.5 itself and refuses 0.1 and 86401, and a word such as soon gets the same message as
  // a number out of range. A lone comma counts as a value but holds no language.
  const Case cases[] = {
      {{"tidy", "--keep-audio", "original,en", "--keep-subs=en", "--sync", "/m"}, ""},
      {{"plan", "/m", "-o", "plan.json", "--commands"}, ""},
      {{"apply", "plan.json"}, ""},
      {{"probe", "--json", "--", "--odd-name.mkv"}, ""},
      {{"probe", "--help"}, ""},
      {{}, "no verb given"},
      {{"tidyy", "/m"}, "unknown verb: tidyy"},
      {{"tidy"}, "tidy: give at least one file or folder"},
      {{"apply"}, "apply: give the plan file"},
      {{"apply", "a.json", "b.json"}, "apply: give exactly one plan file"},
      {{"probe", "--keep-audio", "en", "/m"}, "probe: unknown option --keep-audio"},
      {{"apply", "--dry-run", "plan.json"}, "apply: unknown option --dry-run"},
      {{"plan", "--keep-subs"}, "plan: --keep-subs needs a value"},
      {{"plan", "--keep-subs", ",", "/m"}, "plan: --keep-subs needs at least one language"},
      {{"tidy", "-o", "x", "/m"}, "tidy: unknown option -o"},
      {{"tidy", "--keep-audios", "en", "/m"}, "tidy: unknown option --keep-audios"},
      {{"watch", "--initial", "--poll", "2.5", "--drop-commentary", "/m"}, ""},
      {{"watch", "--poll", "0", "/m"}, "watch: --poll takes 0.5 to 86400 seconds (a day)"},
      {{"watch", "--poll", "0.1", "/m"}, "watch: --poll takes 0.5 to 86400 seconds (a day)"},
      {{"watch", "--poll", "86401", "/m"}, "watch: --poll takes 0.5 to 86400 seconds (a day)"},
      {{"watch", "--poll", "soon", "/m"}, "watch: --poll takes 0.5 to 86400 seconds (a day)"},
      {{"watch", "--poll", "0.5", "/m"}, ""},
      {{"watch", "--settle", "-1", "/m"}, "watch: --settle takes 0.1 to 86400 seconds (a day)"},
      {{"tidy", "--settle", "5", "/m"}, "tidy: unknown option --settle"},
      {{"plan", "/m", "-o", "plan.json", "--force"}, ""},
      {{"tidy", "--force", "/m"}, "tidy: unknown option --force"},
      {{"rules", "--keep-subs", "en", "--json", "/m"}, ""},
      {{"probe", "--no-rules-files", "/m"}, ""},
      {{"apply", "--no-rules-files", "plan.json"}, "apply: unknown option --no-rules-files"},
      {{"tidy", "--initial", "/m"}, "tidy: unknown option --initial"},
      // Every language is checked before any file is looked at.
      {{"tidy", "--keep-subs", "english", "/m"}, "tidy: --keep-subs: \"english\" is not a language tag; did you mean en?"},
      {{"tidy", "--keep-audio", "Serbian,en", "/m"},
       "tidy: --keep-audio: \"Serbian\" is not a language tag; did you mean sr?"},
      {{"tidy", "--keep-subs", "en US", "/m"}, "tidy: --keep-subs: \"en US\" is not a language tag; did you mean en-US?"},
      {{"tidy", "--keep-subs=zh_Hant", "/m"}, "tidy: --keep-subs: \"zh_Hant\" is not a language tag; did you mean zh-Hant?"},
      {{"tidy", "--keep-subs", "xx", "/m"},
       "tidy: --keep-subs: \"xx\" is not a known language (a tag such as en, pt-BR or zh-Hant, or a code such as fre)"},
      {{"plan", "--order-subs", "en-", "/m"}, "plan: --order-subs: \"en-\" is not a language tag (such as en, pt-BR or zh-Hant)"},
      {{"tidy", "--keep-subs", "none", "/m"}, "tidy: --keep-subs: \"none\" is only for default-audio and default-subs"},
      {{"tidy", "--default-audio", "forced", "/m"}, "tidy: --default-audio: \"forced\" is only for default-subs"},
      {{"tidy", "--default-subs", "forced,en", "/m"}, "tidy: --default-subs: \"forced\" stands alone"},
      {{"tidy", "--keep-audio", "Original", "/m"}, "tidy: --keep-audio: \"Original\" is not a language tag; did you mean original?"},
      {{"tidy", "--keep-subs", "hrv,slk,bul,fre,GER,zh-Hant-TW,es-419,fil,und,original", "/m"}, ""},
      {{"tidy", "--default-audio", "none", "--default-subs", "forced", "/m"}, ""},
  };
  for (const auto& c : cases) {
    auto read = cli::read_options(c.args);
    auto* fault = std::get_if<std::string>(&read);
    EXPECT_EQ(fault ? *fault : "", c.fault) << (c.args.empty() ? "" : c.args[0]);
  }
  // Reads the first row again, so that row has to stay first. It covers both spellings, with the
  // value as the next word and after an equals sign, and shows that a list split at its comma
  // keeps its order.
  auto read = std::get<cli::VerbOptions>(cli::read_options(cases[0].args));
  EXPECT_EQ(read.rules.keep_audio, (std::vector<std::string>{"original", "en"}));
  EXPECT_EQ(read.rules.keep_subs, std::vector<std::string>{"en"});
  EXPECT_TRUE(read.rules.sync);
  EXPECT_EQ(read.paths, std::vector<std::string>{"/m"});
  auto watch = std::get<cli::VerbOptions>(cli::read_options({"watch", "/m", "--poll", "2.5", "--settle=8"}));
  EXPECT_EQ(watch.poll_seconds, 2.5);
  EXPECT_EQ(watch.settle_seconds, 8);
  // Without --settle the value is 5, which is why the check above uses a different number.
  EXPECT_EQ(std::get<cli::VerbOptions>(cli::read_options({"watch", "/m"})).settle_seconds, 5);
}
