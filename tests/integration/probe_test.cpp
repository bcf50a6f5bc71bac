// The probe run end to end: tarnwick-cli with the real mkvmerge and
// mkvextract on the fixture library.
#include <gtest/gtest.h>

#include <fstream>

#include "probe/track_properties.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/fixture_library.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// Drives the command line program as a separate process over real media files and compares what
// its probe stores with records built here from a second identification of the same files. The
// Probe fixture's tests share one run over the whole library, made before the first of them and
// only read afterwards. The other tests start their own runs, some with a tool folder in which a
// tool is absent or replaced by a script. For expected values, track() and file_record() take
// UIDs, durations and sizes from the file itself, while the caller states what the probe has to
// work out.
struct ProbeOutcome {
  CliRun run;
  std::vector<Json> events;
  Json results;
  Json failures;
};

// Each call makes a fresh home folder that is removed on return, so runs share no stored state and
// the outcome must carry everything a test wants to look at.
ProbeOutcome probe(const std::vector<fs::path>& paths, const fs::path& cli = TARNWICK_CLI) {
  TempDir home;
  Json list = Json::array();
  for (const auto& path : paths) list.push_back(path.string());
  ProbeOutcome out;
  // The wait on channel 1 has to stand before the two getters: while a run is going both stored
  // lists read as empty, so without it the outcome would hold no results.
  out.run = run_cli({call("scan", {{"paths", list}}), call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                     call("get_probe_results"), call("get_probe_failures")},
                    home.path(), cli);
  out.events = out.run.events(1);
  out.results = out.run.reply("get_probe_results");
  out.failures = out.run.reply("get_probe_failures");
  return out;
}

// The slash put before the name makes it match a whole file name and not just the tail of a longer
// one. The pointer leads into the array passed in, so that array must outlive it.
const Json* result_named(const Json& results, const std::string& name) {
  for (const auto& file : results)
    if (file["path"].get<std::string>().ends_with("/" + name)) return &file;
  ADD_FAILURE() << "no result for " << name;
  return nullptr;
}

// The expected record of one track: what the builder gave it and what the
// probe proposes. The UID comes from mkvmerge itself.
Json track(const Json& identified, uint64_t id, const std::string& type, const std::string& language, Json ietf,
           Json ietf_stored, const std::string& codec, Json name, bool hearing_impaired, bool commentary, bool forced,
           Json bitrate = nullptr) {
  // The id doubles as the index into the identified tracks, so a track with id 3 has to stand
  // fourth in that list.
  const Json& properties = identified["tracks"][id]["properties"];
  // The UID is expected as decimal text, "0" where the identification has none. The stored roles
  // are fixed at false, so a true role beside them, such as commentary on "Director's Commentary",
  // must be proposed by the probe and not read from a flag in the file.
  Json record{{"id", id},
              {"uid", std::to_string(properties.value("uid", uint64_t{0}))},
              {"track_type", type},
              {"language", language},
              {"language_ietf", ietf},
              {"language_ietf_stored", ietf_stored},
              {"codec", codec},
              {"name", name},
              {"hearing_impaired", hearing_impaired},
              {"hearing_impaired_stored", false},
              {"audio_description", false},
              {"audio_description_stored", false},
              {"commentary", commentary},
              {"commentary_stored", false},
              {"forced", forced},
              {"forced_stored", false}};
  // The flags that are not roles as the file stores them, like the UID.
  for (const tarnwick::TrackProperty* flag : tarnwick::track_flags_in_record_order())
    if (!flag->is_role())
      record[std::string(flag->stored_key)] = properties.value(std::string(flag->identification_key), false);
  // Null, the default, expects no bit rate; the movie's audio track is the one caller that passes
  // a number.
  record["bitrate_bps"] = bitrate;
  record["sidecar"] = nullptr;
  record["sidecar_charset"] = nullptr;
  return record;
}

// The size is compared as an exact double, so the probe must divide the byte count by 1048576 just
// as done here. No warnings and one hard link are fixed for every record, so a second link to a
// library file would make these comparisons fail.
Json file_record(const fs::path& path, const std::string& episode, const Json& tracks, Json title_tag,
                 Json segment_title, Json released, Json recorded, bool editable, bool fragmented) {
  Json identified = identify(path);
  // A container without a duration reads as null here and stays null in the record. The value is
  // copied into the record before the identification it refers to goes away.
  const Json& duration = identified["container"]["properties"]["duration"];
  return Json{{"path", path.string()},
              {"episode_name", episode},
              {"file_size_mb", static_cast<double>(fs::file_size(path)) / 1048576.0},
              {"duration_ns", duration.is_null() ? Json(nullptr) : duration},
              {"tracks", tracks},
              {"title_tag", title_tag},
              {"segment_title", segment_title},
              {"date_released", released},
              {"date_recorded", recorded},
              {"metadata_editable", editable},
              {"tags_fragmented", fragmented},
              {"warnings", Json::array()},
              {"hard_links", 1}};
}

const std::string kVideo = "AVC/H.264/MPEG-4p10";
const std::string kSrt = "SubRip/SRT";

// A copy of tarnwick-cli in its own folder, whose "mkvtoolnix" folder holds
// only what the test gives it.
fs::path cli_with_tools(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& scripts,
                        const std::vector<std::string>& links) {
  // The copy must take its tools from the folder made beside it and nowhere else: the test without
  // mkvmerge expects a failed launch although /usr/bin has one.
  fs::path cli = dir / "tarnwick-cli";
  fs::copy_file(TARNWICK_CLI, cli);
  fs::create_directories(dir / "mkvtoolnix");
  // Links are made before the scripts are written, so a tool named in both lists would find its
  // path already taken; keep the two lists apart.
  for (const auto& tool : links) fs::create_symlink("/usr/bin/" + tool, dir / "mkvtoolnix" / tool);
  for (const auto& [tool, text] : scripts) {
    write_file(dir / "mkvtoolnix" / tool, text);
    // Without the execute permission a script could not be launched at all, and a test would see a
    // launch failure instead of what the script does.
    fs::permissions(dir / "mkvtoolnix" / tool, fs::perms::owner_all);
  }
  return cli;
}

class Probe : public ::testing::Test {
 protected:
  // gtest calls this once before the first test of the suite, so the three Probe tests pay for a
  // single run. They must leave the outcome unchanged, as the order they run in should not matter.
  static void SetUpTestSuite() { library_ = new ProbeOutcome(probe({fixture_library()})); }
  static void TearDownTestSuite() { delete library_; }
  static ProbeOutcome* library_;
  static fs::path at(const std::string& name) { return fixture_library() / name; }
};
ProbeOutcome* Probe::library_ = nullptr;

}  // namespace

TEST_F(Probe, LibraryIsReportedFileByFileAndStoredSorted) {
  const auto& out = *library_;
  EXPECT_EQ(out.run.reply("probe_files"), nullptr);
  // Ten files give ten file_done events and one closing done. The check stops the test on another
  // count, since the lines below index up to event 10.
  ASSERT_EQ(out.events.size(), 11u);
  for (uint64_t i = 0; i < 10; ++i) {
    EXPECT_EQ(out.events[i]["type"], "file_done");
    // The count rises for failed files too, so broken.mkv takes its place among the ten.
    EXPECT_EQ(out.events[i]["done"], i + 1);
    EXPECT_EQ(out.events[i]["total"], 10);
  }
  // Comparing the text as well pins the order of the members and the form of the percentage, 100.0
  // and not 100.
  EXPECT_EQ(out.events[9].dump(), R"({"type":"file_done","done":10,"total":10,"pct":100.0})");
  EXPECT_EQ(out.events[10].dump(), R"({"type":"done"})");

  std::vector<std::string> stored;
  for (const auto& file : out.results) stored.push_back(file["path"]);
  std::vector<std::string> expected;
  for (const auto& name : fixture_library_sorted_results()) expected.push_back((fixture_library() / name).string());
  EXPECT_EQ(stored, expected);

  // mkvmerge accepts a file that is not media (exit status 0) and says its
  // container is not recognized, without properties: told in those words.
  std::string broken = at("broken.mkv").string();
  // The path goes through Json's own dump so that characters needing an escape are quoted properly
  // before the whole text is parsed again.
  EXPECT_EQ(out.failures, Json::parse(R"([{"path":)" + Json(broken).dump() + R"(,"message":)" +
                                      Json("not a readable Matroska file (mkvmerge does not recognize it)")
                                          .dump() +
                                      "}]"));
}

// Whole records are compared, so a field added to what the probe stores fails here until track()
// or file_record() expects it too.
TEST_F(Probe, EveryFieldOfAFileIsWhatTheBuilderPutIn) {
  const Json& results = library_->results;
  fs::path pilot = at("Show S01E01.mkv");
  Json pilot_id = identify(pilot);
  // Three roles come from names: "Director's Commentary" gives commentary, "English (SDH)" hearing
  // impaired and "Forced" forced. "Japanese" is there as a name that gives none.
  Json pilot_tracks = {
      track(pilot_id, 0, "video", "und", "und", "und", kVideo, nullptr, false, false, false),
      track(pilot_id, 1, "audio", "en", "en", "en", "AAC", nullptr, false, false, false),
      track(pilot_id, 2, "audio", "ja", "ja", "ja", "AAC", "Japanese", false, false, false),
      track(pilot_id, 3, "audio", "fr", "fr", "fr", "AAC", "Director's Commentary", false, true, false),
      track(pilot_id, 4, "subtitles", "en", "en", "en", kSrt, "English (SDH)", true, false, false),
      track(pilot_id, 5, "subtitles", "en", "en", "en", kSrt, "Forced", false, false, true)};
  EXPECT_EQ(*result_named(results, "Show S01E01.mkv"),
            file_record(pilot, "S01E01", pilot_tracks, "Pilot", "Segment Pilot", "2020-01-02", nullptr, true, false));

  // The two sparse subtitle tracks are estimated forced.
  fs::path second = at("Show S01E02.mkv");
  Json second_id = identify(second);
  // Track 4 has no name, so its forced flag can come only from the estimate. Track 1 shows that
  // the plain language loses its region, pt for pt-BR, while both IETF fields keep it.
  Json second_tracks = {
      track(second_id, 0, "video", "und", "und", "und", kVideo, nullptr, false, false, false),
      track(second_id, 1, "audio", "pt", "pt-BR", "pt-BR", "AAC", nullptr, false, false, false),
      track(second_id, 2, "subtitles", "en", "en", "en", kSrt, nullptr, false, false, false),
      track(second_id, 3, "subtitles", "en", "en", "en", kSrt, "Signs", false, false, true),
      track(second_id, 4, "subtitles", "fr", "fr", "fr", kSrt, nullptr, false, false, true)};
  EXPECT_EQ(*result_named(results, "Show S01E02.mkv"),
            file_record(second, "S01E02", second_tracks, nullptr, nullptr, nullptr, nullptr, true, false));

  // A second file-level tag holding a title fragments the tags; the
  // track-bound title is left out, its BPS is the track's bit rate.
  fs::path movie = at("Movie (2001).mkv");
  Json movie_id = identify(movie);
  // The two dates expected for this file differ, so a probe that swapped released and recorded
  // would be caught.
  Json movie_tracks = {track(movie_id, 0, "video", "und", "und", "und", kVideo, nullptr, false, false, false),
                       track(movie_id, 1, "audio", "en", "en", "en", "AAC", nullptr, false, false, false, 12345)};
  EXPECT_EQ(*result_named(results, "Movie (2001).mkv"),
            file_record(movie, "Movie (2001)", movie_tracks, "Movie", nullptr, "2001-05-04", "2000-11-30", true, true));

  // Not Matroska: not editable in place, and mkvextract reads no tags.
  fs::path clip = at("clip.mp4");
  Json clip_id = identify(clip);
  // The stored IETF tag is null for all three tracks. The proposed one is filled from the plain
  // language, en and es, but stays null where the language is und.
  Json clip_tracks = {track(clip_id, 0, "video", "und", nullptr, nullptr, kVideo, nullptr, false, false, false),
                      track(clip_id, 1, "audio", "en", "en", nullptr, "AAC", nullptr, false, false, false),
                      track(clip_id, 2, "audio", "es", "es", nullptr, "AAC", nullptr, false, false, false)};
  EXPECT_EQ(*result_named(results, "clip.mp4"),
            file_record(clip, "clip", clip_tracks, nullptr, nullptr, nullptr, nullptr, false, false));

  // The season and episode are found in any case and padded to two digits, s1e5 becoming S01E05. A
  // name without such a pattern, like the next one, is used whole without its extension.
  EXPECT_EQ((*result_named(results, "it's \"quoted\" s1e5.mkv"))["episode_name"], "S01E05");
  EXPECT_EQ((*result_named(results, "-dash.mkv"))["episode_name"], "-dash");
  EXPECT_EQ((*result_named(results, "\u00DCn\u00EFc\u00F6d\u00E9 \u65E5\u672C.mkv"))["tracks"].size(), 2u);
}

TEST_F(Probe, ResultsGoOutAsTheTextATreeOfThemGives) {
  // The harness writes the results' text as the backend made it, without a
  // tree in between: the line is exactly what the tree it reads as gives.
  const auto& run = library_->run;
  size_t found = 0;
  for (size_t i = 0; i < run.lines.size(); ++i) {
    // Not every line is a reply, so a missing key reads as an empty string and the line is passed
    // over.
    if (run.lines[i].value("reply", "") != "get_probe_results") continue;
    ++found;
    // Lines and texts run in parallel, one text for each parsed line. A difference in member
    // order, number format or escaping would show here.
    EXPECT_EQ(run.lines[i].dump(), run.texts[i]);
    EXPECT_EQ(run.lines[i]["ok"].size(), fixture_library_sorted_results().size());
  }
  // Without this count the test would pass when no line matched and nothing was compared.
  EXPECT_EQ(found, 1u);
}

TEST(ProbeEvents, ThreeFilesWithAFailureInTheMiddle) {
  fs::path lib = fixture_library();
  auto out = probe({lib / "Show S01E01.mkv", lib / "broken.mkv", lib / "Show S01E02.mkv"});
  // Joining the events into one text checks their number, order and format at once.
  std::string events;
  for (const auto& event : out.events) events += event.dump() + "\n";
  // The percentages are single precision, divided first and then multiplied: 1/3 is about
  // 0.33333334, and times 100 that gives 33.333336. Computing 100/3 directly would give 33.333332,
  // so changing the order of the arithmetic breaks this text.
  EXPECT_EQ(events,
            "{\"type\":\"file_done\",\"done\":1,\"total\":3,\"pct\":33.333336}\n"
            "{\"type\":\"file_done\",\"done\":2,\"total\":3,\"pct\":66.66667}\n"
            "{\"type\":\"file_done\",\"done\":3,\"total\":3,\"pct\":100.0}\n"
            "{\"type\":\"done\"}\n");
  EXPECT_EQ(out.results.size(), 2u);
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_EQ(out.failures[0]["path"], (lib / "broken.mkv").string());
}

TEST(ProbeEvents, NothingScannedSendsDoneAndKeepsTheStoredLists) {
  TempDir home;
  fs::path lib = fixture_library();
  // The second scan replaces the file list with an empty one, and its run reports on channel 2 to
  // keep its events apart from the first run's.
  auto run = run_cli({call("scan", {{"paths", {(lib / "clip.mp4").string()}}}),
                      call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                      call("scan", {{"paths", Json::array()}}), call("probe_files", {{"onEvent", channel_arg(2)}}),
                      call("get_probe_results")},
                     home.path());
  EXPECT_EQ(run.events(2), std::vector<Json>{Json::parse(R"({"type":"done"})")});
  // The clip from the first run is still stored, so a run over nothing does not clear the list.
  ASSERT_EQ(run.reply("get_probe_results").size(), 1u);
  EXPECT_EQ(run.reply("get_probe_results")[0]["path"], (lib / "clip.mp4").string());
}

TEST(ProbeEvents, StoredListsAreEmptyWhileARunIsGoing) {
  TempDir home;
  fs::path lib = fixture_library();
  // Both getters are sent before the wait, so they are answered while the library is still being
  // probed; moving the wait forward would defeat the test.
  auto run = run_cli({call("scan", {{"paths", {lib.string()}}}), call("probe_files", {{"onEvent", channel_arg(1)}}),
                      call("get_probe_results"), call("get_probe_failures"), wait_for(1)},
                     home.path());
  EXPECT_EQ(run.reply("get_probe_results"), Json::array());
  EXPECT_EQ(run.reply("get_probe_failures"), Json::array());
  EXPECT_EQ(run.events(1).back(), Json::parse(R"({"type":"done"})"));
}

TEST(ProbeTools, WithoutMkvextractTagFieldsAreEmptyAndNothingFails) {
  TempDir dir;
  fs::path cli = cli_with_tools(dir, {}, {"mkvmerge"});
  fs::path lib = fixture_library();
  auto out = probe({lib / "Movie (2001).mkv", lib / "Show S01E02.mkv"}, cli);
  EXPECT_EQ(out.failures, Json::array());
  ASSERT_EQ(out.results.size(), 2u);
  const Json& movie = out.results[0];
  EXPECT_EQ(movie["title_tag"], nullptr);
  EXPECT_EQ(movie["date_released"], nullptr);
  EXPECT_EQ(movie["date_recorded"], nullptr);
  // The same file counts as fragmented when mkvextract is there to read its tags.
  EXPECT_EQ(movie["tags_fragmented"], false);
  EXPECT_EQ(movie["metadata_editable"], true);
  EXPECT_EQ(movie["tracks"][1]["bitrate_bps"], 12345);  // from the identification, not the tags
  // Without frame counts there is no estimate: only names make tracks forced.
  for (const auto& t : out.results[1]["tracks"]) EXPECT_EQ(t["forced"], false) << t.dump();
}

TEST(ProbeTools, AToolThatDiesOrCannotOpenTheFileFailsOnlyThatFile) {
  TempDir dir, media;
  // This mkvmerge is killed on one file and is the real one otherwise.
  fs::path cli = cli_with_tools(
      dir, {{"mkvmerge", "#!/bin/sh\ncase \"$4\" in *quoted*) kill -KILL $$ ;; esac\nexec /usr/bin/mkvmerge \"$@\"\n"}},
      {"mkvextract"});
  fs::path lib = fixture_library();
  // The script looks at its fourth argument, so it counts on the probe passing the file there. It
  // kills its own shell before the exec, which means the very process the probe started dies by
  // the signal.
  auto out = probe({lib / "-dash.mkv", lib / "it's \"quoted\" s1e5.mkv", lib / "two  spaces.mkv"}, cli);
  EXPECT_EQ(out.results.size(), 2u);
  std::string quoted = (lib / "it's \"quoted\" s1e5.mkv").string();
  // A death by signal is told as the negated signal number, -9 for SIGKILL.
  EXPECT_EQ(out.failures, (Json::array({{{"path", quoted},
                                         {"message", "mkvmerge --identify failed for " + quoted +
                                                         ": mkvmerge exited with code -9"}}})));

  // Renamed after the scan: mkvmerge cannot open it and exits with status 2,
  // its reason on standard output.
  fs::copy_file(lib / "Show S01E01.mkv", media / "gone.mkv");
  TempDir home;
  // The rename comes after the scan, and the scanned list keeps the old path, as the message about
  // gone.mkv shows.
  auto run = run_cli({call("scan", {{"paths", {media.path().string()}}}),
                      call("rename_file", {{"oldPath", (media / "gone.mkv").string()}, {"newStem", "moved"}}),
                      call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1), call("get_probe_failures")},
                     home.path());
  const Json& failures = run.reply("get_probe_failures");
  ASSERT_EQ(failures.size(), 1u);
  std::string message = failures[0]["message"];
  std::string gone = (media / "gone.mkv").string();
  // The reason is the JSON that mkvmerge prints. Only its opening brace, one phrase and the
  // closing brace with the code are checked, which leaves the rest of its wording free.
  EXPECT_TRUE(message.starts_with("mkvmerge --identify failed for " + gone + ": {")) << message;
  EXPECT_NE(message.find("could not be opened for reading"), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with("} (code 2)")) << message;
}

TEST(ProbeTools, ShutdownMidRunEndsTheToolAndStillReportsDone) {
  TempDir home;
  std::vector<Json> list;
  for (const auto& name : fixture_library_sorted_results()) list.push_back((fixture_library() / name).string());
  // No wait: the input ends at once, so the harness shuts down while the
  // first identification runs.
  auto run = run_cli({call("scan", {{"paths", list}}), call("probe_files", {{"onEvent", channel_arg(1)}})},
                     home.path());
  EXPECT_EQ(run.exit_status, 0);
  auto events = run.events(1);
  ASSERT_FALSE(events.empty());
  // A full run would send one event for each file and then done, so fewer than that shows that
  // files were left out.
  EXPECT_LT(events.size(), list.size() + 1);
  EXPECT_EQ(events.back(), Json::parse(R"({"type":"done"})"));
}

TEST(ProbeTools, WithoutMkvmergeEveryFileFailsWithTheLaunchMessage) {
  TempDir dir;
  fs::path cli = cli_with_tools(dir, {}, {"mkvextract"});
  fs::path lib = fixture_library();
  auto out = probe({lib / "clip.mp4", lib / "-dash.mkv"}, cli);
  EXPECT_EQ(out.results, Json::array());
  ASSERT_EQ(out.failures.size(), 2u);
  // Each message is built from the failure's own path, so the order in which the two files failed
  // does not matter.
  for (const auto& failure : out.failures)
    EXPECT_EQ(failure["message"], "mkvmerge --identify failed for " + failure["path"].get<std::string>() +
                                      ": mkvmerge launch failed: No such file or directory");
}

TEST(ProbePaths, RelativeNamesThatLookLikeOptionsAreFiles) {
  // mkvmerge reads "@name" as a file of further arguments.
  TempDir folder;
  // Both names get the same media, so a difference in outcome can come only from the name.
  for (auto name : {"@at.mkv", "-dash.mkv"})
    fs::copy_file(fixture_library() / fixture_library_sorted_results().front(), folder / name);
  fs::path previous = fs::current_path();
  // The names are passed without a folder so that "@" and "-" are the first characters of the
  // path. That works only if the program starts in this folder, which it inherits.
  fs::current_path(folder.path());
  auto outcome = probe({"@at.mkv", "-dash.mkv"});
  // The current folder belongs to the whole test process, so it is put back before the checks, one
  // of which can leave the test early.
  fs::current_path(previous);
  EXPECT_EQ(outcome.failures, Json::array());
  ASSERT_EQ(outcome.results.size(), 2u);
  // Results are sorted and not kept in the order given: "-" comes before "@" in character order.
  EXPECT_EQ(outcome.results[0]["path"], "-dash.mkv");
  EXPECT_EQ(outcome.results[1]["path"], "@at.mkv");
  EXPECT_FALSE(outcome.results[1]["tracks"].empty());
}
