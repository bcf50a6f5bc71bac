// The headless verbs end to end: real tools on generated media, every outcome
// checked by identifying the files again.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "cli/report.hpp"
#include "support/files.hpp"
#include "support/fixture_library.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"
#include "support/records.hpp"

using namespace testing_support;
using tarnwick::Json;

extern char** environ;

namespace {

// What a track is after processing, as mkvmerge identifies it.
struct Seen {
  std::string type;
  // The IETF tag where the file has one, otherwise the older language code, so expectations read
  // "en" and not "eng" for tagged files.
  std::string language;
  std::string name;
  bool forced, hearing_impaired, commentary;
  // Comparing all the members lets one EXPECT_EQ on two vectors check the tracks, their number and
  // their order together.
  bool operator==(const Seen&) const = default;
};
// GoogleTest finds this operator through the type's namespace and uses it to print mismatches.
// Without it, a failure would show the raw bytes of the object.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.type << " " << s.language << " \"" << s.name << "\" f" << s.forced << " hi" << s.hearing_impaired
             << " c" << s.commentary;
}

// Gives the tracks in the order mkvmerge lists them, so the expected lists also check where a
// track stands in the file.
std::vector<Seen> tracks_of(const fs::path& file) {
  std::vector<Seen> seen;
  const Json identified = identify(file);
  for (const auto& track : identified.at("tracks")) {
    const Json& p = track.at("properties");
    // mkvmerge may leave a property out, so a missing flag counts as false and a missing name as
    // empty. For the language, the inner value is the fallback: IETF tag, then the older code,
    // then nothing.
    seen.push_back({track.at("type"), p.value("language_ietf", p.value("language", "")), p.value("track_name", ""),
                    p.value("forced_track", false), p.value("flag_hearing_impaired", false),
                    p.value("flag_commentary", false)});
  }
  return seen;
}

// A small library: an episode to trim, one already tidy (without the
// original flags few files carry), an MP4, and an episode whose original
// language is Japanese, marked so.
void make_library(const fs::path& root) {
  // Under kTidyRules three of its six audio and subtitle tracks go: the Japanese audio, the
  // commentary and the French subtitles. DryRunAndPlanChangeNothing counts on that number.
  MediaSpec messy;
  TrackSpec commentary = track("eng", "Commentary");
  commentary.commentary = true;
  messy.audio = {track("eng", "Stereo"), track("jpn"), commentary};
  messy.subtitles = {track("eng", "English (SDH)"), track("eng"), track("fre", "French")};
  make_media(root / "Show.S01E01.mkv", messy);

  MediaSpec tidy;
  tidy.audio = {track("eng")};
  tidy.subtitles = {track("eng", "English")};
  make_media(root / "S01E02.mkv", tidy);
  // The sync names the video track after the file's stem. With that name already set, the rules
  // find nothing to change, which the byte comparison in the first test depends on.
  run_checked({"mkvpropedit", "--quiet", (root / "S01E02.mkv").string(), "--edit", "track:v1", "--set", "name=S01E02"});

  // Under the rules this file also changes container, and so comes out as clip.mkv.
  MediaSpec clip;
  clip.audio = {track("eng"), track("spa")};
  make_media(root / "clip.mp4", clip);

  MediaSpec anime;
  anime.audio = {track("jpn", "Japanese"), track("ger")};
  anime.subtitles = {track("eng")};
  make_media(root / "anime s1e3.mkv", anime);
  // The "original" in --keep-audio goes by this flag. With it the Japanese track is kept although
  // the rule names just English besides, while the German one goes.
  run_checked({"mkvpropedit", "--quiet", (root / "anime s1e3.mkv").string(), "--edit", "track:a1", "--set",
               "flag-original=1"});
}

const std::vector<std::string> kTidyRules = {"--keep-audio", "original,en", "--keep-subs", "en",
                                             "--drop-commentary", "--sync", "--rename"};

// `words` is a copy, so the caller's list stays as it is. Calls are nested to build a command line
// from left to right: verb, then rules, then the library folder.
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

}  // namespace

TEST(CliTidy, KeepsWhatTheRulesSayAndNamesEverything) {
  TempDir media;
  make_library(media.path());
  // Read before the run, so that the comparison below can show that a file already tidy is not
  // rewritten, not even with equal content.
  std::string tidy_bytes = read_file(media / "S01E02.mkv");

  VerbRun run = run_verb(with(with({"tidy"}, kTidyRules), {media.path().string()}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Three of the four names are new: both episodes shrink to their episode code, "anime s1e3"
  // becoming S01E03, and the MP4 takes the .mkv extension.
  EXPECT_EQ(names_in(media.path()), (std::vector<std::string>{"S01E01.mkv", "S01E02.mkv", "S01E03.mkv", "clip.mkv"}));
  EXPECT_EQ(read_file(media / "S01E02.mkv"), tidy_bytes);

  // For S01E01 the "(SDH)" in the old subtitle name turns into the hearing impaired flag and a new
  // name, while the audio name "Stereo" is cleared. The video track carries the file's new stem,
  // not the old one.
  std::map<std::string, std::vector<Seen>> expected = {
      {"S01E01.mkv",
       {{"video", "und", "S01E01", false, false, false},
        {"audio", "en", "", false, false, false},
        {"subtitles", "en", "English [Hearing Impaired]", false, true, false},
        {"subtitles", "en", "English", false, false, false}}},
      {"clip.mkv", {{"video", "und", "clip", false, false, false}, {"audio", "en", "", false, false, false}}},
      {"S01E03.mkv",
       {{"video", "und", "S01E03", false, false, false},
        {"audio", "ja", "", false, false, false},
        {"subtitles", "en", "English", false, false, false}}},
  };
  for (const auto& [name, tracks] : expected) EXPECT_EQ(tracks_of(media / name), tracks) << name;
  // Sync leaves the original flag as stored, through a remux too.
  auto originals = [](const fs::path& file) {
    // One entry per track in file order, so in the second list below the true in the middle is the
    // Japanese audio between video and subtitles.
    std::vector<bool> flags;
    const Json identified = identify(file);
    for (const auto& track : identified.at("tracks")) flags.push_back(track["properties"].value("flag_original", false));
    return flags;
  };
  EXPECT_EQ(originals(media / "S01E01.mkv"), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(originals(media / "S01E03.mkv"), (std::vector<bool>{false, true, false}));
  // No title rule: the remux leaves the title as it was, as an edit in place does.
  EXPECT_EQ(identify(media / "S01E01.mkv")["container"]["properties"]["title"], nullptr);
  // Three, not four: the file that needed no change is not part of the count.
  EXPECT_NE(run.out.find("done 3 of 3, warnings 0, errors 0"), std::string::npos) << run.out;
}

// What a sync writes is what the next plan reads: an MP4's tracks, which carry
// no default flags, do not all come out as defaults to be cleared next time.
TEST(CliTidy, ATidiedLibraryIsTidy) {
  TempDir media;
  make_library(media.path());
  // No keep or drop rules here: what changes comes from the sync and the rename alone, and every
  // track stays.
  VerbRun first = run_verb({"tidy", "--sync", "--rename", media.path().string()});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  VerbRun again = run_verb({"plan", "--sync", "--rename", media.path().string()});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  // Checks the whole summary, so a single file that the plan still wants to edit, rename or remux
  // makes the test fail.
  EXPECT_NE(again.out.find("4 files: 0 remux, 0 in place, 0 rename, 4 unchanged"), std::string::npos) << again.out;
}

TEST(CliTidy, DryRunAndPlanChangeNothing) {
  TempDir media;
  make_library(media.path());
  // Names and full contents are held in memory, so a rename, a rewrite and an added file can each
  // be noticed below.
  std::map<std::string, std::string> before;
  for (const auto& name : names_in(media.path())) before[name] = read_file(media / name);

  VerbRun dry = run_verb(with(with({"tidy", "--dry-run"}, kTidyRules), {media.path().string()}));
  // The command line looked for below follows from the layout of the first episode: video is track
  // 0, audio 1 to 3, subtitles 4 to 6. Dropping 2, 3 and 6 leaves audio 1 and subtitles 4,5.
  VerbRun plan = run_verb(with(with({"plan", "--commands"}, kTidyRules),
                               {media.path().string(), "-o", (media / "plan.json").string()}));
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(plan.status, 0) << plan.err;
  // The three are the Japanese audio, the commentary and the French subtitles of Show.S01E01.mkv.
  EXPECT_NE(dry.out.find("remux: drops 3 tracks"), std::string::npos) << dry.out;
  // Without --commands the tool lines must stay out of the output, so the word mkvmerge may not
  // appear.
  EXPECT_EQ(dry.out.find("mkvmerge"), std::string::npos) << dry.out;
  // The plan shows what the dry run shows, and the command lines besides.
  EXPECT_NE(plan.out.find(" --audio-tracks 1 --subtitle-tracks 4,5 "), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("remux: drops 3 tracks"), std::string::npos) << plan.out;
  // The plan was written into the library folder itself. It has to go before the names are
  // counted, or there would be one more than before.
  fs::remove(media / "plan.json");
  for (const auto& [name, bytes] : before) EXPECT_EQ(read_file(media / name), bytes) << name;
  EXPECT_EQ(names_in(media.path()).size(), before.size());
}

TEST(CliApply, RefusesAPlanWhoseFileChanged) {
  // The plan is kept outside the media folder, so that it is not among the files the verb is
  // pointed at.
  TempDir media, plans;
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  make_media(media / "a.mkv", layout);
  fs::path plan = plans / "plan.json";
  ASSERT_EQ(run_verb({"plan", "--keep-audio", "en", media.path().string(), "-o", plan.string()}).status, 0);

  // Rewritten since: same size, another time.
  std::string bytes = read_file(media / "a.mkv");
  // Moves just the modification time, by five seconds. Size and bytes stay equal, so the refusal
  // can rest on nothing but the time recorded in the plan.
  fs::last_write_time(media / "a.mkv", fs::last_write_time(media / "a.mkv") + std::chrono::seconds(5));
  VerbRun refused = run_verb({"apply", plan.string()});
  // A changed file ends the run with 2 and an error, unlike an entry refused for its content,
  // which the next test expects as a warning with 1.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("changed since the plan was made"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(media / "a.mkv"), bytes);

  // The first plan still lies at this path, so replacing it takes --force. The new plan records
  // the moved time, and the apply after it goes through.
  ASSERT_EQ(run_verb({"plan", "--keep-audio", "en", media.path().string(), "-o", plan.string(), "--force"}).status, 0);
  VerbRun applied = run_verb({"apply", "--json", plan.string()});
  ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
  // mkvmerge's 100 % is not the one file done.
  bool whole_in_tool = false;
  for (const Json& line : applied.json_lines()) {
    // Lines without an "event" are reports, not progress. While "done" is 0 the single file is not
    // finished, whatever percentage mkvmerge has reached.
    if (!line.contains("event") || line["event"]["done"] != 0) continue;
    EXPECT_LE(line["event"]["overall_pct"].get<double>(), 99.0) << line.dump();
    // The bound above would also hold if no progress came at all. Seeing exactly 99 at least once
    // shows that mkvmerge's own end was reached and held back.
    whole_in_tool |= line["event"]["overall_pct"] == 99.0;
  }
  EXPECT_TRUE(whole_in_tool) << applied.out;
  Json end = applied.json_lines().back();
  EXPECT_EQ(end["results"][0]["status"], "ok");
  // The video and the English audio are left; the Japanese track is gone.
  EXPECT_EQ(tracks_of(media / "a.mkv").size(), 2u);
}

// A plan edited by hand: the entry that asks for what no plan made here holds
// is refused, with its reason, and nothing is done to its file; the other
// entry is carried out.
TEST(CliApply, AHandEditedEntryIsCheckedBeforeAnythingRuns) {
  TempDir masters;
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  make_media(masters / "a.mkv", layout);
  const std::string original = read_file(masters / "a.mkv");

  struct Case {
    const char* what;
    // Changes the plan entry of media/a.mkv in place. `other` is a folder next to the media
    // folder, which the plan was not made for.
    std::function<void(Json& entry, const fs::path& media, const fs::path& other)> edit;
    std::string reason;  // what follows "refused: in the plan, "
  };
  // The path stands in two places of an entry. Both are changed alike, so a refusal cannot come
  // from the two disagreeing.
  auto set_path = [](Json& entry, const fs::path& path) {
    entry["file"]["path"] = path.string();
    entry["selection"]["input_path"] = path.string();
  };
  // The edit is for track 1, the first audio track, and carries the uid the plan recorded for it.
  // That leaves the value in `changes` as the thing to be refused.
  auto edit_track = [](Json& entry, Json changes) {
    tarnwick::TrackEdit base;
    base.track_id = 1;
    base.track_uid = entry["file"]["tracks"][1]["uid"];
    entry["selection"]["track_edits"] = Json::array({testing_support::track_edit_json(base, changes)});
  };
  // Each value breaks one rule: 5000 bytes against a limit of 1024, 240 against 200, a control
  // character, or a path outside. The track name with a line break would print "done 9 of 9" as a
  // line of its own if it reached the output.
  const Case cases[] = {
      {"an escape sequence in the title",
       [](Json& e, auto&, auto&) { e["selection"]["title"] = "Pilot\x1b[2J"; }, "title holds a control character"},
      {"a title of a pasted page", [](Json& e, auto&, auto&) { e["selection"]["title"] = std::string(5000, 'a'); },
       "title is longer than 1024 bytes"},
      {"a line break in a track name",
       [&](Json& e, auto&, auto&) { edit_track(e, {{"name", "English\ndone 9 of 9"}}); },
       "track_edits[0].name holds a control character"},
      {"a language that is no tag", [&](Json& e, auto&, auto&) { edit_track(e, {{"language_ietf", "klingon!"}}); },
       "track_edits[0].language_ietf \"klingon!\" is not a language tag"},
      {"a new name too long for the file system",
       [](Json& e, auto&, auto&) { e["selection"]["episode_stem"] = std::string(240, 'n'); },
       "episode_stem is longer than 200 bytes"},
      {"a new name that leaves the folder",
       [](Json& e, auto&, auto&) { e["selection"]["episode_stem"] = "../a"; }, "is not a plain file name"},
      {"another place in the plan", [](Json& e, auto&, auto&) { e["selection"]["probe_index"] = 7; },
       "probe_index 7 is not the entry's place"},
      {"a file beside the folder, through ..",
       [&](Json& e, const fs::path& media, const fs::path&) { set_path(e, media / ".." / "other" / "a.mkv"); },
       "lies outside the folders it was planned for"},
      {"a link inside the folder to a file outside",
       [&](Json& e, const fs::path& media, const fs::path& other) {
         // By its text the path lies inside the media folder, and only following the link shows
         // that the file does not. The link is made after the plan, so the plan did not see it.
         fs::create_symlink(other / "a.mkv", media / "link.mkv");
         set_path(e, media / "link.mkv");
       },
       "lies outside the folders it was planned for"},
      {"a sidecar outside",
       [](Json& e, auto&, const fs::path& other) { e["file"]["tracks"][1]["sidecar"] = (other / "a.en.srt").string(); },
       "lies outside the folders it was planned for"},
  };
  for (const auto& c : cases) {
    // Adds the case's name to each failure reported in this round, including those from the
    // ASSERTs.
    SCOPED_TRACE(c.what);
    TempDir root;
    // Both folders share one root, so that media/../other/a.mkv in the case above leads to a file
    // that exists. Otherwise the refusal could come from a missing file.
    const fs::path media = root / "media", other = root / "other";
    for (const auto& folder : {media, other}) fs::create_directories(folder);
    for (const auto& file : {media / "a.mkv", media / "b.mkv", other / "a.mkv"}) fs::copy_file(masters / "a.mkv", file);
    // The sidecar exists too, so the case that names it is refused for its place and not for its
    // absence.
    write_file(other / "a.en.srt", srt_events(1));
    const fs::path plan_file = root / "plan.json";
    ASSERT_EQ(run_verb({"plan", "--keep-audio", "en", media.string(), "-o", plan_file.string()}).status, 0);
    Json plan = Json::parse(read_file(plan_file));
    // The order of the two entries is not taken for granted. The entry for a.mkv is picked by its
    // path, and b.mkv is left as the one to be carried out.
    Json& entry = plan["files"][0]["file"]["path"] == (media / "a.mkv").string() ? plan["files"][0] : plan["files"][1];
    c.edit(entry, media, other);
    write_file(plan_file, plan.dump());

    VerbRun run = run_verb({"apply", "--json", plan_file.string()});
    // A refused entry is a warning, and warnings without errors give 1. The rest of the plan still
    // runs.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const Json end = run.json_lines().back();
    // An ASSERT, because the next line takes the first warning. One is the exact number: the entry
    // for b.mkv must not add another.
    ASSERT_EQ(end["warnings"].size(), 1u) << end.dump();
    const std::string message = end["warnings"][0]["message"];
    EXPECT_TRUE(message.starts_with("refused: in the plan, ")) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    for (const auto& untouched : {media / "a.mkv", other / "a.mkv"})
      EXPECT_TRUE(read_file(untouched) == original) << untouched << " was changed";
    // The plan keeps English alone, so losing the Japanese track proves that this entry was
    // applied.
    EXPECT_EQ(audio_languages(media / "b.mkv"), std::vector<std::string>{"eng"}) << "the other entry was not carried out";
    EXPECT_EQ(names_in(other), (std::vector<std::string>{"a.en.srt", "a.mkv"}));
  }
}

TEST(CliPlan, ItsOutputNeverTakesThePlaceOfAnotherFile) {
  TempDir media, plans;
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  make_media(media / "ep1.mkv", layout);
  make_media(media / "ep2.mkv", layout);
  write_file(plans / "notes.json", "{\"mine\": true}");
  const fs::path older_build = plans / "older.json";  // a plan of a build before plans named their folders
  // Has the "tarnwick_plan" key but no files. The cases below need it to be recognised as a plan
  // all the same.
  write_file(older_build, "{\"tarnwick_plan\": 1, \"files\": [], \"failures\": []}");
  const fs::path earlier = plans / "earlier.json";
  // This plan is for ep1, while the cases plan ep2. Finding "ep2.mkv" in the output later
  // therefore shows that the file was really replaced.
  ASSERT_EQ(run_verb({"plan", "--keep-audio", "en", (media / "ep1.mkv").string(), "-o", earlier.string()}).status, 0);
  // Keyed by full path, so one map covers both folders and the refused cases can compare every
  // file in it.
  std::map<fs::path, std::string> before;
  for (const auto& folder : {media.path(), plans.path()})
    for (const auto& name : names_in(folder)) before[folder / name] = read_file(folder / name);

  struct Case {
    const char* what;
    fs::path output;
    // --force is meant for earlier plans alone: two of the cases give it and are still refused,
    // because the file in the way is no plan.
    bool force;
    std::string refusal;  // empty: written
  };
  // The order matters. The two forced cases at the end replace files whose contents are held in
  // `before`, and a refused case after them would find those files changed.
  const Case cases[] = {
      {"onto another video", media / "ep1.mkv", false, "it exists and is not a plan written by tarnwick-cli"},
      {"onto the file planned", media / "ep2.mkv", true, "it exists and is not a plan written by tarnwick-cli"},
      {"onto a file of the user's", plans / "notes.json", true, "it exists and is not a plan written by tarnwick-cli"},
      {"into a folder that is not there", plans / "missing" / "p.json", false, "its folder does not exist"},
      {"onto an earlier plan", earlier, false, "it holds an earlier plan; give --force to replace it"},
      {"onto a plan of an earlier build", older_build, false, "it holds an earlier plan; give --force to replace it"},
      {"onto an earlier plan, forced", earlier, true, ""},
      {"onto a plan of an earlier build, forced", older_build, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"plan", "--keep-audio", "en", (media / "ep2.mkv").string(), "-o", c.output.string()};
    if (c.force) args.push_back("--force");
    VerbRun run = run_verb(args);
    if (c.refusal.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(read_file(c.output).find("ep2.mkv"), std::string::npos);
      // A written plan leaves the checks below, which are for refusals and would rightly find the
      // output file changed.
      continue;
    }
    EXPECT_EQ(run.status, 2);
    // The whole error output is compared, so no second message or tool output may come with it.
    EXPECT_EQ(run.err, "tarnwick-cli: plan not written to " + c.output.string() + ": " + c.refusal + "\n");
    for (const auto& [path, bytes] : before) EXPECT_TRUE(read_file(path) == bytes) << path << " changed";
    // The missing folder must not be created on the way to the refusal.
    EXPECT_FALSE(fs::exists(plans / "missing"));
    EXPECT_EQ(names_in(media.path()), (std::vector<std::string>{"ep1.mkv", "ep2.mkv"}));
  }
}

TEST(CliProbe, AUserFileNamedLikeALeftoverIsLeftAlone) {
  // The child ends at once and is reaped, which leaves a process id that belonged to a real
  // process and now to none. _exit keeps the copy of the test program from running exit handlers
  // or flushing buffers a second time.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  TempDir media;
  make_media(media / "Movie.mkv", MediaSpec{});
  // With a dead process 4321 the name is "Movie.tarnwick-4321-1.tmp.mkv". A cleanup that went by
  // the name and the dead process alone would take it for its own.
  const fs::path lookalike = media / ("Movie.tarnwick-" + std::to_string(dead) + "-1.tmp.mkv");
  fs::copy_file(media / "Movie.mkv", lookalike);

  VerbRun run = run_verb({"probe", media.path().string()});

  EXPECT_EQ(run.status, 0) << run.err;
  // The folder holds two media files but one is reported: the lookalike is passed over, and the
  // next check shows that it is otherwise left alone.
  EXPECT_NE(run.out.find("1 file identified"), std::string::npos) << run.out;
  EXPECT_TRUE(read_file(lookalike) == read_file(media / "Movie.mkv")) << "the user's file was changed";
}

// The one Matroska flag is spoken description on an audio track and text
// for a reader on a subtitle track; the report names it for its track.
TEST(CliProbe, TheDescriptionsFlagIsNamedForItsTrack) {
  TempDir media;
  MediaSpec layout;
  // One spec serves both tracks, so they carry the same flag and differ in nothing but their type.
  TrackSpec described = track("eng");
  described.text_descriptions = true;
  layout.audio = {described};
  layout.subtitles = {described};
  make_media(media / "Movie.mkv", layout);

  VerbRun run = run_verb({"probe", (media / "Movie.mkv").string()});

  EXPECT_EQ(run.status, 0) << run.err;
  // Filled from the lines that begin with two spaces, the type and another space. A type without a
  // line gives an empty string through operator[], and the checks below then fail instead of
  // crashing.
  std::map<std::string, std::string> roles;  // "audio", "subs": the rest of the track's line
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    for (const char* type : {"audio", "subs"})
      if (line.starts_with(std::string("  ") + type + " ")) roles[type] = line;
  EXPECT_NE(roles["audio"].find("  audio description"), std::string::npos) << run.out;
  EXPECT_NE(roles["subs"].find("  text descriptions"), std::string::npos) << run.out;
  // The subtitle line must not carry the audio wording besides its own.
  EXPECT_EQ(roles["subs"].find("audio description"), std::string::npos) << run.out;
}

TEST(CliTidy, ALinkIsTidiedAsItsTargetOnlyInsideTheFoldersGiven) {
  TempDir media, elsewhere;
  // Both folders lie inside `media`, which is given to the run, so links between them stay inside.
  // `elsewhere` is not given.
  const fs::path real = media / "real", links = media / "links";
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  make_media(real / "Show s1e2.mkv", layout);
  make_media(elsewhere / "Show s1e3.mkv", layout);
  MediaSpec english;
  english.audio = {track("eng")};
  make_media(real / "Other.mkv", english);  // edited in place through its link
  make_media(real / "clip.mp4", layout);     // would turn into Matroska under its ".mp4" name
  // The target's folder keeps English, the links' folder Japanese.
  write_file(real / "tarnwick.toml", "keep-audio = [\"en\"]\n");
  // The two rule files disagree on purpose: the language left in the linked file tells which
  // folder's rules were used.
  write_file(links / "tarnwick.toml", "keep-audio = [\"ja\"]\n");
  // The link has another name than its target, so the test can tell which of the two is renamed.
  // The links after it cover a target outside the folders, an edit in place and an MP4.
  fs::create_symlink(real / "Show s1e2.mkv", links / "Show.S01E02.mkv");
  fs::create_symlink(elsewhere / "Show s1e3.mkv", links / "outside.mkv");
  fs::create_symlink(real / "Other.mkv", links / "Show.S01E04.mkv");
  fs::create_symlink(real / "clip.mp4", links / "clip.mp4");
  const std::string clip_bytes = read_file(real / "clip.mp4");
  const std::string outside_bytes = read_file(elsewhere / "Show s1e3.mkv");

  // Asked about the link, the verb must name the rules file of the target's folder, not the one
  // lying next to the link.
  VerbRun rules = run_verb({"rules", (links / "Show.S01E02.mkv").string()});
  EXPECT_NE(rules.out.find((real / "tarnwick.toml").string()), std::string::npos) << rules.out;

  // The links' folder first: the linked file is met through its link.
  VerbRun run = run_verb({"tidy", "--sync", "--rename", links.string(), media.path().string()});

  EXPECT_EQ(run.status, 2) << run.out << run.err;  // the link that leaves is told as an error
  EXPECT_NE(run.out.find("error   " + (links / "outside.mkv").string() + ": skipped: a link to " +
                         fs::canonical(elsewhere / "Show s1e3.mkv").string() + ", outside the folders given"),
            std::string::npos)
      << run.out;
  // The link takes the new name and still leads to the file, which was
  // rewritten by the target folder's rules under its own name.
  EXPECT_NE(run.out.find("error   " + (links / "clip.mp4").string() +
                         ": not remuxed: through a link the file would become a Matroska file under its old name"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(read_file(real / "clip.mp4") == clip_bytes) << "the linked MP4 file was changed";
  // Both good links now carry their episode codes. The refused ones keep their names, and no
  // Matroska copy of the MP4 appears beside them.
  EXPECT_EQ(names_in(links),
            (std::vector<std::string>{"S01E02.mkv", "S01E04.mkv", "clip.mp4", "outside.mkv", "tarnwick.toml"}));
  ASSERT_TRUE(fs::is_symlink(links / "S01E02.mkv"));
  ASSERT_TRUE(fs::is_symlink(links / "S01E04.mkv"));
  // The stored target is the same path as before, so the link itself was renamed and not replaced
  // by a copy of the file.
  EXPECT_EQ(fs::read_symlink(links / "S01E02.mkv"), real / "Show s1e2.mkv");
  EXPECT_EQ(fs::read_symlink(links / "S01E04.mkv"), real / "Other.mkv");
  // No name changes in the target folder: a rename asked for through a link stops at the link.
  EXPECT_EQ(names_in(real), (std::vector<std::string>{"Other.mkv", "Show s1e2.mkv", "clip.mp4", "tarnwick.toml"}));
  // English is the target folder's rule. Under the rules beside the link the Japanese track would
  // have been left.
  EXPECT_EQ(audio_languages(real / "Show s1e2.mkv"), std::vector<std::string>{"eng"});
  // Named by the sync after the link's new name, as the plan showed.
  EXPECT_EQ(identify(real / "Other.mkv")["tracks"][0]["properties"]["track_name"], "S01E04");
  EXPECT_TRUE(read_file(elsewhere / "Show s1e3.mkv") == outside_bytes) << "the file outside was changed";
  EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{"Show s1e3.mkv"});
}

TEST(CliVerbs, ExitStatusSaysHowTheRunWent) {
  struct Case {
    const char* what;
    // A last argument ending in ".mkv" is taken as a name in the folder and made a full path
    // instead. Otherwise the good file S01E01.mkv is what gets appended.
    std::vector<std::string> args;  // the library folder is appended
    int status;
    const char* says;
  };
  // The statuses form a scale: 0 when everything went through or nothing was needed, 1 when the
  // rules led to a refusal, 2 for an error such as an unreadable or missing file. The file holds
  // English and Japanese audio, so keeping "fr" would leave no audio at all.
  const Case cases[] = {
      {"nothing to do", {"tidy"}, 0, "done 0 of 0"},
      {"a change", {"tidy", "--keep-audio", "en"}, 0, "done 1 of 1"},
      {"every audio track would go", {"tidy", "--keep-audio", "fr"}, 1, "would keep no audio track"},
      {"a refusal is a warning in the count", {"tidy", "--keep-audio", "fr"}, 1, "done 0 of 1, warnings 1, errors 0"},
      {"a file not identified is an error in the count", {"tidy", "--keep-audio", "en", "broken.mkv"}, 2,
       "done 0 of 1, warnings 0, errors 1"},
      {"allowed to drop every audio track", {"tidy", "--keep-audio", "fr", "--allow-no-audio"}, 0, "done 1 of 1"},
      {"a file that is not media", {"tidy", "--keep-audio", "en", "broken.mkv"}, 2, "error"},
      {"a path that is not there", {"probe", "missing.mkv"}, 2, "no such file or folder"},
      {"plan with a refusal", {"plan", "--keep-audio", "fr"}, 1, "refused: would keep no audio track"},
  };
  for (const auto& c : cases) {
    TempDir media;
    MediaSpec layout;
    layout.audio = {track("eng"), track("jpn")};
    make_media(media / "S01E01.mkv", layout);
    // The video already has the name of its stem, so that the plain "tidy" case has nothing to do.
    run_checked({"mkvpropedit", "--quiet", (media / "S01E01.mkv").string(), "--edit", "track:v1", "--set", "name=S01E01"});
    write_file(media / "broken.mkv", "not media\n");
    std::vector<std::string> args = c.args;
    // Checked before `args` is changed. Rules such as "en" do not end in ".mkv", so those cases
    // get the good file appended. "missing.mkv" becomes a path in a folder that exists, for a file
    // that does not.
    bool names_a_file = args.back().ends_with(".mkv");
    if (names_a_file) args.back() = (media / args.back()).string();
    else args.push_back((media / "S01E01.mkv").string());
    VerbRun run = run_verb(args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << c.what << "\n" << run.out << run.err;
  }
}

TEST(CliTidy, InterruptLeavesTheOriginalAndNoToolRunning) {
  TempDir media, scratch;
  fs::path file = media / "a.mkv";
  // Many tiny frames: long enough to remux that the signal lands inside it.
  run_checked({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "color=size=16x16:rate=1000:duration=120", "-f", "lavfi", "-i", "sine=duration=1", "-map", "0", "-map",
               "1", "-c:v", "mpeg4", "-c:a", "aac", file.string()});
  // Two more files wait behind the first, so the report has something to list as "not started".
  for (const char* name : {"b.mkv", "c.mkv"}) fs::copy_file(file, media / name);
  std::string original = read_file(file);

  // The one audio track is not French, so every file needs a remux, and --allow-no-audio keeps
  // that from being refused. TMPDIR points to `scratch` so that leftover temporary files can be
  // looked for there.
  LiveCli cli(TARNWICK_CLI, {"tidy", "--json", "--keep-audio", "fr", "--allow-no-audio", media.path().string()},
              {"TMPDIR=" + scratch.path().string(), "XDG_CACHE_HOME=" + scratch.path().string()});
  const pid_t pid = cli.pid();

  // A "progress" inside the first file means mkvmerge is writing.
  Json remuxing = cli.read_until([](const Json& value) {
    // "done" equal to 0 means that the first file is not finished. A signal sent later could land
    // between two files and test something else.
    return value.contains("event") && value["event"]["type"] == "progress" && value["event"]["done"] == 0;
  });
  // Null means that no such event was seen. The test stops here, since a signal would then prove
  // nothing and the path compared below would be missing.
  ASSERT_FALSE(remuxing.is_null());
  ::kill(pid, SIGINT);
  const int status = cli.finish();
  // Read after finish, when the process has ended and the last line is the final report.
  const Json last = cli.lines().back();

  // An interrupted run ends with 2 although its list of errors is empty: being stopped is told by
  // "interrupted", not as an error.
  EXPECT_EQ(status, 2);
  EXPECT_EQ(last["interrupted"], true);
  EXPECT_EQ(last["errors"], Json::array()) << last.dump();
  // Every file of the run is listed: the one stopped, and those never begun.
  std::vector<std::string> statuses, messages;
  for (const auto& result : last["results"]) {
    statuses.push_back(result["status"]);
    messages.push_back(result["message"]);
  }
  // Also checks the order and the number: one entry for each of the three files, none dropped
  // because the run ended early.
  EXPECT_EQ(statuses, (std::vector<std::string>{"stopped", "not started", "not started"})) << last.dump();
  EXPECT_EQ(messages.at(0), "stopped; left as it was");
  // The events tell their stage and file, and the stopped file is never counted as done.
  for (const auto& line : cli.lines()) {
    if (!line.contains("event")) continue;
    const Json& event = line["event"];
    EXPECT_TRUE(event.contains("stage")) << event.dump();
    if (event["stage"] == "processing") {
      // Should the stopped file be counted, an event with 1 would show up here. The path must stay
      // that of the first file, so no event may show another one begun.
      EXPECT_EQ(event["done"], 0) << event.dump();
      EXPECT_EQ(event["path"], remuxing["event"]["path"]) << event.dump();
    }
  }
  for (const char* name : {"a.mkv", "b.mkv", "c.mkv"}) EXPECT_EQ(read_file(media / name), original) << name;
  EXPECT_EQ(names_in(media.path()), (std::vector<std::string>{"a.mkv", "b.mkv", "c.mkv"}));
  // The options file mkvmerge was given goes with the rest.
  for (const auto& name : names_in(scratch.path())) EXPECT_FALSE(name.starts_with("tarnwick-options-")) << name;
  // mkvmerge ended with the job ("[.]" keeps pgrep from finding its own shell).
  std::string still_running = "pgrep -f '[.]tarnwick-" + std::to_string(pid) + "' >/dev/null";
  // pgrep gives 0 when it finds a process and 1 when it finds none, so anything but 0 is the
  // wanted result.
  EXPECT_NE(std::system(still_running.c_str()), 0);
}

// The plans of the shared table, made by the real verb on the real library:
// the selections the window builds for the same clicks (track UIDs aside,
// which every build of the library draws anew).
TEST(CliPlan, FixtureLibraryGivesTheWindowsSelections) {
  std::ifstream input(std::string(TARNWICK_SOURCE_ROOT) + "/tests/cases/rules_plans.json");
  const Json table = Json::parse(input);
  const std::string library = fixture_library().string();
  // Blanks the uids, then passes through text into nlohmann::json, which sorts its keys. The
  // comparison is then about content and not about the order in which the keys were written.
  auto without_uids = [](Json selection) {
    for (auto& edit : selection["track_edits"]) edit["track_uid"] = "";
    return nlohmann::json::parse(selection.dump());
  };
  // Shared by all the plans of the table, so the runs after the first can use what it stored.
  TempDir cache;  // the library is identified once
  for (const auto& plan : table.at("plans")) {
    const std::string what = plan.at("what");
    VerbRun run = run_verb(with(with({"plan", "--json"}, plan.at("args").get<std::vector<std::string>>()), {library}),
                           cache.path());
    EXPECT_EQ(run.status, 2) << what << "\n" << run.err;  // broken.mkv is not media
    const Json made = run.json_lines().at(0);
    ASSERT_EQ(made["failures"].size(), 1u) << what;
    // The files are compared with the table by index, so the numbers must agree before the loop
    // starts.
    ASSERT_EQ(made["files"].size(), table["files"].size()) << what;
    for (size_t i = 0; i < made["files"].size(); ++i) {
      Json selection = made["files"][i]["selection"];
      std::string path = selection["input_path"];
      ASSERT_TRUE(path.starts_with(library + "/")) << path;
      // The table knows the library as /library. With the library at /tmp/lib, the path
      // /tmp/lib/a.mkv becomes /library/a.mkv: the 1 skips the slash that the check above has made
      // sure of.
      selection["input_path"] = "/library/" + path.substr(library.size() + 1);
      // The table holds selections alone, so a refusal has to be ruled out separately.
      EXPECT_TRUE(made["files"][i]["refused"].is_null()) << what << ", " << path;
      EXPECT_EQ(without_uids(selection), without_uids(plan["selections"][i])) << what << ", " << path;
    }
  }
}

TEST(CliTidy, AHeaderThatNoLongerFitsInFrontIsRemuxedUnlessAllowed) {
  TempDir masters, media;
  // ffmpeg leaves little room in front of the clusters: naming the video
  // track after this long stem does not fit there.
  const std::string stem(120, 'e');
  // The file is first made under a short name and then copied by ffmpeg under the long one,
  // because it is ffmpeg's layout of the header that the test needs.
  fs::path made = masters / "made.mkv", master = masters / (stem + ".mkv");
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(made, layout);
  // "-c copy" rewrites the container without encoding the streams again.
  run_checked({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", made.string(), "-map", "0", "-c", "copy",
               master.string()});
  const fs::path file = media / (stem + ".mkv");
  const std::string note = " (remuxed: the new header did not fit before the video data)";

  fs::copy_file(master, file);
  // Whether the header fits is known only once the edit is tried, so the plan can merely announce
  // the possible remux. The two tracks are the video and the audio.
  VerbRun plan = run_verb({"plan", "--sync", file.string()});
  EXPECT_NE(plan.out.find("in place: sets 2 tracks; a remux if the header does not fit\n"), std::string::npos)
      << plan.out;

  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "not allowed");
    // copy_file fails if the target exists, so the file edited in the round before, or the first
    // copy, is removed. Each round thus begins with the unedited layout.
    fs::remove(file);
    fs::copy_file(master, file);
    struct stat before {}, after {};
    ::stat(file.c_str(), &before);
    std::vector<std::string> args = {"tidy", "--sync", file.string()};
    // Goes in right behind the verb, before the rules and the file.
    if (allowed) args.insert(args.begin() + 1, "--allow-header-at-end");
    VerbRun tidy = run_verb(args);
    ::stat(file.c_str(), &after);

    EXPECT_EQ(tidy.status, 0) << tidy.err;
    // The line break straight after the path matters: it rules out the note when the header may go
    // to the end, and the other branch demands it.
    EXPECT_NE(tidy.out.find("ok      " + file.string() + (allowed ? "\n" : note + "\n")), std::string::npos)
        << tidy.out;
    // An edit in place keeps the inode, while a remux puts a new file at the path. The inode must
    // therefore be the same exactly when the option was given.
    EXPECT_EQ(after.st_ino == before.st_ino, allowed);
    EXPECT_EQ(identify(file)["tracks"][0]["properties"]["track_name"], stem);
    // The plan sets no title: the remux writes none either.
    EXPECT_EQ(identify(file)["container"]["properties"].value("title", ""),
              identify(master)["container"]["properties"].value("title", ""));
  }
}

namespace {

// A track's default and original flags and language, as identified.
struct Flagged {
  std::string type;
  // The older code such as "eng", not the IETF tag that Seen prefers.
  std::string language;
  bool default_track;
  bool original;
  bool operator==(const Flagged&) const = default;
};
// Prints just the flags that are set, so a failed comparison reads like "audio eng default".
std::ostream& operator<<(std::ostream& out, const Flagged& f) {
  return out << f.type << " " << f.language << (f.default_track ? " default" : "") << (f.original ? " original" : "");
}

std::vector<Flagged> flags_of(const fs::path& file) {
  std::vector<Flagged> seen;
  const Json identified = identify(file);
  for (const auto& track : identified.at("tracks")) {
    const Json& p = track.at("properties");
    seen.push_back({track.at("type"), p.value("language", ""), p.value("default_track", false),
                    p.value("flag_original", false)});
  }
  return seen;
}

// Sets the default flag in both directions instead of leaving it to the track's preset, because
// the cases depend on which tracks start as defaults.
TrackSpec flagged(std::string language, bool is_default, bool forced = false) {
  TrackSpec layout = track(std::move(language));
  layout.default_track = is_default;
  layout.forced = forced;
  return layout;
}

}  // namespace

TEST(CliTidy, DefaultOriginalAndOrderRulesAsIdentifiedAfterwards) {
  struct Case {
    const char* what;
    std::vector<TrackSpec> audio;
    std::vector<TrackSpec> subtitles;
    // Passed unchanged to plan, the dry run and tidy, so the three are asked the same thing.
    std::vector<std::string> rules;
    std::vector<Flagged> expected;  // video first, then as the output holds them
    // What plan, --dry-run --json and tidy warn of when a rule cannot be met.
    std::string warning = "";
  };
  const Flagged video{"video", "und", false, false};
  // In the forced case the default audio is English, so of the two forced subtitle tracks the
  // English one becomes the default, and the plain English one loses the flag. In the order case
  // French is not listed and goes last. Where fr is missing, both default flags stay but the order
  // rule still applies: a rule that cannot be met does not hold up the others.
  const std::vector<Case> cases = {
      {"two default audio tracks become one",
       {flagged("eng", true), flagged("ger", true)},
       {},
       {"--default-audio", "ger"},
       {video, {"audio", "eng", false, false}, {"audio", "ger", true, false}}},
      {"no default subtitles",
       {flagged("eng", true)},
       {flagged("eng", true), flagged("fre", true)},
       {"--default-subs", "none"},
       {video, {"audio", "eng", true, false}, {"subtitles", "eng", false, false}, {"subtitles", "fre", false, false}}},
      {"the forced subtitle track in the default audio's language",
       {flagged("ger", false), flagged("eng", true)},
       {flagged("eng", true), flagged("ger", false, true), flagged("eng", false, true)},
       {"--default-subs", "forced"},
       {video,
        {"audio", "ger", false, false},
        {"audio", "eng", true, false},
        {"subtitles", "eng", false, false},
        {"subtitles", "ger", false, false},
        {"subtitles", "eng", true, false}}},
      {"the original language marked",
       {flagged("jpn", true), flagged("eng", false)},
       {flagged("jpn", false)},
       {"--mark-original"},
       {video, {"audio", "jpn", true, true}, {"audio", "eng", false, false}, {"subtitles", "jpn", false, true}}},
      {"sync alone leaves the original flag as stored",
       {flagged("jpn", true), flagged("eng", false)},
       {flagged("jpn", false)},
       {"--sync"},
       {video, {"audio", "jpn", true, false}, {"audio", "eng", false, false}, {"subtitles", "jpn", false, false}}},
      {"sync with the original language marked",
       {flagged("jpn", true), flagged("eng", false)},
       {flagged("jpn", false)},
       {"--sync", "--mark-original"},
       {video, {"audio", "jpn", true, true}, {"audio", "eng", false, false}, {"subtitles", "jpn", false, true}}},
      {"en,de first over de,en,fr",
       {flagged("ger", true), flagged("eng", false), flagged("fre", false)},
       {},
       {"--order-audio", "en,de"},
       {video, {"audio", "eng", false, false}, {"audio", "ger", true, false}, {"audio", "fre", false, false}}},
      {"a default language the file lacks clears nothing",
       {flagged("eng", true), flagged("ger", true)},
       {},
       {"--default-audio", "fr", "--order-audio", "de"},
       {video, {"audio", "ger", true, false}, {"audio", "eng", true, false}},
       "default-audio: no kept audio track is in fr; the default flags stay as they were"},
      {"a default language that is not kept clears nothing",
       {flagged("eng", false), flagged("ger", true)},
       {},
       {"--keep-audio", "en", "--default-audio", "de"},
       {video, {"audio", "eng", false, false}},
       "default-audio: no kept audio track is in de; the default flags stay as they were"},
      {"the same for subtitles",
       {flagged("eng", true)},
       {flagged("eng", true), flagged("fre", false)},
       {"--keep-subs", "en", "--default-subs", "fr,de"},
       {video, {"audio", "eng", true, false}, {"subtitles", "eng", true, false}},
       "default-subs: no kept subtitle track is in fr, de; the default flags stay as they were"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir media;
    MediaSpec layout;
    layout.audio = c.audio;
    layout.subtitles = c.subtitles;
    make_media(media / "a.mkv", layout);
    // A rule that cannot be met is a warning, which gives 1, although the rest of the rules are
    // carried out.
    const int status = c.warning.empty() ? 0 : 1;
    if (!c.warning.empty()) {
      // The plan and the dry run come before the real run, because afterwards the file would no
      // longer be in the state the warning is about.
      VerbRun plan = run_verb(with(with({"plan"}, c.rules), {media.path().string()}));
      EXPECT_EQ(plan.status, 1) << plan.out << plan.err;
      EXPECT_NE(plan.out.find("  warning " + c.warning + "\n"), std::string::npos) << plan.out;
      VerbRun dry = run_verb(with(with({"tidy", "--dry-run", "--json"}, c.rules), {media.path().string()}));
      // Compared with a whole array, so the warning must be the only one and may not appear twice.
      EXPECT_EQ(dry.json_lines().back()["files"][0]["warnings"], Json::array({c.warning})) << dry.out;
    }
    VerbRun run = run_verb(with(with({"tidy"}, c.rules), {media.path().string()}));
    ASSERT_EQ(run.status, status) << run.out << run.err;
    if (!c.warning.empty())
      EXPECT_NE(run.out.find("  warning " + (media / "a.mkv").string() + ": " + c.warning), std::string::npos) << run.out;
    EXPECT_EQ(flags_of(media / "a.mkv"), c.expected);
  }
}

TEST(CliTidy, FlagsChangeInPlaceAndTheTimeIsKeptWhenAsked) {
  TempDir media;
  MediaSpec layout;
  layout.audio = {flagged("eng", true), flagged("ger", true)};
  make_media(media / "a.mkv", layout);
  make_media(media / "b.mkv", layout);
  // 24 * 400 hours are 400 days, too long ago to be mistaken for the time of a fresh write.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const char* name : {"a.mkv", "b.mkv"}) fs::last_write_time(media / name, old_time);
  struct stat before {};
  ASSERT_EQ(stat((media / "a.mkv").c_str(), &before), 0);

  // a.mkv: the default flags alone, in place; b.mkv: also a new order, a remux.
  VerbRun flags_only = run_verb({"tidy", "--default-audio", "ger", "--keep-time", (media / "a.mkv").string()});
  ASSERT_EQ(flags_only.status, 0) << flags_only.out << flags_only.err;
  // German is the second audio track, so asking for it first changes the order. That cannot be
  // done in place, and so this run covers keeping the time through a remux.
  VerbRun reordered =
      run_verb({"tidy", "--default-audio", "ger", "--order-audio", "de", "--keep-time", (media / "b.mkv").string()});
  ASSERT_EQ(reordered.status, 0) << reordered.out << reordered.err;

  struct stat after {};
  ASSERT_EQ(stat((media / "a.mkv").c_str(), &after), 0);
  // The same inode means that the file was edited and not replaced by a new one.
  EXPECT_EQ(after.st_ino, before.st_ino) << "a flags-only change is made in place";
  // The index differs between the files: in a.mkv German is still behind video and English, at 2,
  // while in b.mkv the new order has moved it up to 1.
  EXPECT_EQ(flags_of(media / "a.mkv")[2], (Flagged{"audio", "ger", true, false}));
  EXPECT_EQ(flags_of(media / "b.mkv")[1], (Flagged{"audio", "ger", true, false}));
  for (const char* name : {"a.mkv", "b.mkv"})
    EXPECT_EQ(fs::last_write_time(media / name), old_time) << name;
}

TEST(CliTidy, ALanguageThatIsNoTagIsRefusedBeforeAnyFileIsTouched) {
  TempDir media;
  MediaSpec layout;
  layout.audio = {track("eng")};
  layout.subtitles = {track("eng"), track("fre")};
  make_media(media / "S01E01.mkv", layout);
  const std::string bytes = read_file(media / "S01E01.mkv");
  struct Case {
    std::string given;
    std::string says;
  };
  // Four ways to be wrong: a language's name instead of its tag, a tag of the right shape that
  // stands for no known language, a space where a hyphen belongs, and a word that has a meaning
  // for other rules only.
  const Case cases[] = {
      {"english", "--keep-subs: \"english\" is not a language tag; did you mean en?"},
      {"xx", "--keep-subs: \"xx\" is not a known language"},
      {"en US", "--keep-subs: \"en US\" is not a language tag; did you mean en-US?"},
      {"none", "--keep-subs: \"none\" is only for default-audio and default-subs"},
  };
  for (const auto& c : cases) {
    // --sync alone would change this file, since its video track does not carry the stem yet. If a
    // bad rule were merely skipped, the byte comparison at the end would show it.
    VerbRun run = run_verb({"tidy", "--keep-subs", c.given, "--sync", (media / "S01E01.mkv").string()});
    EXPECT_EQ(run.status, 2) << c.given << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.given << "\n" << run.err;
    // Empty output means that the run stopped before it reported on any file.
    EXPECT_EQ(run.out, "") << c.given;
  }
  // The same in a rules file: its files are failures naming it, none is touched.
  write_file(media / "tarnwick.toml", "sync = true\nkeep-subs = [\"english\"]\n");
  VerbRun ruled = run_verb({"tidy", media.path().string()});
  EXPECT_EQ(ruled.status, 2) << ruled.out << ruled.err;
  // The ":2:" is the line in the rules file: the first line is valid and the second holds the bad
  // language.
  EXPECT_NE((ruled.out + ruled.err).find("tarnwick.toml:2: \"keep-subs\" \"english\" is not a language tag; did you mean en?"),
            std::string::npos)
      << ruled.out << ruled.err;
  EXPECT_EQ(read_file(media / "S01E01.mkv"), bytes);
  EXPECT_EQ(names_in(media.path()), (std::vector<std::string>{"S01E01.mkv", "tarnwick.toml"}));
}

namespace {

// Subtitle languages as a library holds them: the tag mkvmerge is given, the
// old three-letter code it is known by, its name.
struct SubtitleLanguage {
  const char* tag;
  // These are the bibliographic codes of ISO 639-2, as used in Matroska: "ger", "fre" and "chi",
  // not "deu", "fra" and "zho".
  const char* legacy;
  const char* name;
};
// Filipino has no two-letter code, so its tag and its older code are the same.
constexpr SubtitleLanguage kManyLanguages[] = {
    {"en", "eng", "English"},    {"fr", "fre", "French"},     {"de", "ger", "German"},     {"es", "spa", "Spanish"},
    {"it", "ita", "Italian"},    {"pt", "por", "Portuguese"}, {"ru", "rus", "Russian"},    {"zh", "chi", "Chinese"},
    {"ja", "jpn", "Japanese"},   {"ko", "kor", "Korean"},     {"ar", "ara", "Arabic"},     {"nl", "dut", "Dutch"},
    {"sr", "srp", "Serbian"},    {"hr", "hrv", "Croatian"},   {"bs", "bos", "Bosnian"},    {"ca", "cat", "Catalan"},
    {"eu", "baq", "Basque"},     {"gl", "glg", "Galician"},   {"is", "ice", "Icelandic"},  {"ms", "may", "Malay"},
    {"fa", "per", "Persian"},    {"cy", "wel", "Welsh"},      {"ga", "gle", "Irish"},      {"lt", "lit", "Lithuanian"},
    {"lv", "lav", "Latvian"},    {"et", "est", "Estonian"},   {"sk", "slo", "Slovak"},     {"sl", "slv", "Slovenian"},
    {"bg", "bul", "Bulgarian"},  {"ta", "tam", "Tamil"},      {"fil", "fil", "Filipino"},  {"no", "nor", "Norwegian"},
};

struct SeenLanguage {
  std::string legacy;
  std::string tag;
  std::string name;
  bool operator==(const SeenLanguage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SeenLanguage& s) {
  return out << s.legacy << " " << s.tag << " \"" << s.name << "\"";
}

// Takes the subtitle tracks alone, in file order, and keeps both language fields apart, since the
// tests are about whether the two agree.
std::vector<SeenLanguage> subtitle_languages(const fs::path& file) {
  std::vector<SeenLanguage> seen;
  const Json identified = identify(file);
  for (const auto& track : identified.at("tracks"))
    if (track.at("type") == "subtitles") {
      const Json& p = track.at("properties");
      seen.push_back({p.value("language", ""), p.value("language_ietf", ""), p.value("track_name", "")});
    }
  return seen;
}

}  // namespace

TEST(CliTidy, SyncKeepsEveryLanguagesOwnLegacyCode) {
  TempDir media;
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  for (const auto& language : kManyLanguages) layout.subtitles.push_back(track(language.tag));
  // A track of undetermined language belongs to the set as well. It has no entry in the table, so
  // what is expected of it is added by hand below.
  layout.subtitles.push_back(track("und"));
  make_media(media / "in place.mkv", layout);
  make_media(media / "remuxed.mkv", layout);

  // In place with mkvpropedit; and a remux with mkvmerge, which drops a track.
  VerbRun in_place = run_verb({"tidy", "--sync", (media / "in place.mkv").string()});
  ASSERT_EQ(in_place.status, 0) << in_place.out << in_place.err;
  // Dropping the Japanese audio is what forces the remux: with --sync alone this file would be
  // edited in place like the other one.
  VerbRun remuxed = run_verb({"tidy", "--sync", "--keep-audio", "en", (media / "remuxed.mkv").string()});
  ASSERT_EQ(remuxed.status, 0) << remuxed.out << remuxed.err;

  std::vector<SeenLanguage> expected;
  for (const auto& language : kManyLanguages) expected.push_back({language.legacy, language.tag, language.name});
  // For "und" the sync writes the code in capitals as the name.
  expected.push_back({"und", "und", "UND"});
  EXPECT_EQ(subtitle_languages(media / "in place.mkv"), expected);
  EXPECT_EQ(subtitle_languages(media / "remuxed.mkv"), expected);
  // One video, one audio and 33 subtitle tracks, the 32 of the table and the undetermined one,
  // make 35. Two audio tracks would mean that nothing was dropped.
  EXPECT_EQ(identify(media / "remuxed.mkv").at("tracks").size(), 1 + 1 + expected.size());
}

TEST(CliTidy, AScriptIsKeptAndARuleTakesTheTagsItCovers) {
  TempDir media;
  MediaSpec layout;
  layout.audio = {track("eng")};
  layout.subtitles = {track("zh-Hant-TW"), track("zh-Hans"), track("zh"), track("zh-Hant"), track("es-419")};
  make_media(media / "S01E01.mkv", layout);

  VerbRun probe = run_verb({"probe", "--json", (media / "S01E01.mkv").string()});
  ASSERT_EQ(probe.status, 0) << probe.err;
  // Collected before the tidy run, to show that probe gives each tag with its script and region
  // and does not shorten "zh-Hant-TW" to "zh".
  std::vector<std::string> proposed;
  const Json probed = probe.json_lines().at(0).at("files").at(0);
  for (const auto& t : probed.at("tracks"))
    if (t.at("track_type") == "subtitles") proposed.push_back(t.at("language_ietf"));
  EXPECT_EQ(proposed, (std::vector<std::string>{"zh-Hant-TW", "zh-Hans", "zh", "zh-Hant", "es-419"}));

  // The rule takes its own tag and narrower ones: "zh-Hant" covers "zh-Hant-TW" and itself. It
  // does not cover "zh-Hans", which is another script, nor the plain "zh", which is wider than the
  // rule.
  VerbRun run = run_verb({"tidy", "--keep-subs", "zh-Hant", "--sync", (media / "S01E01.mkv").string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Both tracks share the older code "chi" and the name "Chinese". The script is kept in the IETF
  // tag alone, and the tracks stay in their old order.
  EXPECT_EQ(subtitle_languages(media / "S01E01.mkv"),
            (std::vector<SeenLanguage>{{"chi", "zh-Hant-TW", "Chinese"}, {"chi", "zh-Hant", "Chinese"}}));
}

TEST(CliPlan, ShowsFlagAndOrderChangesAndTheirArguments) {
  TempDir media;
  MediaSpec layout;
  // Both tracks are defaults and German comes first, so one plan needs a cleared flag and a new
  // order.
  layout.audio = {flagged("ger", true), flagged("eng", true)};
  make_media(media / "a.mkv", layout);
  VerbRun run = run_verb({"plan", "--default-audio", "en", "--order-audio", "en", "--commands", media.path().string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("remux: puts the tracks in a new order"), std::string::npos) << run.out;
  // Numbers are the track IDs of the source: video 0, German 1, English 2. The new order puts 2
  // before 1.
  EXPECT_NE(run.out.find("order   0,1,2 → 0,2,1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("default yes → no"), std::string::npos) << run.out;
  // Clears the flag on source track 1, the German one, which is no longer the default.
  EXPECT_NE(run.out.find("--default-track-flag 1:0"), std::string::npos) << run.out;
  // The same order as mkvmerge takes it, as pairs of input file and track. There is one input
  // file, so the first number is 0 throughout.
  EXPECT_NE(run.out.find("--track-order 0:0,0:2,0:1"), std::string::npos) << run.out;
}
