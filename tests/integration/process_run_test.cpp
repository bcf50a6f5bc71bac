// Processing runs through tarnwick-cli as the window drives them: renames,
// the run's events and results, selections that cannot reach the wrong file,
// links, names and the window's settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/file_names.hpp"
#include "probe/tags.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"
#include "support/processing.hpp"


// Sends JSON commands to the harness in the order the window would: scan, probe_files and a wait
// on its channel, set_selections, process and another wait, then queries for the outcome. A
// selection names a file both by its index among the identified files and by its path, and the
// tests set these against each other, against renames and against later scans. run_cli sends a
// whole script, process() wraps the common one, and LiveCli is for stepping in while a run works.
// Whether files changed is judged by their bytes and the folder listing.
extern char** environ;

using namespace testing_support;
using tarnwick::Json;

namespace {

// Gives each regular file below the folder by its relative path, such as real/a.mkv, with its
// bytes. Two such maps are equal only if no file was added, lost, renamed or altered; empty
// folders do not show.
std::map<std::string, std::string> contents_of(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) contents[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return contents;
}

}  // namespace

// Both files keep their single track, so only the name is at stake. The free name goes to the
// earlier selection, and the refusal of the second file becomes its own result instead of ending
// the run.
TEST(ProcessRename, RenamesWithoutRewritingOrReplacing) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv";
  make_media(a, MediaSpec{});
  MediaSpec other;
  other.title = "Other";
  make_media(b, other);
  std::string a_bytes = read_file(a), b_bytes = read_file(b);

  // The first file takes the free name "c"; the second then asks for it too.
  auto done = process(box, {selection(0, a, {0}, {{"episode_stem", "c"}}),
                            selection(1, b, {0}, {{"episode_stem", "c"}})});

  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"b.mkv", "c.mkv"}));
  // The same bytes under the new name show that the file was moved and not remuxed.
  EXPECT_EQ(read_file(box.media / "c.mkv"), a_bytes);
  EXPECT_EQ(read_file(b), b_bytes);
  ASSERT_EQ(done.results.size(), 2u);
  EXPECT_EQ(done.results[0]["status"], "ok");
  EXPECT_EQ(done.results[0]["message"], nullptr);
  EXPECT_EQ(done.results[0]["episode_name"], "c");
  const Json& skipped = done.results[1];
  EXPECT_EQ(skipped["status"], "error");
  // the results window gives the reason on the file's own row
  EXPECT_EQ(skipped["message"], "skipped: \"c.mkv\" already exists in this folder");
  // The size is null because nothing was written, while the row still lists the tracks of the
  // skipped file.
  EXPECT_EQ(skipped["output_size_mb"], nullptr);
  EXPECT_EQ(skipped["retained_video"].size(), 1u);
  EXPECT_EQ(done.messages["errors"],
            Json::array({{{"path", b.string()}, {"message", "skipped: \"c.mkv\" already exists in this folder"}}}));
}

// The two selections reach the folder by different ways: dropping the audio of a.mkv needs a new
// file beside it, while b.mkv keeps both tracks and is only renamed. Each fails with its own
// message, and the first failure does not stop the second.
TEST(ProcessFolders, ReadOnlyFolderGivesClearErrors) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv";
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(a, layout);
  make_media(b, layout);
  std::string a_bytes = read_file(a), b_bytes = read_file(b);
  // Set after the media are made. Without write permission on the folder its files can be opened
  // and read, but no entry can be created or renamed.
  fs::permissions(box.media.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root may write anywhere; the run then goes as an ordinary user.
  std::string run_as;
  if (::geteuid() == 0) {
    if (::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "running as root without setpriv";
    run_as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // The ordinary user must still be able to write here, so that the media folder is the one
    // place that refuses.
    for (const auto* dir : {&box.temp, &box.data_home}) fs::permissions(dir->path(), fs::perms::all);
  }

  auto done = process(box, {selection(0, a, {0}), selection(1, b, {0, 1}, {{"episode_stem", "c"}})}, {}, run_as);

  ASSERT_EQ(done.messages["errors"].size(), 2u) << done.run.lines.size();
  EXPECT_EQ(done.messages["errors"][0]["message"],
            "not remuxed: no new file could be made beside it (Permission denied); the original was left as it is");
  EXPECT_EQ(done.messages["errors"][1]["message"], "rename failed: Permission denied");
  EXPECT_EQ(read_file(a), a_bytes);
  EXPECT_EQ(read_file(b), b_bytes);
  EXPECT_TRUE(fs::is_empty(box.temp.path()));
}

TEST(ProcessFlow, ScanProbeSelectProcessThroughTheHarness) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv", c = box.media / "c.mkv";
  for (const auto& file : {a, b, c}) make_media(file, MediaSpec{});
  // Failed files take no probe index: both broken names sort before c.mkv, yet c.mkv is chosen
  // below as index 2, right after a.mkv and b.mkv.
  write_file(box.media / "broken1.mkv", "not a media file");
  write_file(box.media / "broken2.mkv", "not one either");

  // Three outcomes in one run: an edit of the title, a rename to a free name, and a rename to a
  // name that a.mkv already holds.
  Json first = {selection(0, a, {0}, {{"title", "A title"}, {"title_staged", true}}),
                selection(1, b, {0}, {{"episode_stem", "B2"}}),
                selection(2, c, {0}, {{"episode_stem", "a"}})};
  // Sent after the good list to show that a refused list does not replace the one already stored;
  // the run still counts three files.
  Json missing_field = {selection(0, a, {0})};
  missing_field[0].erase("title_staged");
  // Commands are answered while the work goes on, so each wait has to come before the step that
  // uses its outcome. Channels 1, 2 and 3 keep the events of the probe and the two runs apart.
  CliRun run = run_cli({call("scan", {{"paths", {box.media.path().string()}}}),
                        call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                        call("set_selections", {{"selections", first}}),
                        call("set_selections", {{"selections", missing_field}}),
                        call("process", {{"onEvent", channel_arg(2)}}), wait_for(2),
                        call("get_process_results"), call("get_results"),
                        call("process", {{"onEvent", channel_arg(3)}}), wait_for(3)},
                       box.data_home.path(), box.cli());

  ASSERT_EQ(run.exit_status, 0);
  // reply() gives a single answer, and this command was sent twice, so both answers are gathered
  // from the raw lines in order.
  std::vector<Json> stored;
  for (const auto& line : run.lines)
    if (line.contains("reply") && line["reply"] == "set_selections") stored.push_back(line);
  EXPECT_EQ(stored, (std::vector<Json>{{{"reply", "set_selections"}, {"ok", nullptr}},
                                       {{"reply", "set_selections"},
                                        {"err", "invalid args `selections` for command `set_selections`: "
                                                "missing field `title_staged`"}}}));
  // The expected values are single precision: one of three is 33.333336, not the 33.3333 and so on
  // of a double. The last step reads 99.99, short of 100, and the done event closes the run.
  auto pct = [](float value) { return tarnwick::float32_json(value); };
  EXPECT_EQ(run.events(2),
            (std::vector<Json>{
                {{"type", "progress"}, {"done", 1}, {"total", 3}, {"overall_pct", pct(33.333336f)}},
                {{"type", "progress"}, {"done", 2}, {"total", 3}, {"overall_pct", pct(66.66667f)}},
                {{"type", "progress"}, {"done", 3}, {"total", 3}, {"overall_pct", pct(99.99f)}},
                {{"type", "done"}, {"total", 3}, {"error_count", 1}, {"warning_count", 0}, {"probe_failure_count", 2}},
            }));
  // The text is compared too, since equal numbers could still be written with more digits, and the
  // keys could stand in another order.
  EXPECT_EQ(run.events(2)[0].dump(), R"({"type":"progress","done":1,"total":3,"overall_pct":33.333336})");

  const Json& results = run.reply("get_process_results");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["status"], "ok");
  EXPECT_EQ(results[1]["status"], "ok");
  EXPECT_EQ(results[1]["output_path"], (box.media / "B2.mkv").string());
  EXPECT_EQ(results[2]["status"], "error");
  const Json& messages = run.reply("get_results");
  ASSERT_EQ(messages["errors"].size(), 3u);
  // A set, so that either order of the two probe failures passes; the error from processing has to
  // follow them at index 2.
  std::set<std::string> failed = {messages["errors"][0]["path"], messages["errors"][1]["path"]};
  EXPECT_EQ(failed, (std::set<std::string>{(box.media / "broken1.mkv").string(), (box.media / "broken2.mkv").string()}));
  EXPECT_EQ(messages["errors"][2],
            (Json{{"path", c.string()}, {"message", "skipped: \"a.mkv\" already exists in this folder"}}));
  EXPECT_EQ(messages["warnings"], Json::array());
  EXPECT_EQ(identify(a)["container"]["properties"]["title"], "A title");
  EXPECT_EQ(names_in(box.media.path()),
            (std::vector<std::string>{"B2.mkv", "a.mkv", "broken1.mkv", "broken2.mkv", "c.mkv"}));

  // Nothing stored any more: the second run only reports the failures.
  EXPECT_EQ(run.events(3), (std::vector<Json>{{{"type", "done"}, {"total", 0}, {"error_count", 0},
                                                {"warning_count", 0}, {"probe_failure_count", 2}}}));
}

// Each list is refused as a whole when it is sent, before any run. One good list goes first, so
// the run at the end shows both that it survived and that nothing of the refused ones was carried
// out.
TEST(ProcessSelections, HostileSelectionsAreRefusedAndChangeNothing) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv";
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  layout.subtitles = {track("eng")};
  make_media(a, layout);
  make_media(b, MediaSpec{});
  auto before = contents_of(box.media.path());
  // Track 3 is the subtitle track. The uid is a real one but is sent below with track 1, so it is
  // the pairing that gets refused.
  const std::string uid_of_subtitles = uid_of(a, 3);
  // The slash makes the stem invalid. Its 102 characters also exceed what the message quotes,
  // which is the first 64 and an ellipsis.
  const std::string long_stem = std::string(100, 'x') + "/y";

  // Probe results in order: a.mkv (video, two audio, subtitles), b.mkv (video).
  auto on_a = [&](Json changes = Json::object()) { return selection(0, a, {0, 1, 2, 3}, changes); };
  // on_a() by itself is a valid selection of all four tracks, so a case that passes it one change
  // can only fail because of that change.
  struct Case {
    Json selections;
    std::string error;
  };
  fs::path renamed = box.media / "b1.mkv";  // b.mkv, renamed from the window before the selections are sent
  // Positions in the messages count from 0. With two identified files, index 2 is the first one
  // out of range, and track_edits[1] is the second edit of its selection. The case with the
  // renamed path gets as far as its track ids, which shows that the identified record followed the
  // rename.
  const Case cases[] = {
      {{selection(2, a, {0})}, "selection 0: probe_index 2 is out of range (identified files: 2)"},
      {{selection(1, b, {0})}, "selection 0: input_path does not match the identified file"},
      {{on_a(), selection(1, a, {0})}, "selection 1: input_path does not match the identified file"},
      {{on_a(), on_a({{"title_staged", true}})}, "selection 1: probe_index 0 is already chosen by selection 0"},
      {{selection(1, renamed, {0, 1})}, "selection 0: selected_track_ids holds 1, which is not a track of the identified file"},
      {{on_a({{"track_edits", {track_edit(1, {{"track_uid", uid_of_subtitles}, {"forced", true}})}}})},
       "selection 0: track_edits[0].track_uid \"" + uid_of_subtitles + "\" does not belong to track 1"},
      {{on_a({{"track_edits", {track_edit(0), track_edit(7)}}})},
       "selection 0: track_edits[1].track_id 7 is not a track of the identified file"},
      {{on_a({{"track_edits", {track_edit(3, {{"language_ietf", "english"}})}}})},
       "selection 0: track_edits[0].language_ietf \"english\" is not a language tag; did you mean en?"},
      {{on_a({{"track_edits", {track_edit(2, {{"language_ietf", "xx"}})}}})},
       "selection 0: track_edits[0].language_ietf \"xx\" is not a known language (a tag such as en, pt-BR or "
       "zh-Hant, or a code such as fre)"},
      {{on_a({{"episode_stem", "../x"}})}, "selection 0: episode_stem \"../x\" is not a plain file name"},
      {{on_a({{"episode_stem", (box.temp / "x").string()}})},
       "selection 0: episode_stem \"" + (box.temp / "x").string() + "\" is not a plain file name"},
      {{on_a({{"episode_stem", "sub/x"}})}, "selection 0: episode_stem \"sub/x\" is not a plain file name"},
      {{on_a({{"episode_stem", ""}})}, "selection 0: episode_stem \"\" is not a plain file name"},
      {{on_a({{"episode_stem", ".."}})}, "selection 0: episode_stem \"..\" is not a plain file name"},
      {{on_a({{"episode_stem", long_stem}})},
       "selection 0: episode_stem \"" + std::string(64, 'x') + "\u2026\" is not a plain file name"},
      {{on_a({{"episode_stem", "a\nb"}})}, "selection 0: episode_stem \"a\\nb\" holds a control character"},
      {{on_a({{"episode_stem", "a\tb"}})}, "selection 0: episode_stem \"a\\tb\" holds a control character"},
      {{on_a({{"episode_stem", std::string("a\x7f")}})},
       "selection 0: episode_stem \"a\x7f\" holds a control character"},
  };
  // A good list stored first must outlive every refused one.
  std::vector<Json> script = {call("scan", {{"paths", {box.media.path().string(), a.string()}}}),
                              call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                              call("rename_file", {{"oldPath", b.string()}, {"newStem", "b1"}}),
                              call("rename_file", {{"oldPath", a.string()}, {"newStem", "a\nb"}}),
                              call("rename_file", {{"oldPath", a.string()}, {"newStem", "a\x1b[2Jb"}}),
                              call("set_selections", {{"selections", {selection(1, renamed, {0}, {{"episode_stem", "kept"}})}}})};
  for (const auto& c : cases) script.push_back(call("set_selections", {{"selections", c.selections}}));
  for (const auto& line : {call("process", {{"onEvent", channel_arg(2)}}), wait_for(2), call("get_results")})
    script.push_back(line);
  CliRun run = run_cli(script, box.data_home.path(), box.cli());

  EXPECT_EQ(run.reply("scan"), (Json{{"count", 2}}));  // a.mkv dropped twice is listed once
  std::vector<Json> renames;
  for (const auto& line : run.lines)
    if (line.contains("reply") && line["reply"] == "rename_file") renames.push_back(line);
  ASSERT_EQ(renames.size(), 3u);
  EXPECT_EQ(renames[0]["ok"]["path"], renamed.string());
  for (size_t i : {1, 2})
    EXPECT_EQ(renames[i]["err"], (Json{{"Other", "rename failed: the name holds a control character"}})) << i;
  std::vector<Json> replies;
  for (const auto& line : run.lines)
    if (line.contains("reply") && line["reply"] == "set_selections") replies.push_back(line);
  // The good list's reply comes first, so the reply to cases[i] is found at i + 1.
  ASSERT_EQ(replies.size(), std::size(cases) + 1);
  EXPECT_EQ(replies[0]["ok"], nullptr);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(replies[i + 1]["err"], (Json{{"Other", cases[i].error}})) << i;
  EXPECT_EQ(run.reply("get_results"), (Json{{"errors", Json::array()}, {"warnings", Json::array()}}));
  auto after = contents_of(box.media.path());
  // b.mkv was renamed to b1.mkv and then by the run to kept.mkv, so its old bytes are expected
  // under the last name. They have to be copied before the old key is erased.
  auto expected = before;
  expected["kept.mkv"] = expected["b.mkv"];
  expected.erase("b.mkv");
  // Compared outside the macro, so that a mismatch does not print the contents of whole media
  // files.
  EXPECT_TRUE(after == expected) << "the files changed";
}

// The first run must still be at work when the second is asked for; the slow file and the wait for
// a remuxing event see to that.
TEST(ProcessSelections, ASecondRunWhileOneWorksIsRefused) {
  Sandbox box;
  fs::path slow = box.media / "a.mkv", other = box.media / "b.mkv";
  make_slow_to_remux(slow);
  make_media(other, MediaSpec{});

  LiveCli cli(box);
  identify_in(cli, box.media.path());
  cli.send(call("set_selections", {{"selections", Json::array({selection(0, slow, {0})})}}));
  cli.send(call("process", {{"onEvent", channel_arg(2)}}));
  EXPECT_EQ(cli.reply_to("process")["ok"], nullptr);
  ASSERT_FALSE(cli.event_on(2, remuxing).is_null());
  // Storing a list during a run is allowed and leaves that run alone: its total stays 1, and b.mkv
  // is renamed only by the run on channel 4.
  cli.send(call("set_selections", {{"selections", Json::array({selection(1, other, {0}, {{"episode_stem", "c"}})})}}));
  cli.send(call("process", {{"onEvent", channel_arg(3)}}));
  Json refused = cli.reply_to("process");
  Json first = cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
  cli.send(call("process", {{"onEvent", channel_arg(4)}}));  // the list stored meanwhile is still there
  Json second = cli.event_on(4, [](const Json& e) { return e["type"] == "done"; });
  EXPECT_EQ(cli.finish(), 0);

  EXPECT_EQ(refused["err"], (Json{{"Other", "processing is already running"}}));
  EXPECT_EQ(first["total"], 1);
  EXPECT_EQ(first["error_count"], 0);
  EXPECT_EQ(second["total"], 1);
  EXPECT_EQ(second["error_count"], 0);
  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"a.mkv", "c.mkv"}));
  EXPECT_EQ(identify(slow)["tracks"].size(), 1u);
}

// The file is listed once, under the link's path, though the scan also covers the folder of its
// target. The new file has to replace the target where it lies; moved over the link's path, it
// would turn the link into an ordinary file and leave the target as it was.
TEST(ProcessLinks, ALinkedFileIsRewrittenThroughItsTargetAndTheLinkStays) {
  Sandbox box;
  fs::path target = box.media / "real" / "a.mkv", link = box.media / "links" / "a.mkv";
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  fs::create_directories(target.parent_path());
  fs::create_directories(link.parent_path());
  make_media(target, layout);
  fs::create_symlink(target, link);
  TempDir elsewhere;
  write_file(elsewhere / "b.mkv");
  fs::create_symlink(elsewhere / "b.mkv", link.parent_path() / "b.mkv");

  // Both folders given, the links' first: the file is met through its link.
  CliRun run = run_cli({call("scan", {{"paths", {link.parent_path().string(), target.parent_path().string()}}}),
                        call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1), call("get_probe_failures"),
                        call("set_selections", {{"selections", {selection(0, link, {0, 1})}}}),
                        call("process", {{"onEvent", channel_arg(2)}}), wait_for(2), call("get_process_results")},
                       box.data_home.path(), box.cli());

  // The link that leaves the folders given is passed over, and said so.
  EXPECT_EQ(run.reply("get_probe_failures"),
            Json::array({{{"path", (link.parent_path() / "b.mkv").string()},
                          {"message", "skipped: a link to " + fs::canonical(elsewhere / "b.mkv").string() +
                                          ", outside the folders given"}}}));

  const Json results = run.reply("get_process_results");
  ASSERT_EQ(results.size(), 1u) << run.texts.size();
  EXPECT_EQ(results[0]["status"], "ok");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), target);
  EXPECT_EQ(identify(target)["tracks"].size(), 2u);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"a.mkv"});
}

TEST(ProcessNames, NamesThatAreNotUtf8AreRefusedAtIdentification) {
  Sandbox box;
  // The bad names, and a file under the name a lossy reading gives the first.
  fs::path bad_file = box.media / "\xFF.mkv", bad_folder = box.media / "\xFE" / "b.mkv";
  // A lossy reading turns byte 0xFF into U+FFFD, which is this file's real name. If the bad name
  // were passed on in that form, a selection could reach the wrong file.
  fs::path lossy = box.media / "\uFFFD.mkv";
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  for (const auto& path : {bad_file, bad_folder, lossy}) {
    // Made under a plain name and then moved, so the tools that build it do not have to deal with
    // the odd names. The move needs both folders on one file system.
    fs::path made = box.temp / "made.mkv";
    make_media(made, layout);
    fs::create_directories(path.parent_path());
    fs::rename(made, path);
  }
  std::string bad_bytes = read_file(bad_file);

  // Index 0, as the lossy name is the only one of the three that gets identified.
  std::vector<Json> script = process_script(box.media.path(), Json::array({selection(0, lossy, {0, 1})}));
  script.insert(script.begin() + 3, call("get_probe_failures"));
  CliRun run = run_cli(script, box.data_home.path(), box.cli());

  std::set<Json> failures;
  for (const auto& failure : run.reply("get_probe_failures")) failures.insert(failure);
  EXPECT_EQ(failures, (std::set<Json>{
                          {{"path", tarnwick::path_text(bad_file)},
                           {"message", "file name is not valid UTF-8: rename the file and try again"}},
                          {{"path", tarnwick::path_text(bad_folder)},
                           {"message", "folder name is not valid UTF-8: rename the folder and try again"}}}));
  ASSERT_EQ(run.reply("get_process_results").size(), 1u) << run.reply("set_selections");
  EXPECT_EQ(run.reply("get_process_results")[0]["status"], "ok");
  EXPECT_EQ(identify(lossy)["tracks"].size(), 2u);
  EXPECT_EQ(read_file(bad_file), bad_bytes);  // the other file is untouched
}

// No new stem is asked for, so the line break in the present name is accepted, although a rename
// to such a name is refused.
TEST(ProcessNames, AnExistingNameWithAControlCharacterIsProcessedUnderIt) {
  Sandbox box;
  const fs::path file = box.media / "line\nbreak.mkv";
  make_media(file, MediaSpec{});

  auto done = process(box, {selection(0, file, {0}, {{"title", "New"}, {"title_staged", true}})});

  EXPECT_EQ(done.messages, (Json{{"errors", Json::array()}, {"warnings", Json::array()}}));
  EXPECT_EQ(identify(file)["container"]["properties"]["title"], "New");
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"line\nbreak.mkv"});
}

// A stored selection is checked again when the run starts. It was valid with two files identified;
// the later scan leaves only a.mkv, so index 1 no longer exists and no file is renamed.
TEST(ProcessSelections, AnIdentificationSinceTheyWereStoredIsNoticed) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv";
  make_media(a, MediaSpec{});
  make_media(b, MediaSpec{});
  std::string b_bytes = read_file(b);

  // No wait follows the process command: it is refused, so no done event would come on channel 3.
  CliRun run = run_cli({call("scan", {{"paths", {box.media.path().string()}}}),
                        call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                        call("set_selections", {{"selections", {selection(1, b, {0}, {{"episode_stem", "c"}})}}}),
                        call("scan", {{"paths", {a.string()}}}), call("probe_files", {{"onEvent", channel_arg(2)}}),
                        wait_for(2), call("process", {{"onEvent", channel_arg(3)}})},
                       box.data_home.path(), box.cli());

  EXPECT_EQ(run.reply("set_selections"), nullptr);
  EXPECT_EQ(run.reply("process"), (Json{{"Other", "selection 0: probe_index 1 is out of range (identified files: 1)"}}));
  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"a.mkv", "b.mkv"}));
  EXPECT_EQ(read_file(b), b_bytes);
}

// The window's run takes the settings it was given: a file with another
// hard link is edited for both names, and an original a remux replaces is
// deleted rather than sent to the Trash.
TEST(ProcessSettings, TheWindowsRunFollowsItsHardLinkAndOriginalsSettings) {
  Sandbox box;
  write_file(box.data_home / "org.tarnwick.Tarnwick" / "settings.json",
             R"({"hard_links": "edit", "originals": "delete"})");
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  fs::path linked = box.media / "a.mkv", remuxed = box.media / "b.mkv";
  make_media(linked, layout);
  make_media(remuxed, layout);
  // A hard link needs one file system, so this folder has to share it with the media folder.
  TempDir elsewhere;
  fs::create_hard_link(linked, elsewhere / "a.mkv");

  // Sorted as identified: a.mkv, then b.mkv.
  auto done = process(box, {selection(0, linked, {0, 1, 2}, {{"track_edits", {track_edit(2, {{"name", "Dub"}})}}}),
                            selection(1, remuxed, {0, 1})});
  ASSERT_EQ(done.results.size(), 2u) << done.run.texts.size();
  EXPECT_EQ(done.results[0]["status"], "ok") << done.results[0];
  // Read through the other name: the edit shows there only if the shared file was changed in
  // place, as a replacement would have left this name with the old contents.
  EXPECT_EQ(properties(identify(elsewhere / "a.mkv"), 2)["track_name"], "Dub");
  EXPECT_EQ(read_file(linked), read_file(elsewhere / "a.mkv"));
  EXPECT_EQ(done.results[1]["status"], "ok") << done.results[1];
  // Dropping the Japanese track from b.mkv takes a remux, so here there is an original to dispose
  // of.
  EXPECT_EQ(done.results[1]["original"], "deleted");
  EXPECT_EQ(audio_languages(remuxed), std::vector<std::string>{"eng"});
  EXPECT_FALSE(fs::exists(box.data_home / "Trash"));
}
