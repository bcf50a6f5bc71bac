// Rules files end to end: tarnwick.toml files at two depths read by `rules`,
// `plan` and `tidy` on real media, checked by identifying the output again.
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// Runs tarnwick-cli to its end and gives its standard output's JSON lines
// and the exit status.
struct JsonRun {
  std::vector<Json> lines;
  // No finished process reports -1, so a run that was never filled in cannot pass for a success.
  int status = -1;
};
// Temporary files, cache, state, data and home all point into `scratch`, so the settings of
// whoever runs the tests cannot change a result.
JsonRun run_json(const std::vector<std::string>& args, const TempDir& scratch) {
  LiveCli cli(TARNWICK_CLI, args,
              {"TMPDIR=" + scratch.path().string(), "XDG_CACHE_HOME=" + scratch.path().string(),
               "XDG_STATE_HOME=" + (scratch / "state").string(), "HOME=" + scratch.path().string(),
               "XDG_DATA_HOME=" + (scratch / "data").string()});
  // The program must end before its lines are read. Calling finish() inside the braces below would
  // be too late, since they are evaluated from left to right.
  int status = cli.finish();
  return {cli.lines(), status};
}

// JSON objects compared whatever the order of their members.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// library/tarnwick.toml keeps English audio and drops commentary;
// library/anime/tarnwick.toml keeps Japanese audio instead.
struct Library {
  // `root` has to stay the first member: the paths below are built from it, and members are
  // initialized in the order they are declared.
  TempDir root;
  fs::path top_rules = root / "tarnwick.toml";
  fs::path anime_rules = root / "anime/tarnwick.toml";
  fs::path show = root / "Show.S01E01.mkv";
  fs::path anime = root / "anime/Anime.S01E01.mkv";

  Library() {
    fs::create_directories(root / "anime");
    write_file(top_rules, "keep-audio = [\"en\"]\ndrop-commentary = true\n");
    write_file(anime_rules, "# the anime shelf\nkeep-audio = [\"ja\"]\n");
    MediaSpec layout;
    TrackSpec commentary = track("eng", "Commentary");
    commentary.commentary = true;
    // With the video as track 0, the audio tracks are 1 (English), 2 (Japanese) and 3 (English
    // commentary).
    layout.audio = {track("eng"), track("jpn"), commentary};
    make_media(show, layout);
    make_media(anime, layout);
  }
};

}  // namespace

// Follows one library through `rules`, `plan` and `tidy`. Tidy comes last because it rewrites the
// media that the earlier steps read.
TEST(CliRulesFiles, DeeperFilesOverrideTheKeysTheyNameAndTheCommandLineWins) {
  Library library;
  TempDir scratch;
  const std::string top = library.top_rules.string(), deeper = library.anime_rules.string();

  // Three paths give three lines in the same order: the show, the anime episode and the anime
  // folder.
  JsonRun shown = run_json({"rules", "--json", "--rename", library.show.string(), library.anime.string(),
                            (library.root / "anime").string()},
                           scratch);
  ASSERT_EQ(shown.status, 0);
  ASSERT_EQ(shown.lines.size(), 3u);
  auto rule = [](const Json& value, const Json& from) { return Json{{"value", value}, {"from", from}}; };
  const Json show_rules = {{"keep-audio", rule({"en"}, top)},
                           {"drop-commentary", rule(true, top)},
                           {"rename", rule(true, "command line")}};
  // Files are merged key by key. The deeper one names only keep-audio, so drop-commentary still
  // comes from the top file, and each value says where it was read.
  const Json anime_rules = {{"keep-audio", rule({"ja"}, deeper)},
                            {"drop-commentary", rule(true, top)},
                            {"rename", rule(true, "command line")}};
  EXPECT_EQ(unordered(shown.lines[0]["rules"]), unordered(show_rules));
  EXPECT_EQ(unordered(shown.lines[1]["rules"]), unordered(anime_rules));
  EXPECT_EQ(unordered(shown.lines[2]["rules"]), unordered(anime_rules));  // a folder has the rules of the files in it

  // A rule on the command line overrides every file.
  JsonRun overridden = run_json({"rules", "--json", "--keep-audio", "original", library.anime.string()}, scratch);
  // The command line's value replaces the list from the file and is not added to it: "ja" is gone.
  EXPECT_EQ(overridden.lines.at(0)["rules"]["keep-audio"], rule({"original"}, "command line"));

  // Without the files only the command line counts: nothing to do here.
  JsonRun ignored = run_json({"plan", "--json", "--no-rules-files", library.root.path().string()}, scratch);
  // Ids 0 to 3 are the video and all three audio tracks, so nothing would be dropped.
  for (const auto& planned : ignored.lines.at(0)["files"])
    EXPECT_EQ(planned["selection"]["selected_track_ids"], Json({0, 1, 2, 3})) << planned["file"]["path"];

  JsonRun tidied = run_json({"tidy", "--json", library.root.path().string()}, scratch);
  ASSERT_EQ(tidied.status, 0) << tidied.lines.back().dump();
  // One "eng" shows both rules at work: with the commentary kept, the list would hold "eng" twice.
  EXPECT_EQ(audio_languages(library.show), std::vector<std::string>{"eng"});
  // The commentary is English, so here keep-audio alone would drop it too.
  EXPECT_EQ(audio_languages(library.anime), std::vector<std::string>{"jpn"});
}

TEST(CliRulesFiles, ABrokenFileIsNamedWithItsLineAndStopsOnlyTheFilesBelowIt) {
  Library library;
  TempDir scratch;
  write_file(library.anime_rules, "keep-audio = [\"ja\"]\ndrop-comentary = true\n");
  const std::string fault = library.anime_rules.string() + ":2: unknown key \"drop-comentary\"";

  JsonRun shown = run_json({"rules", "--json", library.anime.string(), library.show.string()}, scratch);
  // One broken file sets the status to 2, although the show's rules were read without error.
  EXPECT_EQ(shown.status, 2);
  // Only the start is compared, which leaves room for more text after the fault.
  EXPECT_TRUE(shown.lines.at(0)["error"].get<std::string>().starts_with(fault)) << shown.lines[0].dump();
  EXPECT_TRUE(shown.lines.at(1)["error"].is_null());

  JsonRun probed = run_json({"probe", "--json", library.root.path().string()}, scratch);
  EXPECT_EQ(probed.status, 2);
  // Tested both ways: the anime episode must have a rules_error and the show must not.
  for (const auto& file : probed.lines.at(0)["files"])
    EXPECT_EQ(file.contains("rules_error"), file["path"] == library.anime.string()) << file["path"];

  // Taken before tidy runs, to prove afterwards that the episode under the broken file was not
  // touched, not even by the top file's rules.
  const std::string anime_bytes = read_file(library.anime);
  JsonRun tidied = run_json({"tidy", "--json", library.root.path().string()}, scratch);
  EXPECT_EQ(tidied.status, 2);
  const Json& end = tidied.lines.back();
  // The size is asserted first because the next lines index the list, and reading past the end of
  // a const JSON array is undefined.
  ASSERT_EQ(end["errors"].size(), 1u) << end.dump();
  EXPECT_EQ(end["errors"][0]["path"], library.anime.string());
  // Tidy puts "rules file: " before the same fault that `rules` reports bare.
  EXPECT_TRUE(end["errors"][0]["message"].get<std::string>().starts_with("rules file: " + fault));
  EXPECT_EQ(read_file(library.anime), anime_bytes);
  // The show is tidied in the same run, so the fault held back only the files below it.
  EXPECT_EQ(audio_languages(library.show), std::vector<std::string>{"eng"});
}
