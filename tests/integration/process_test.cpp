// Processing runs driven through tarnwick-cli on small files made for each
// test; every outcome is checked by identifying the files again.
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

extern char** environ;

using namespace testing_support;
using tarnwick::Json;

namespace {

// A selection keeping `kept`; `changes` overrides any member.
Json selection(uint64_t index, const fs::path& input, std::vector<uint64_t> kept, Json changes = Json::object()) {
  // The defaults ask for no change beyond the track choice: a null stem keeps the file's name, and
  // an empty title counts only once title_staged is true. ProcessTags relies on that difference:
  // left unstaged, the title "Frag" survives, while a staged "" removes the title "Old".
  Json value = {{"probe_index", index},  {"input_path", input.string()}, {"episode_stem", nullptr},
                {"title", ""},           {"title_staged", false},        {"date", nullptr},
                {"selected_track_ids", kept}, {"track_edits", Json::array()}};
  // An override replaces the whole member. Passing track_edits therefore swaps the empty array for
  // the given one, and a key that is not among the defaults is simply added to the selection.
  for (auto& [key, item] : changes.items()) value[key] = item;
  return value;
}

using testing_support::track;

// A track with `change` made to it.
template <class Change>
TrackSpec track(std::string language, std::optional<std::string> name, Change change) {
  // With two arguments this calls the support library's track, which the using-declaration above
  // brings in beside this overload. Without that declaration the template here would hide the
  // other one inside this namespace.
  TrackSpec layout = track(std::move(language), std::move(name));
  change(layout);
  return layout;
}

// An edit states a track's flags in full, not as a difference. A flag that the changes don't
// mention is sent as false, so it is cleared on a track that had it: the in-place test turns off
// hearing_impaired on its subtitles just by not naming it. An empty name removes the track's name.
Json track_edit(uint64_t id, Json changes = Json::object()) {
  // An empty track_uid is accepted and leaves the track to be found by its id alone. A uid that is
  // filled in has to belong to that same track, or the whole list of selections is refused.
  Json value = {{"track_id", id},          {"track_uid", ""},    {"language_ietf", nullptr},
                {"forced", false},         {"hearing_impaired", false}, {"commentary", false},
                {"text_descriptions", false}, {"name", nullptr}};
  for (auto& [key, item] : changes.items()) value[key] = item;
  return value;
}

// Gives the uid as the decimal text of the JSON number, the form track_edit carries in track_uid.
// The second argument is a position in the identified track list, which for these files is also
// the track's id.
std::string uid_of(const fs::path& file, size_t track) {
  return identify(file)["tracks"][track]["properties"]["uid"].dump();
}

// Returns a reference into the identification it is given, so that value must outlive the result.
// Calling it on a temporary works only within one expression; to keep the result, store the
// identification first, as the tests do with their id variables.
const Json& properties(const Json& identification, size_t track) {
  return identification["tracks"][track]["properties"];
}

// The file's tags as the tags reader delivers them: the global tag's simple
// tags, and every other tag.
struct FileTags {
  // Empty both when the file has no global tag and when its global tag holds no simple tags; the
  // two cases look the same here.
  std::vector<tarnwick::SimpleTag> global;
  // Kept in the order in which the reader delivers them, each with its target type value.
  std::vector<tarnwick::DeliveredTag> others;
};
// Extracts the tags document afresh from the file on each call, so a result describes the file at
// that moment and must be taken again after a run.
FileTags tags_of(const fs::path& file) {
  auto read = tarnwick::parse_tags_document(extract_tags(file));
  FileTags tags;
  // The index is optional. When no global tag is found, the test in the loop is false for each
  // entry, and the whole list lands in the other tags.
  auto global = tarnwick::global_tag_index(read.tags);
  for (size_t i = 0; i < read.tags.size(); ++i) {
    if (global && i == *global)
      tags.global = read.tags[i].simple_tags;
    else
      tags.others.push_back(read.tags[i]);
  }
  return tags;
}

// Scan, identify, select, process and read what the run stored.
struct Processed {
  CliRun run;
  // The events of channel 2, on which process_script starts the processing run. Those of
  // identification, on channel 1, stay reachable through the run itself.
  std::vector<Json> events;
  // One entry for each selection that was worked on, in the order of the selections.
  Json results;
  // An object with an errors and a warnings array. Files that could not be identified are listed
  // among the errors too, so its length can exceed the number of failed selections.
  Json messages;
};

// The order is fixed by what each call needs: selections are checked against the identified files,
// so they follow the wait on channel 1, and the results are read after the wait on channel 2. One
// test inserts a call at position 3, directly after the first wait, so a step added before that
// point would shift it.
std::vector<Json> process_script(const fs::path& scanned, const Json& selections) {
  return {call("scan", {{"paths", {scanned.string()}}}),
          call("probe_files", {{"onEvent", channel_arg(1)}}),
          wait_for(1),
          call("set_selections", {{"selections", selections}}),
          call("process", {{"onEvent", channel_arg(2)}}),
          wait_for(2),
          call("get_process_results"),
          call("get_results")};
}

// Runs the whole script in one go and gathers its replies. An empty scanned path means the
// sandbox's media folder. Each selection's index counts the files identified under the scanned
// path, so scanning a single file makes that file index 0. The prefix goes in front of the
// program's command line; tests use it to set a variable with env or to change user with setpriv.
Processed process(const Sandbox& box, const std::vector<Json>& selections, const fs::path& scanned = {},
                  const std::string& prefix = "") {
  Processed out;
  Json list(selections);
  // Nothing here checks the exit status or that the calls succeeded. Callers therefore assert the
  // number of results before they index into them.
  out.run = run_cli(process_script(scanned.empty() ? box.media.path() : scanned, list), box.data_home.path(),
                    box.cli(prefix));
  out.events = out.run.events(2);
  out.results = out.run.reply("get_process_results");
  out.messages = out.run.reply("get_results");
  return out;
}

// Many tiny frames: mkvmerge needs a few seconds for it, long enough to act
// while it runs.
void make_slow_to_remux(const fs::path& path) {
  // A thousand frames a second for 120 seconds gives 120,000 frames of 16 by 16 pixels: many
  // blocks to copy but few bytes. The maps put the video at track 0 and one second of sound at
  // track 1, so a selection that keeps only track 0 drops the sound and forces a remux.
  run_checked({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "color=size=16x16:rate=1000:duration=120", "-f", "lavfi", "-i", "sine=duration=1", "-map", "0", "-map",
               "1", "-c:v", "mpeg4", "-c:a", "aac", path.string()});
}

// A progress event whose count of finished files is still 0 means that the first file is being
// worked on. Quick jobs may send none: the run in ProcessFlow reports just 1, 2 and 3.
bool remuxing(const Json& event) { return event["type"] == "progress" && event["done"] == 0; }

// A verb of tarnwick-cli in `box` (its temporary and state folders): what it
// wrote on standard error.
std::string verb_errors_in(const Sandbox& box, const std::vector<std::string>& args) {
  // The file goes into the data folder because callers check the exact contents of the media and
  // temporary folders afterwards, and it would show up there.
  const fs::path err = box.data_home / "verb.err";
  // Program and arguments are each put in single quotes for the shell, which copes with spaces and
  // most special characters; an argument must not hold a single quote itself.
  std::string command = "'" + box.cli().string() + "'";
  for (const auto& arg : args) command += " '" + arg + "'";
  command += " >/dev/null 2>'" + err.string() + "'";
  // A result of -1 means that no shell could be started at all. The verb's own exit status is not
  // looked at: callers judge by the text it wrote.
  EXPECT_NE(std::system(command.c_str()), -1);
  return read_file(err);
}

}  // namespace

// The tracks made are 0 video, 1 English, 2 Japanese, 3 German, 4 "Full" and 5 "Signs". Keeping 5,
// 0, 1 and 3 drops two of them, so the file has to be remuxed. The ids are given out of order to
// show that the output keeps the file's order: old tracks 0, 1, 3 and 5 become 0, 1, 2 and 3, and
// the checks below use those new positions.
TEST(ProcessRemux, KeepsChosenTracksAndWritesTheirProperties) {
  Sandbox box;
  fs::path file = box.media / "a.mkv";
  MediaSpec layout;
  layout.title = "Old";
  layout.audio = {track("eng", "English"), track("jpn"), track("ger", std::nullopt, [](TrackSpec& t) { t.commentary = true; })};
  layout.subtitles = {track("eng", "Full"), track("eng", "Signs", [](TrackSpec& t) { t.forced = true; })};
  make_media(file, layout);

  // Track 2 is edited although it is not kept. Its edit must disappear with the track, and neither
  // be refused nor land on the German track that takes position 2 in the output.
  Json edits = {track_edit(1, {{"language_ietf", "fr-CA"}, {"forced", true}, {"hearing_impaired", true},
                               {"text_descriptions", true}, {"name", "Français"}}),
                track_edit(2, {{"name", "dropped anyway"}}),
                track_edit(5, {{"commentary", true}, {"name", ""}})};
  auto done = process(box, {selection(0, file, {5, 0, 1, 3},
                                      {{"title", "Remuxed"}, {"title_staged", true}, {"track_edits", edits}})});

  Json id = identify(file);
  EXPECT_EQ(id["container"]["properties"]["title"], "Remuxed");
  ASSERT_EQ(id["tracks"].size(), 4u);
  std::vector<std::string> types;
  for (const auto& track : id["tracks"]) types.push_back(track["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"video", "audio", "audio", "subtitles"}));
  const Json& french = properties(id, 1);
  // The older language field holds a three-letter code without a region, so fr-CA gives "fre"
  // there, while language_ietf keeps the full tag.
  EXPECT_EQ(french["language"], "fre");
  EXPECT_EQ(french["language_ietf"], "fr-CA");
  EXPECT_EQ(french["track_name"], "Français");
  EXPECT_EQ(french["forced_track"], true);
  EXPECT_EQ(french["flag_hearing_impaired"], true);
  EXPECT_EQ(french["flag_text_descriptions"], true);
  EXPECT_EQ(french["flag_commentary"], false);
  EXPECT_EQ(properties(id, 2)["language"], "ger");
  EXPECT_EQ(properties(id, 2)["flag_commentary"], true);  // no edit: kept as it was
  // Old track 5. It had the forced flag, and its edit sets commentary but does not mention forced,
  // so the flag is cleared; the empty name removes "Signs" altogether instead of storing an empty
  // one.
  const Json& signs = properties(id, 3);
  EXPECT_FALSE(signs.contains("track_name"));
  EXPECT_EQ(signs["forced_track"], false);
  EXPECT_EQ(signs["flag_commentary"], true);

  ASSERT_EQ(done.results.size(), 1u);
  const Json& result = done.results[0];
  EXPECT_EQ(result["status"], "ok");
  // No new stem was asked for, so the remuxed file takes the original's own path.
  EXPECT_EQ(result["output_path"], file.string());
  EXPECT_GT(result["output_size_mb"].get<double>(), 0.0);
  EXPECT_EQ(result["retained_video"].size(), 1u);
  ASSERT_EQ(result["retained_audio"].size(), 2u);
  // The retained lists describe the tracks as written: the first audio entry already shows the
  // edited language, not the original English.
  EXPECT_EQ(result["retained_audio"][0]["language_ietf"], "fr-CA");
  EXPECT_EQ(result["retained_subs"].size(), 1u);
  EXPECT_EQ(done.messages, (Json{{"errors", Json::array()}, {"warnings", Json::array()}}));
  // Exactly one name may remain: the new file is built beside the original, and a leftover from
  // that would appear here.
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  EXPECT_TRUE(fs::is_empty(box.temp.path()));
}

// All three tracks are kept, which is what allows the file to be edited in place instead of
// remuxed. Properties, tags and a new name are asked for together, so the checks identify the file
// under its new name.
TEST(ProcessInPlace, WritesPropertiesTagsAndTheNewName) {
  Sandbox box;
  fs::path file = box.media / "a.mkv";
  MediaSpec layout;
  layout.audio = {track("eng", "Stereo")};
  layout.subtitles = {track("eng", "SDH", [](TrackSpec& t) { t.hearing_impaired = true; })};
  make_media(file, layout);

  // The first edit names its track by id and uid, the second by id alone. The second also leaves
  // hearing_impaired out, although the subtitles were made with it, so the flag must be gone
  // afterwards.
  Json edits = {track_edit(1, {{"track_uid", uid_of(file, 1)}, {"language_ietf", "pt-BR"},
                               {"hearing_impaired", true}, {"commentary", true}, {"name", "Dub"}}),
                track_edit(2, {{"language_ietf", "sr-Latn"}, {"forced", true}, {"name", ""}})};
  auto done = process(box, {selection(0, file, {0, 1, 2},
                                      {{"episode_stem", "Show S01E02"}, {"title", "Edited"}, {"title_staged", true},
                                       {"date", "2021-05-06"}, {"track_edits", edits}})});

  fs::path renamed = box.media / "Show S01E02.mkv";
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"Show S01E02.mkv"});
  Json id = identify(renamed);
  EXPECT_EQ(id["container"]["properties"]["title"], "Edited");
  const Json& audio = properties(id, 1);
  EXPECT_EQ(audio["language"], "por");
  EXPECT_EQ(audio["language_ietf"], "pt-BR");
  EXPECT_EQ(audio["track_name"], "Dub");
  EXPECT_EQ(audio["flag_hearing_impaired"], true);
  EXPECT_EQ(audio["flag_commentary"], true);
  EXPECT_EQ(audio["forced_track"], false);
  const Json& subtitles = properties(id, 2);
  EXPECT_EQ(subtitles["language"], "srp");  // the language's own code, whatever its script
  EXPECT_EQ(subtitles["language_ietf"], "sr-Latn");
  EXPECT_EQ(subtitles["forced_track"], true);
  EXPECT_EQ(subtitles["flag_hearing_impaired"], false);
  EXPECT_FALSE(subtitles.contains("track_name"));
  // The title is stored as a tag as well as in the container, and the one date fills both
  // DATE_RELEASED and DATE_RECORDED. Once the encoder's tag is taken out, the comparison is exact,
  // order included.
  auto global = tags_of(renamed).global;
  std::erase_if(global, [](const auto& simple) { return simple.name == "ENCODER"; });  // from ffmpeg
  EXPECT_EQ(global, (std::vector<tarnwick::SimpleTag>{
                                         {"TITLE", "Edited"}, {"DATE_RELEASED", "2021-05-06"},
                                         {"DATE_RECORDED", "2021-05-06"}}));

  ASSERT_EQ(done.results.size(), 1u);
  EXPECT_EQ(done.results[0]["status"], "ok");
  // The name is given without its extension, while output_path holds the full path after the
  // rename.
  EXPECT_EQ(done.results[0]["episode_name"], "Show S01E02");
  EXPECT_EQ(done.results[0]["output_path"], renamed.string());
  EXPECT_EQ(done.results[0]["retained_audio"][0]["language_ietf"], "pt-BR");
  EXPECT_TRUE(fs::is_empty(box.temp.path()));  // the tags file is gone
}

TEST(ProcessTags, MergedIntoTheGlobalTagByBothPaths) {
  // The title and the date sit in two separate tags with targets of their own. After the run the
  // title has moved to the global tag, which leaves the 70 tag empty, so it is dropped. The 30 tag
  // gives up its date, whose old value 1999 is replaced by 2020-01-01, but survives because it
  // still holds ARTIST: one other tag remains.
  const std::string fragmented =
      "<Tags><Tag><Targets><TargetTypeValue>70</TargetTypeValue></Targets>"
      "<Simple><Name>TITLE</Name><String>Frag</String></Simple></Tag>"
      "<Tag><Targets><TargetTypeValue>30</TargetTypeValue></Targets>"
      "<Simple><Name>DATE_RELEASED</Name><String>1999</String></Simple>"
      "<Simple><Name>ARTIST</Name><String>A</String></Simple></Tag></Tags>";
  // Empty targets make this the global tag itself. Removing the title must leave its neighbour
  // COMMENT alone.
  const std::string titled =
      "<Tags><Tag><Targets /><Simple><Name>TITLE</Name><String>Old</String></Simple>"
      "<Simple><Name>COMMENT</Name><String>keep</String></Simple></Tag></Tags>";
  using Simple = std::vector<tarnwick::SimpleTag>;
  struct Case {
    const char* what;
    std::string tags;
    Json changes;
    Simple global;
    // How many tags besides the global one should remain. Where it isn't zero, the first of them
    // is expected to be the 30 tag holding nothing but ARTIST, so a new case with other tags needs
    // that check widened.
    size_t other_tags;
  };
  const Case cases[] = {
      {"fragmented title moves, emptied 70 tag goes", fragmented, {{"date", "2020-01-01"}},
       {{"TITLE", "Frag"}, {"DATE_RELEASED", "2020-01-01"}, {"DATE_RECORDED", "2020-01-01"}}, 1},
      {"empty title removes it", titled, {{"title", ""}, {"title_staged", true}}, {{"COMMENT", "keep"}}, 0},
  };
  for (const auto& c : cases) {
    // The same expectations hold for both ways of writing a file: keeping only track 0 forces a
    // remux, and keeping both tracks edits in place. The track count checked below, 1 or 2,
    // confirms which selection was applied.
    for (bool remux : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (remux ? ", remux" : ", in place"));
      Sandbox box;
      fs::path file = box.media / "a.mkv";
      MediaSpec layout;
      layout.audio = {track("eng")};
      make_media(file, layout);
      write_file(box.data_home / "tags.xml", c.tags);
      // The tags are put on after the file is made and take the place of its global tags, so no
      // ENCODER tag needs filtering out of the comparison below.
      run_checked({"mkvpropedit", "--quiet", file.string(), "--tags", "global:" + (box.data_home / "tags.xml").string()});

      auto done = process(box, {selection(0, file, remux ? std::vector<uint64_t>{0} : std::vector<uint64_t>{0, 1},
                                          c.changes)});
      ASSERT_EQ(done.results.size(), 1u);
      EXPECT_EQ(done.results[0]["status"], "ok") << done.messages;
      EXPECT_EQ(identify(file)["tracks"].size(), remux ? 1u : 2u);
      FileTags tags = tags_of(file);
      EXPECT_EQ(tags.global, c.global);
      ASSERT_EQ(tags.others.size(), c.other_tags);
      if (c.other_tags) {
        EXPECT_EQ(tags.others[0], (tarnwick::DeliveredTag{30, {{"ARTIST", "A"}}}));
      }
    }
  }
}

// Both tracks are kept and the stem is the file's own, yet the file has to be remuxed, since
// mkvpropedit edits only Matroska files. The output takes the .mkv extension, and the .mp4 leaves
// the folder.
TEST(ProcessRemux, TurnsAnMp4IntoMatroska) {
  Sandbox box;
  fs::path file = box.media / "clip.mp4";
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(file, layout);

  auto done = process(box, {selection(0, file, {0, 1}, {{"episode_stem", "clip"}})});

  fs::path output = box.media / "clip.mkv";
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"clip.mkv"});
  Json id = identify(output);
  EXPECT_EQ(id["container"]["type"], "Matroska");
  EXPECT_EQ(id["tracks"].size(), 2u);
  ASSERT_EQ(done.results.size(), 1u);
  EXPECT_EQ(done.results[0]["status"], "ok");
  EXPECT_EQ(done.results[0]["output_path"], output.string());
  // The size is in units of 1,048,576 bytes and is not rounded: a file of 524,288 bytes would give
  // 0.5. The tolerance of 1e-12 allows for floating-point error alone, so a value rounded for
  // display would fail.
  EXPECT_NEAR(done.results[0]["output_size_mb"].get<double>(), double(fs::file_size(output)) / 1048576.0, 1e-12);
}

// A change of name alone must not touch the contents, so the files are compared byte for byte.
// Selections are worked through in order, and the second meets the name that the first has just
// taken.
TEST(ProcessRename, RenamesWithoutRewritingOrReplacing) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv";
  make_media(a, MediaSpec{});
  // The title makes the two files differ, so the byte comparisons below can tell which of them
  // ended up under which name.
  MediaSpec other;
  other.title = "Other";
  make_media(b, other);
  std::string a_bytes = read_file(a), b_bytes = read_file(b);

  // The first file takes the free name "c"; the second then asks for it too.
  auto done = process(box, {selection(0, a, {0}, {{"episode_stem", "c"}}),
                            selection(1, b, {0}, {{"episode_stem", "c"}})});

  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"b.mkv", "c.mkv"}));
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
  // No output was written for the skipped file, so its size is null, yet the lists of retained
  // tracks are still filled in.
  EXPECT_EQ(skipped["output_size_mb"], nullptr);
  EXPECT_EQ(skipped["retained_video"].size(), 1u);
  EXPECT_EQ(done.messages["errors"],
            Json::array({{{"path", b.string()}, {"message", "skipped: \"c.mkv\" already exists in this folder"}}}));
}

TEST(ProcessRemux, AFileChangedSinceIdentificationIsLeftAsItIs) {
  // Between identification and Remux the file is rewritten with a track
  // fewer, or cut short; the remux would read the new contents against the
  // old record, so the file is not touched at all.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  // In the first case the file goes from tracks 0, 1 and 2 to just 0 and 1, so the selected track
  // 2 no longer exists. In the second, only the first 3000 bytes are left.
  const Case cases[] = {
      {"rewritten with a track fewer",
       [](const fs::path& file) {
         MediaSpec fewer;
         fewer.audio = {track("eng")};
         make_media(file, fewer);
       }},
      {"cut short", [](const fs::path& file) { write_file(file, read_file(file).substr(0, 3000)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    fs::path file = box.media / "a.mkv";
    MediaSpec layout;
    layout.audio = {track("eng"), track("jpn")};
    make_media(file, layout);

    // A live session is needed here, since the file has to change after identification has
    // finished and before processing starts; a script handed over whole leaves no gap for that.
    LiveCli cli(box);
    identify_in(cli, file);
    c.change(file);
    // The baseline is the file as changed, not as first made: the run has to leave the newer
    // contents alone, not bring back what was identified.
    std::string changed = read_file(file);
    cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0, 2})})}}));
    cli.send(call("process", {{"onEvent", channel_arg(2)}}));
    Json done = cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
    cli.send(call("get_results"));
    Json messages = cli.reply_to("get_results")["ok"];
    cli.send(call("get_process_results"));
    Json results = cli.reply_to("get_process_results")["ok"];
    EXPECT_EQ(cli.finish(), 0);

    EXPECT_EQ(done["error_count"], 1);
    EXPECT_EQ(messages["errors"], Json::array({{{"path", file.string()},
                                                {"message", "changed during processing; left as it is"}}}));
    // the results window's row gives the same reason
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["message"], "changed during processing; left as it is");
    EXPECT_EQ(read_file(file), changed);
    EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  }
}

// A copy of the harness whose "mkvmerge" identifies with the real one and
// otherwise acts as TARNWICK_TEST_MKVMERGE says; it has no mkvextract.
class StubbedTools {
 public:
  // The program uses the tools in the mkvtoolnix folder beside it, so giving it a folder of its
  // own is what swaps the tools. The hard link saves copying the binary; it fails when the
  // temporary folder is on another file system, and the copy then takes over.
  StubbedTools() {
    fs::path program = folder_ / "tarnwick-cli";
    std::error_code linked;
    fs::create_hard_link(TARNWICK_CLI, program, linked);
    if (linked) fs::copy_file(TARNWICK_CLI, program);
    // Identification has to work in each mode, or no file would get as far as processing, so
    // --identify goes to the real tool first. Inside the script mkvmerge is looked up on the PATH,
    // which leads to the installed one and not back to this script. In astray-seek, the entry
    // found is a two-byte id followed by a one-byte size, so its value starts 3 bytes after the
    // match.
    write_file(folder_ / "mkvtoolnix" / "mkvmerge",
               "#!/bin/sh\n"
               "[ \"$1\" = --identify ] && exec mkvmerge \"$@\"\n"
               "case \"$TARNWICK_TEST_MKVMERGE\" in\n"
               "  error-line) echo 'one line' >&2; exit 2;;\n"
               "  silent-warning) mkvmerge \"$@\" >/dev/null; exit 1;;\n"
               "  spoken-warning) mkvmerge \"$@\" >/dev/null; echo '  careful  ' >&2; exit 1;;\n"
               "  unreadable) printf '\\377\\n' >&2; exit 3;;\n"
               "  killed) kill -9 $$;;\n"
               // the command line comes as "@options.json", a JSON array starting with "-o", OUTPUT
               "  no-audio) out=$(sed -e 's/^\\[\"-o\",\"\\([^\"]*\\)\".*/\\1/' \"${1#@}\") &&\n"
               "            mkvmerge \"$@\" >/dev/null && mkvmerge -q -o \"$out.part\" --no-audio \"$out\" &&\n"
               "            mv \"$out.part\" \"$out\";;\n"
               // the first seek position's first byte made 0xFF: the entry points astray
               "  astray-seek) out=$(sed -e 's/^\\[\"-o\",\"\\([^\"]*\\)\".*/\\1/' \"${1#@}\") &&\n"
               "            mkvmerge \"$@\" >/dev/null &&\n"
               "            at=$(LC_ALL=C grep -obUaP '\\x53\\xac' \"$out\" | head -n 1 | cut -d: -f1) &&\n"
               "            printf '\\377' | dd of=\"$out\" bs=1 seek=$((at + 3)) count=1 conv=notrunc 2>/dev/null;;\n"
               "  *) exec mkvmerge \"$@\";;\n"
               "esac\n");
    // The script has just been written as plain text; without the execute bit the program could
    // not start it.
    fs::permissions(folder_ / "mkvtoolnix" / "mkvmerge", fs::perms::owner_all);
  }
  // Assigned to a sandbox's program before a run. This object owns the folder the program is in,
  // so it has to outlive the runs that use it.
  fs::path program() const { return folder_ / "tarnwick-cli"; }

 private:
  TempDir folder_;
};

// An error must leave the original's bytes in place, while a warning still replaces the file and
// is only reported. Each case checks the status, the exact message, the list it appears in and the
// state of the file.
TEST(ProcessRemux, JudgesTheToolsExitCodeAndWords) {
  StubbedTools tools;
  struct Case {
    const char* mode;
    // Staging a title makes the run read the existing tags first. That fails here because this
    // tool folder has no mkvextract, and so the tags warning comes about.
    bool staged;
    const char* status;
    std::string message;
  };
  // What the tool says is trimmed, so "  careful  " becomes "careful", and it is preferred to a
  // general message. The byte 0377 is not valid UTF-8, so only the exit code can be given. Death
  // by signal 9 is reported as code -9. The mode "real" matches no branch of the script and runs
  // the true mkvmerge, which leaves the tags warning alone to be seen.
  const Case cases[] = {
      {"error-line", false, "error", "one line"},
      {"unreadable", false, "error", "mkvmerge exited with code 3 (stderr output unavailable)"},
      {"killed", false, "error", "mkvmerge exited with code -9"},
      {"silent-warning", false, "warning", "mkvmerge reported a warning"},
      {"spoken-warning", true, "warning", "careful"},  // the tool's warning comes before the tags warning
      {"real", true, "warning",
       "existing tags could not be read (mkvextract launch failed: No such file or directory); "
       "tag data may have been overwritten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Sandbox box;
    box.program = tools.program();
    fs::path file = box.media / "a.mkv";
    MediaSpec layout;
    layout.title = "Old";
    layout.audio = {track("eng")};
    make_media(file, layout);
    std::string original = read_file(file);

    // The env prefix carries the mode through the program to the script it starts.
    auto done = process(box, {selection(0, file, {0}, {{"title", "New"}, {"title_staged", c.staged}})}, {},
                        std::string("env TARNWICK_TEST_MKVMERGE=") + c.mode);

    ASSERT_EQ(done.results.size(), 1u) << done.run.lines.size();
    EXPECT_EQ(done.results[0]["status"], c.status);
    const Json& listed = done.messages[std::string(c.status) == "error" ? "errors" : "warnings"];
    EXPECT_EQ(listed, Json::array({{{"path", file.string()}, {"message", c.message}}}));
    EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
    EXPECT_TRUE(fs::is_empty(box.temp.path()));
    if (std::string(c.status) == "error") {
      EXPECT_EQ(read_file(file), original);
    } else {
      EXPECT_EQ(identify(file)["tracks"].size(), 1u);
    }
    // The old tags could not be read, so there was nothing to merge with: the global tag holds
    // only the new title, which is what the warning tells the user.
    if (c.staged) {
      auto global = tags_of(file).global;
      EXPECT_EQ(global, (std::vector<tarnwick::SimpleTag>{{"TITLE", "New"}}));
    }
  }
}

TEST(ProcessRemux, ShutdownDuringARemuxLeavesTheOriginal) {
  Sandbox box;
  fs::path file = box.media / "a.mkv";
  make_slow_to_remux(file);
  std::string original = read_file(file);

  LiveCli cli(box);
  identify_in(cli, file);
  cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0})})}}));
  cli.send(call("process", {{"onEvent", channel_arg(2)}}));
  // Waiting for this event puts the shutdown inside the remux. Closing the input at once could
  // stop the run before mkvmerge had started, and the test would then prove nothing.
  ASSERT_FALSE(cli.event_on(2, remuxing).is_null());
  cli.close_input();  // the harness runs the shutdown steps: cancel, close the job, wait
  Json done = cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
  EXPECT_EQ(cli.finish(), 0);

  // Stopped, the file is neither done nor failed: left as it was.
  EXPECT_EQ(done["error_count"], 0);
  EXPECT_EQ(read_file(file), original);
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  EXPECT_TRUE(fs::is_empty(box.temp.path()));
}

// A killed program cannot tidy up, so this follows its two leftovers: the unfinished output beside
// the original and the options file in the temporary folder. Different later starts remove them,
// the second with any verb, the first with a run that reaches the media folder.
TEST(ProcessRemux, KilledHarnessLeavesTheOriginalAndTheNextRunSweeps) {
  Sandbox box;
  fs::path file = box.media / "a.mkv", other = box.media / "b.mkv";
  make_slow_to_remux(file);
  make_media(other, MediaSpec{});
  std::string original = read_file(file);

  // Kept outside the block because both leftovers carry the dead program's process id in their
  // names, and the session itself is gone by then.
  pid_t killed = 0;
  {
    LiveCli cli(box);
    identify_in(cli, file);
    cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0})})}}));
    cli.send(call("process", {{"onEvent", channel_arg(2)}}));
    ASSERT_FALSE(cli.event_on(2, remuxing).is_null());
    killed = cli.pid();
    cli.kill_hard();
  }
  // The unfinished output is named after the original's stem, the process id and a counter:
  // process 4321 would leave a.tarnwick-4321-0.tmp.mkv.
  std::string leftover = "a.tarnwick-" + std::to_string(killed) + "-0.tmp.mkv";
  // mkvmerge dies with the harness; give the kernel a moment to deliver it.
  // ("[a]" keeps pgrep from finding the shell that runs it.)
  std::string still_writing = "pgrep -f '[a]" + leftover.substr(1) + "' >/dev/null";
  // pgrep exits with 0 for as long as it finds a process with the leftover's name on its command
  // line. The loop waits at most 50 times 100 ms, 5 seconds, and the check after it asks once
  // more.
  for (int i = 0; i < 50 && ::system(still_writing.c_str()) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(::system(still_writing.c_str()), 0) << "mkvmerge outlived the harness";
  EXPECT_EQ(read_file(file), original);
  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"a.mkv", leftover, "b.mkv"}));
  // The options file mkvmerge was given stays until a start sweeps it: any
  // verb's, which reads no folder of media here.
  const std::string options = "tarnwick-options-" + std::to_string(killed) + "-1.json";
  EXPECT_EQ(names_in(box.temp.path()), std::vector<std::string>{options});
  TempDir empty;
  // The folder to probe is empty, so the start itself does the sweeping, and it says nothing about
  // it on standard error.
  EXPECT_EQ(verb_errors_in(box, {"probe", empty.path().string()}), "");
  // The names are read only if the check fails, and then the folder holds at least one; front() is
  // therefore not called on an empty list.
  EXPECT_TRUE(fs::is_empty(box.temp.path())) << names_in(box.temp.path()).front();

  // Only b.mkv is scanned, which makes it index 0, but the unfinished output of a.mkv in the same
  // folder has to go as well.
  auto done = process(box, {selection(0, other, {0}, {{"episode_stem", "c"}})}, other);
  ASSERT_EQ(done.results.size(), 1u);
  EXPECT_EQ(done.results[0]["status"], "ok");
  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"a.mkv", "c.mkv"}));
}

// The two files fail at different steps: the first drops a track, so a new file has to be made in
// the folder, and the second keeps its tracks and fails at the rename. Both originals must come
// through byte for byte.
TEST(ProcessFolders, ReadOnlyFolderGivesClearErrors) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv";
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(a, layout);
  make_media(b, layout);
  std::string a_bytes = read_file(a), b_bytes = read_file(b);
  // Read and search rights are given to everyone, not just to the owner, so that the ordinary user
  // chosen below can still find and identify the files.
  fs::permissions(box.media.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root may write anywhere; the run then goes as an ordinary user.
  std::string run_as;
  if (::geteuid() == 0) {
    if (::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "running as root without setpriv";
    run_as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // The other user has to be able to write temporary and stored files. The media folder is left
    // out on purpose, so it is the only place where writing is refused.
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

// Goes through the whole exchange as one script and checks replies and events exactly, with a
// success, a rename, a name clash and two unreadable files side by side. It then starts a second
// run to show that the first used up the stored list.
TEST(ProcessFlow, ScanProbeSelectProcessThroughTheHarness) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv", c = box.media / "c.mkv";
  for (const auto& file : {a, b, c}) make_media(file, MediaSpec{});
  write_file(box.media / "broken1.mkv", "not a media file");
  write_file(box.media / "broken2.mkv", "not one either");

  // The indices count identified files only. Both broken files sort before c.mkv, yet c.mkv is
  // index 2, not 4, because files that fail identification take no place in the list.
  Json first = {selection(0, a, {0}, {{"title", "A title"}, {"title_staged", true}}),
                selection(1, b, {0}, {{"episode_stem", "B2"}}),
                selection(2, c, {0}, {{"episode_stem", "a"}})};
  // A list lacking one field is sent after the good one. It has to be refused as a whole, and the
  // run that follows must still use the list stored before it.
  Json missing_field = {selection(0, a, {0})};
  missing_field[0].erase("title_staged");
  CliRun run = run_cli({call("scan", {{"paths", {box.media.path().string()}}}),
                        call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                        call("set_selections", {{"selections", first}}),
                        call("set_selections", {{"selections", missing_field}}),
                        call("process", {{"onEvent", channel_arg(2)}}), wait_for(2),
                        call("get_process_results"), call("get_results"),
                        call("process", {{"onEvent", channel_arg(3)}}), wait_for(3)},
                       box.data_home.path(), box.cli());

  ASSERT_EQ(run.exit_status, 0);
  // There are two replies of the same name to compare, so they are gathered from the output lines
  // in the order in which they came.
  std::vector<Json> stored;
  for (const auto& line : run.lines)
    if (line.contains("reply") && line["reply"] == "set_selections") stored.push_back(line);
  EXPECT_EQ(stored, (std::vector<Json>{{{"reply", "set_selections"}, {"ok", nullptr}},
                                       {{"reply", "set_selections"},
                                        {"err", "invalid args `selections` for command `set_selections`: "
                                                "missing field `title_staged`"}}}));
  // Percentages are single-precision values, so the expected ones are built through the same
  // conversion; the text comparison further down pins how 33.333336 is spelled. With the last file
  // finished the value is 99.99, not 100: the end of the run is told by the done event.
  auto pct = [](float value) { return tarnwick::float32_json(value); };
  EXPECT_EQ(run.events(2),
            (std::vector<Json>{
                {{"type", "progress"}, {"done", 1}, {"total", 3}, {"overall_pct", pct(33.333336f)}},
                {{"type", "progress"}, {"done", 2}, {"total", 3}, {"overall_pct", pct(66.66667f)}},
                {{"type", "progress"}, {"done", 3}, {"total", 3}, {"overall_pct", pct(99.99f)}},
                {{"type", "done"}, {"total", 3}, {"error_count", 1}, {"warning_count", 0}, {"probe_failure_count", 2}},
            }));
  EXPECT_EQ(run.events(2)[0].dump(), R"({"type":"progress","done":1,"total":3,"overall_pct":33.333336})");

  const Json& results = run.reply("get_process_results");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["status"], "ok");
  EXPECT_EQ(results[1]["status"], "ok");
  EXPECT_EQ(results[1]["output_path"], (box.media / "B2.mkv").string());
  EXPECT_EQ(results[2]["status"], "error");
  const Json& messages = run.reply("get_results");
  ASSERT_EQ(messages["errors"].size(), 3u);
  // The two identification failures are compared as a set, which leaves their order open; the
  // failed selection has to come after them.
  std::set<std::string> failed = {messages["errors"][0]["path"], messages["errors"][1]["path"]};
  EXPECT_EQ(failed, (std::set<std::string>{(box.media / "broken1.mkv").string(), (box.media / "broken2.mkv").string()}));
  EXPECT_EQ(messages["errors"][2],
            (Json{{"path", c.string()}, {"message", "skipped: \"a.mkv\" already exists in this folder"}}));
  EXPECT_EQ(messages["warnings"], Json::array());
  EXPECT_EQ(identify(a)["container"]["properties"]["title"], "A title");
  // The names are compared in byte order, where capitals sort before small letters, so B2.mkv
  // comes ahead of a.mkv.
  EXPECT_EQ(names_in(box.media.path()),
            (std::vector<std::string>{"B2.mkv", "a.mkv", "broken1.mkv", "broken2.mkv", "c.mkv"}));

  // Nothing stored any more: the second run only reports the failures.
  EXPECT_EQ(run.events(3), (std::vector<Json>{{{"type", "done"}, {"total", 0}, {"error_count", 0},
                                                {"warning_count", 0}, {"probe_failure_count", 2}}}));
}

// ---- values, selections and names that cannot reach the wrong file ----

namespace {

// One chapter at the start, in mkvmerge's simple chapter format.
void add_chapter(const fs::path& file, const fs::path& scratch) {
  // The chapter is there to be lost: if a title were taken for an option or an options file,
  // --no-chapters would remove it, and the count of chapters would show that.
  write_file(scratch, "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Start\n");
  run_checked({"mkvpropedit", "--quiet", file.string(), "--chapters", scratch.string()});
}

// A snapshot of each regular file below the folder, keyed by its path relative to that folder. Two
// snapshots are equal only if names and bytes both agree, and a rename shows as the same contents
// under another key.
std::map<std::string, std::string> contents_of(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) contents[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return contents;
}

}  // namespace

TEST(ProcessValues, TitlesAndNamesReachTheToolsAsValues) {
  struct Case {
    const char* what;
    std::string title;
    bool staged;
    std::optional<std::string> name;
    // With the title unstaged and no name to set, an in-place run would have nothing to write, so
    // such a case means something only when mkvmerge has to carry the title over.
    bool remux_only;
  };
  // Each of these was once read as an options file or as options; "--no-chapters" would drop the chapter.
  const Case cases[] = {
      {"the file's own title starts with @", "@Home Movies", false, std::nullopt, true},
      {"a staged title names an options file", "@INJECT", true, std::nullopt, false},
      {"a title and a name spelled as options", "--no-chapters", true, "--title", false},
  };
  for (const auto& c : cases) {
    for (bool remux : {true, false}) {
      if (c.remux_only && !remux) continue;
      SCOPED_TRACE(std::string(c.what) + (remux ? ", remux" : ", in place"));
      Sandbox box;
      fs::path file = box.media / "a.mkv";
      fs::path injected = box.data_home / "inject.json";
      // A valid options file, so reading it would have visible effects: the title would become
      // "injected" and the chapter would be gone.
      write_file(injected, R"(["--no-chapters", "--title", "injected"])");
      // The options file is in a sandbox made afresh in each round, so the table holds a marker
      // that is swapped here for @ and the real path.
      std::string title = c.title == "@INJECT" ? "@" + injected.string() : c.title;
      MediaSpec layout;
      layout.audio = {track("eng"), track("jpn")};
      make_media(file, layout);
      add_chapter(file, box.data_home / "chapters.txt");
      run_checked({"mkvpropedit", "--quiet", file.string(), "--set", "title=" + title});  // read as it is

      Json edits = Json::array();
      if (c.name) edits.push_back(track_edit(1, {{"name", *c.name}}));
      // The file has tracks 0, 1 and 2: leaving out track 2 forces a remux, and naming all three
      // edits in place. The title is sent in both, even where it is not staged.
      auto done = process(box, {selection(0, file, remux ? std::vector<uint64_t>{0, 1} : std::vector<uint64_t>{0, 1, 2},
                                          {{"title", title}, {"title_staged", c.staged}, {"track_edits", edits}})});

      ASSERT_EQ(done.results.size(), 1u);
      EXPECT_EQ(done.results[0]["status"], "ok") << done.messages;
      Json id = identify(file);
      EXPECT_EQ(id["container"]["properties"]["title"], title);
      EXPECT_EQ(id["chapters"].size(), 1u);
      EXPECT_EQ(id["tracks"].size(), remux ? 2u : 3u);
      if (c.name) {
        EXPECT_EQ(properties(id, 1)["track_name"], *c.name);
      }
      EXPECT_TRUE(fs::is_empty(box.temp.path()));  // options and tags files are gone
    }
  }
}

// One good list is stored, then each refused list is sent after it, and the run at the end must
// carry out the good list and nothing else. The file contents before and after are compared as a
// whole, so a stray write or rename in the media folder would show.
TEST(ProcessSelections, HostileSelectionsAreRefusedAndChangeNothing) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv";
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  layout.subtitles = {track("eng")};
  make_media(a, layout);
  make_media(b, MediaSpec{});
  auto before = contents_of(box.media.path());
  // The uid of track 3, used below in an edit for track 1: it is a real uid of the same file, so a
  // check that it merely exists somewhere in the file would let it pass.
  const std::string uid_of_subtitles = uid_of(a, 3);
  // At 102 characters this is longer than a message will quote. The expected error shows the first
  // 64 and an ellipsis, so the slash that makes the name unacceptable is not among the quoted
  // part.
  const std::string long_stem = std::string(100, 'x') + "/y";

  // Probe results in order: a.mkv (video, two audio, subtitles), b.mkv (video).
  auto on_a = [&](Json changes = Json::object()) { return selection(0, a, {0, 1, 2, 3}, changes); };
  struct Case {
    Json selections;
    std::string error;
  };
  fs::path renamed = box.media / "b1.mkv";  // b.mkv, renamed from the window before the selections are sent
  // Each entry is one complete list and the single error it has to give. The number after
  // "selection" is the place in that list, not the probe index: in the third entry the first
  // selection is fine and the second, number 1, is refused.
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
  // The cases follow the good list in table order, which is what later lets each reply be matched
  // to its case by position.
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
  // One more reply than there are cases, for the good list sent first. Reply i + 1 therefore
  // belongs to case i.
  ASSERT_EQ(replies.size(), std::size(cases) + 1);
  EXPECT_EQ(replies[0]["ok"], nullptr);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(replies[i + 1]["err"], (Json{{"Other", cases[i].error}})) << i;
  EXPECT_EQ(run.reply("get_results"), (Json{{"errors", Json::array()}, {"warnings", Json::array()}}));
  auto after = contents_of(box.media.path());
  auto expected = before;
  // The window's rename and the stored selection take b.mkv to b1.mkv and on to kept.mkv with its
  // bytes unchanged. The contents have to be copied to the new key before the old one is erased.
  expected["kept.mkv"] = expected["b.mkv"];
  expected.erase("b.mkv");
  // Compared inside EXPECT_TRUE so that a failure prints this short message; EXPECT_EQ would print
  // the bytes of the media files.
  EXPECT_TRUE(after == expected) << "the files changed";
}

TEST(ProcessSelections, ASecondRunWhileOneWorksIsRefused) {
  Sandbox box;
  fs::path slow = box.media / "a.mkv", other = box.media / "b.mkv";
  make_slow_to_remux(slow);
  make_media(other, MediaSpec{});

  LiveCli cli(box);
  identify_in(cli, box.media.path());
  cli.send(call("set_selections", {{"selections", Json::array({selection(0, slow, {0})})}}));
  cli.send(call("process", {{"onEvent", channel_arg(2)}}));
  // The reply to process comes when the run has been accepted, not when it has ended; the end is
  // announced on the channel.
  EXPECT_EQ(cli.reply_to("process")["ok"], nullptr);
  ASSERT_FALSE(cli.event_on(2, remuxing).is_null());
  // Storing selections is allowed during a run and does not affect it: the first run still reports
  // a total of 1. Only the second call to process is refused, and the refusal must not throw away
  // the list stored here.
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

// The real folder and a folder of links are both scanned, so one file can be reached by two paths.
// It has to be listed once, rewritten where it really is, and still be reachable through an
// unchanged link.
TEST(ProcessLinks, ALinkedFileIsRewrittenThroughItsTargetAndTheLinkStays) {
  Sandbox box;
  fs::path target = box.media / "real" / "a.mkv", link = box.media / "links" / "a.mkv";
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  fs::create_directories(target.parent_path());
  fs::create_directories(link.parent_path());
  make_media(target, layout);
  fs::create_symlink(target, link);
  // This folder is not given to the scan, which is what makes the second link lead outside.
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
  // The link still points to the same path: the new file took the place of the target, not of the
  // link.
  EXPECT_EQ(fs::read_symlink(link), target);
  EXPECT_EQ(identify(target)["tracks"].size(), 2u);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"a.mkv"});
}

TEST(ProcessNames, NamesThatAreNotUtf8AreRefusedAtIdentification) {
  Sandbox box;
  // The bad names, and a file under the name a lossy reading gives the first.
  fs::path bad_file = box.media / "\xFF.mkv", bad_folder = box.media / "\xFE" / "b.mkv";
  fs::path lossy = box.media / "\uFFFD.mkv";
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  // Each file is made under a plain name and then moved, so only the move itself has to deal with
  // the unusual bytes.
  for (const auto& path : {bad_file, bad_folder, lossy}) {
    fs::path made = box.temp / "made.mkv";
    make_media(made, layout);
    fs::create_directories(path.parent_path());
    fs::rename(made, path);
  }
  std::string bad_bytes = read_file(bad_file);

  std::vector<Json> script = process_script(box.media.path(), Json::array({selection(0, lossy, {0, 1})}));
  // Position 3 is directly after the wait for identification, so the failures are asked for once
  // they are known and before the selections are stored.
  script.insert(script.begin() + 3, call("get_probe_failures"));
  CliRun run = run_cli(script, box.data_home.path(), box.cli());

  std::set<Json> failures;
  for (const auto& failure : run.reply("get_probe_failures")) failures.insert(failure);
  EXPECT_EQ(failures, (std::set<Json>{
                          {{"path", tarnwick::path_text(bad_file)},
                           {"message", "file name is not valid UTF-8: rename the file and try again"}},
                          {{"path", tarnwick::path_text(bad_folder)},
                           {"message", "folder name is not valid UTF-8: rename the folder and try again"}}}));
  // The file with the replacement character in its name is the only one identified, which is why
  // it is index 0. Dropping one of its tracks rewrites it, and that must not touch the file whose
  // name merely looks the same once converted.
  ASSERT_EQ(run.reply("get_process_results").size(), 1u) << run.reply("set_selections");
  EXPECT_EQ(run.reply("get_process_results")[0]["status"], "ok");
  EXPECT_EQ(identify(lossy)["tracks"].size(), 2u);
  EXPECT_EQ(read_file(bad_file), bad_bytes);  // the other file is untouched
}

// Control characters are refused in a new name, as the hostile selections show, but a file that
// already has one in its name can still be processed as long as it keeps that name.
TEST(ProcessNames, AnExistingNameWithAControlCharacterIsProcessedUnderIt) {
  Sandbox box;
  const fs::path file = box.media / "line\nbreak.mkv";
  make_media(file, MediaSpec{});

  auto done = process(box, {selection(0, file, {0}, {{"title", "New"}, {"title_staged", true}})});

  EXPECT_EQ(done.messages, (Json{{"errors", Json::array()}, {"warnings", Json::array()}}));
  EXPECT_EQ(identify(file)["container"]["properties"]["title"], "New");
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"line\nbreak.mkv"});
}

// The stored selection means b.mkv, at index 1 of two files. The second scan leaves a.mkv alone in
// the list, so the selection no longer fits and has to be checked again when processing starts.
// Without that check, an old index could point at another file.
TEST(ProcessSelections, AnIdentificationSinceTheyWereStoredIsNoticed) {
  Sandbox box;
  fs::path a = box.media / "a.mkv", b = box.media / "b.mkv";
  make_media(a, MediaSpec{});
  make_media(b, MediaSpec{});
  std::string b_bytes = read_file(b);

  CliRun run = run_cli({call("scan", {{"paths", {box.media.path().string()}}}),
                        call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                        call("set_selections", {{"selections", {selection(1, b, {0}, {{"episode_stem", "c"}})}}}),
                        call("scan", {{"paths", {a.string()}}}), call("probe_files", {{"onEvent", channel_arg(2)}}),
                        wait_for(2), call("process", {{"onEvent", channel_arg(3)}})},
                       box.data_home.path(), box.cli());

  // The list was valid when it was stored, so the refusal below comes from the later check and not
  // from this one.
  EXPECT_EQ(run.reply("set_selections"), nullptr);
  EXPECT_EQ(run.reply("process"), (Json{{"Other", "selection 0: probe_index 1 is out of range (identified files: 1)"}}));
  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"a.mkv", "b.mkv"}));
  EXPECT_EQ(read_file(b), b_bytes);
}

TEST(ProcessRemux, FaultyOutputIsRejected) {
  StubbedTools tools;
  // mkvmerge succeeds, but its output has lost the kept audio track, or a
  // seek head entry that points astray.
  struct Case {
    const char* mode;
    // The message is compared by its start and end because the part between them names the entry
    // that failed. An empty end matches any text, so the first case puts its whole message in the
    // start.
    std::string message_start, message_end;
  };
  // Tracks 0 and 1 are kept, so two are expected; the script then strips the audio from a finished
  // output and leaves one. The tool still exits with 0, so only the program's own check of the new
  // file can notice.
  const Case cases[] = {
      {"no-audio", "remux check failed: expected 2 tracks, found 1; the original was kept", ""},
      {"astray-seek", "remux check failed: the seek head's entry for ", "; the original was kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Sandbox box;
    box.program = tools.program();
    fs::path file = box.media / "a.mkv";
    MediaSpec layout;
    layout.audio = {track("eng"), track("jpn")};
    make_media(file, layout);
    std::string original = read_file(file);

    auto done = process(box, {selection(0, file, {0, 1})}, {}, std::string("env TARNWICK_TEST_MKVMERGE=") + c.mode);

    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0]["status"], "error");
    ASSERT_EQ(done.messages["errors"].size(), 1u);
    std::string message = done.messages["errors"][0]["message"];
    EXPECT_TRUE(message.starts_with(c.message_start) && message.ends_with(c.message_end)) << message;
    EXPECT_EQ(read_file(file), original);
    EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  }
}

namespace {

// mkvpropedit under strace, which stops it (SIGSTOP) right after its Nth
// write; it reports its pid and its writes in `state`.
constexpr const char* kStopAtAWrite =
    "#!/bin/sh\n"
    "echo $$ > \"$TARNWICK_TEST_EDITOR/pid\"\n"
    "exec strace -D -o \"$TARNWICK_TEST_EDITOR/trace\" -e trace=write "
    "-e inject=write:signal=SIGSTOP:when=\"$TARNWICK_TEST_STOP_AT\" mkvpropedit \"$@\"\n";

// mkvpropedit that finishes the edit, then stops before it exits.
constexpr const char* kStopWhenFinished =
    "#!/bin/sh\n"
    "mkvpropedit \"$@\"\n"
    "echo $$ > \"$TARNWICK_TEST_EDITOR/finished\"\n"
    "kill -STOP $$\n";

// A copy of the harness whose mkvpropedit is `editor`: what happens to the
// file when the harness is killed or quits while the editor is stopped can
// then be seen.
class FreezingEditor {
 public:
  // Only mkvpropedit is replaced; the other two tools are links to the ones beside the real
  // program, so identification and tag reading behave as usual. The tools folder has to be made
  // before the links can go into it.
  explicit FreezingEditor(const char* editor = kStopAtAWrite) {
    fs::path program = folder_ / "tarnwick-cli";
    std::error_code linked;
    fs::create_hard_link(TARNWICK_CLI, program, linked);
    if (linked) fs::copy_file(TARNWICK_CLI, program);
    fs::path tools = folder_ / "mkvtoolnix";
    fs::create_directories(tools);
    for (const char* name : {"mkvmerge", "mkvextract"})
      fs::create_symlink(fs::canonical(fs::path(TARNWICK_CLI).parent_path() / "mkvtoolnix" / name), tools / name);
    write_file(tools / "mkvpropedit", editor);
    fs::permissions(tools / "mkvpropedit", fs::perms::owner_all);
  }
  // strace is installed and may trace here (containers can forbid it).
  static bool available() { return ::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

  fs::path program() const { return folder_ / "tarnwick-cli"; }
  // The state folder is created here because the script writes its pid there before it does
  // anything else. Use a folder of its own for each session, since the pid and the trace of an
  // earlier edit would be read as this one's.
  static std::vector<std::string> env(const fs::path& state, int stop_at) {
    fs::create_directories(state);
    return {"TARNWICK_TEST_EDITOR=" + state.string(), "TARNWICK_TEST_STOP_AT=" + std::to_string(stop_at)};
  }
  // The editor's pid once it has stopped; 0 when it did not within 60 s.
  static pid_t wait_stopped(const fs::path& state) {
    for (int i = 0; i < 600; ++i) {
      // The script writes its pid before the trace begins, so the pid is there once the stop is
      // seen. It is also the editor's own pid: exec keeps it, and strace -D runs the tracer as a
      // separate process, so the traced program stays in the original one.
      if (read_file(state / "trace").find("stopped by SIGSTOP") != std::string::npos)
        return std::stoi(read_file(state / "pid"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }
  // Counts the write calls in the trace. Each is counted whatever it writes to, which is also how
  // strace numbers them when it picks the one to stop at, so the result can be used directly as a
  // range of stopping points.
  static int writes(const fs::path& state) {
    std::string trace = read_file(state / "trace");
    int count = 0;
    for (size_t at = 0; (at = trace.find("write(", at)) != std::string::npos; ++at) ++count;
    return count;
  }

 private:
  TempDir folder_;
};

// Beyond any edit's writes (strace counts to 65535 at most).
constexpr int kNeverStop = 60000;

// Gone, or a zombie nobody has reaped yet.
bool process_ended(pid_t pid) {
  // The state letter follows the program's name, which is in brackets and may hold a bracket
  // itself, hence the search from the end. In "42 (mkvpropedit) Z 1" the letter is two characters
  // after the last bracket. An empty text means that the process has no entry any more.
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  return stat.empty() || (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'Z');
}

// Decodes the file from start to end and throws the result away. With -xerror ffmpeg gives up at
// the first error, run_checked turns that into an exception, and the exception becomes false.
bool decodes(const fs::path& file) {
  try {
    run_checked({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Four tracks, as in a typical episode.
fs::path make_episode(const fs::path& folder) {
  // Track 0 is the video, 1 and 2 the audio and 3 the subtitles. The tests that edit this file in
  // place name all four, since leaving one out would turn the edit into a remux.
  fs::path file = folder / "a.mkv";
  MediaSpec layout;
  layout.title = "Old";
  layout.seconds = 2;
  layout.audio = {track("eng", "Stereo"), track("jpn")};
  layout.subtitles = {track("eng", "Full")};
  make_media(file, layout);
  return file;
}

struct EditCase {
  const char* what;
  Json changes;
};

// One edit that fits where the old values were, and one whose title no
// longer fits, so that mkvpropedit moves elements to the end of the file.
std::vector<EditCase> edit_cases() {
  Json edits = {track_edit(1, {{"language_ietf", "de-AT"}, {"name", "Deutsch"}}),
                track_edit(3, {{"forced", true}, {"name", ""}})};
  // The order matters to callers: the tests for quitting and for the unchecked edit take entry 0
  // because it fits, and the full-disk test takes entry 1 because it makes the file grow.
  return {{"fitting edit", {{"title", "New"}, {"title_staged", true}, {"track_edits", edits}}},
          {"growing edit", {{"title", std::string(20000, 'T')}, {"title_staged", true}, {"date", "2020-02-03"},
                            {"track_edits", edits}}}};
}

// Starts an edit of `file` under the freezing editor and waits until the
// editor has stopped after its `stop_at`th write; the editor's pid.
pid_t start_frozen_edit(LiveCli& cli, const fs::path& file, const Json& changes, const fs::path& state) {
  // Leaves the edit unfinished and the program waiting for it. The caller has to kill the program,
  // or shut it down and wake the editor with SIGCONT; a result of 0 means that there is no stopped
  // editor to act on.
  identify_in(cli, file);
  cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0, 1, 2, 3}, changes)})}}));
  cli.send(call("process", {{"onEvent", channel_arg(2)}}));
  return FreezingEditor::wait_stopped(state);
}

// The file the uninterrupted edit gives, and the number of writes the editor
// makes for it.
std::pair<std::string, int> reference_edit(const FreezingEditor& editor, const fs::path& master, const Json& changes) {
  // Runs under the same strace script as the trials, but with a stopping point that is not
  // reached, so its count uses the same numbering. It starts from a copy of the master, as they
  // do, which lets a finished edit be recognised byte for byte.
  Sandbox box;
  box.program = editor.program();
  fs::path file = box.media / "a.mkv";
  fs::copy_file(master, file);
  fs::path state = box.data_home / "editor";
  LiveCli cli(box, FreezingEditor::env(state, kNeverStop));
  identify_in(cli, file);
  cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0, 1, 2, 3}, changes)})}}));
  cli.send(call("process", {{"onEvent", channel_arg(2)}}));
  cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
  cli.send(call("get_results"));
  EXPECT_EQ(cli.reply_to("get_results")["ok"]["errors"], Json::array());
  EXPECT_EQ(cli.finish(), 0);
  return {read_file(file), FreezingEditor::writes(state)};
}

}  // namespace

TEST(ProcessInPlace, KilledHarnessLeavesTheOriginalOrTheEditedFile) {
  if (!FreezingEditor::available()) GTEST_SKIP() << "strace, able to trace, is needed to stop mkvpropedit mid-edit";
  FreezingEditor editor;
  TempDir masters;
  fs::path master = make_episode(masters.path());
  const std::string original = read_file(master);
  // The first of the damage counters looks at the file at the moment of the kill, the other one
  // after the next scan has had its chance to repair it. The first is expected to be above zero,
  // the second must be zero.
  int trials = 0, damaged_when_killed = 0, damaged = 0, rolled_back = 0, fully_edited = 0;

  for (const auto& edit : edit_cases()) {
    auto [edited, writes] = reference_edit(editor, master, edit.changes);
    ASSERT_TRUE(edited != original) << "the edit changed nothing";
    ASSERT_GT(writes, 3);
    // Every third write, from the first: about 25 trials in all.
    for (int stop_at = 1; stop_at < writes; stop_at += 3) {
      SCOPED_TRACE(std::string(edit.what) + ", killed after write " + std::to_string(stop_at));
      Sandbox box;
      box.program = editor.program();
      fs::path file = box.media / "a.mkv";
      fs::copy_file(master, file);
      fs::path state = box.data_home / "editor";
      pid_t mkvpropedit = 0;
      {
        LiveCli cli(box, FreezingEditor::env(state, stop_at));
        mkvpropedit = start_frozen_edit(cli, file, edit.changes, state);
        ASSERT_NE(mkvpropedit, 0) << "mkvpropedit never stopped";
        cli.kill_hard();
      }
      // Waits up to 100 times 50 ms for the editor to go as well. The file is read only after
      // that, when nothing can write to it any more.
      for (int i = 0; i < 100 && !process_ended(mkvpropedit); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(process_ended(mkvpropedit)) << "mkvpropedit outlived the harness";
      std::string at_kill = read_file(file);
      // Adds 1 when the file is neither the original nor the finished edit, that is, when the kill
      // caught it halfway.
      damaged_when_killed += at_kill != original && at_kill != edited;

      // The next run's scan of the folder finds the dead run's journal.
      box.program = TARNWICK_CLI;
      // A scan is all that is asked for: it has to repair the file before listing it, with no
      // selection and no processing run.
      CliRun next = run_cli({call("scan", {{"paths", {box.media.path().string()}}})}, box.data_home.path(), box.cli());
      EXPECT_EQ(next.reply("scan")["count"], 1);
      EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
      std::string now = read_file(file);
      ++trials;
      // Equal bytes are not taken as enough: the file must also identify with its four tracks and
      // decode without an error, which guards against a reference that was itself faulty.
      bool whole = identify(file)["tracks"].size() == 4 && decodes(file);
      if (now == original && whole)
        ++rolled_back;
      else if (now == edited && whole)
        ++fully_edited;
      else
        ++damaged;
    }
  }
  std::cout << "kill trials: " << trials << ", damaged when killed " << damaged_when_killed << ", damaged after the next scan "
            << damaged << ", rolled back " << rolled_back << ", fully edited " << fully_edited << "\n";
  RecordProperty("kill_trials", trials);
  EXPECT_EQ(damaged, 0);
  EXPECT_GT(damaged_when_killed, 0);  // the trials did land inside the edit
  // Each trial has to end in one of the two good states. This also fails if a trial was counted
  // without being sorted into either.
  EXPECT_EQ(rolled_back + fully_edited, trials);
}

// Shutting down differs from a kill: the program must wait for a running edit instead of cutting
// it off or rolling it back, and the outcome is the finished file.
TEST(ProcessInPlace, QuitDuringTheEditLetsItFinish) {
  if (!FreezingEditor::available()) GTEST_SKIP() << "strace, able to trace, is needed to stop mkvpropedit mid-edit";
  FreezingEditor editor;
  TempDir masters;
  fs::path master = make_episode(masters.path());
  // The edit that fits: one that does not is undone for a remux, which a
  // closing application does not start.
  const EditCase edit = edit_cases()[0];
  auto [edited, writes] = reference_edit(editor, master, edit.changes);
  ASSERT_GT(writes, 3);

  // Stops near the start, in the middle and one write before the last. With 40 writes these are 3,
  // 20 and 39.
  for (int stop_at : {3, writes / 2, writes - 1}) {
    SCOPED_TRACE("quit after write " + std::to_string(stop_at));
    Sandbox box;
    box.program = editor.program();
    fs::path file = box.media / "a.mkv";
    fs::copy_file(master, file);
    fs::path state = box.data_home / "editor";
    LiveCli cli(box, FreezingEditor::env(state, stop_at));
    pid_t mkvpropedit = start_frozen_edit(cli, file, edit.changes, state);
    ASSERT_NE(mkvpropedit, 0) << "mkvpropedit never stopped";
    cli.close_input();  // the harness runs the shutdown steps: cancel, close the job, wait
    // Gives the shutdown time to do the wrong thing: had the program left or ended the editor
    // within these 300 ms, the two checks below would see it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(cli.running()) << "the harness did not wait for the edit";
    EXPECT_FALSE(process_ended(mkvpropedit)) << "shutting down ended the edit";
    ::kill(mkvpropedit, SIGCONT);
    Json done = cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
    EXPECT_EQ(cli.finish(), 0);

    EXPECT_EQ(done["error_count"], 0) << done;
    // The edit went on to its end after SIGCONT, so the file equals the one from the uninterrupted
    // edit.
    EXPECT_TRUE(read_file(file) == edited) << "not the fully edited file";
    EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  }
}

// The edited file is complete here, but the program never got to confirm it. The journal is still
// in place, so the next start undoes even this finished edit.
TEST(ProcessInPlace, EditKilledBeforeItsCheckIsUndoneAtTheNextStart) {
  // The harness is killed while it waits to check the edited file.
  FreezingEditor editor(kStopWhenFinished);
  Sandbox box;
  box.program = editor.program();
  fs::path file = make_episode(box.media.path());
  const std::string original = read_file(file);
  fs::path state = box.data_home / "editor";
  fs::create_directories(state);
  {
    // This script knows no stopping point, so only the state folder is passed on. It runs
    // mkvpropedit to the end and then stops itself, which keeps the program waiting for it to
    // exit.
    LiveCli cli(box, {"TARNWICK_TEST_EDITOR=" + state.string()});
    identify_in(cli, file);
    cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0, 1, 2, 3},
                                                                            edit_cases()[0].changes)})}}));
    cli.send(call("process", {{"onEvent", channel_arg(2)}}));
    for (int i = 0; i < 600 && !fs::exists(state / "finished"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(state / "finished")) << "mkvpropedit never finished";
    cli.kill_hard();
  }
  // Without this the test could pass on a file that had not been edited, and there would be
  // nothing to undo.
  ASSERT_TRUE(read_file(file) != original) << "the edit was not written";
  ASSERT_EQ(names_in(box.state_home() / "tarnwick" / "journals").size(), 1u);

  // The next start, with nothing to do: no scan reaches the folder. It says
  // which file it restored.
  box.program = TARNWICK_CLI;
  TempDir empty;
  // The message has to match exactly: the user learns which file was changed back although the
  // verb itself was given an empty folder.
  EXPECT_EQ(verb_errors_in(box, {"probe", empty.path().string()}),
            "tarnwick-cli: restored " + file.string() + ": an edit that was cut short is undone\n");
  EXPECT_TRUE(read_file(file) == original) << "the original was not restored";
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  EXPECT_TRUE(names_in(box.state_home() / "tarnwick" / "journals").empty());
}

// Uses a tmpfs of 2 MB that can really be filled. Space runs out either before the edit, which
// must then not begin, or while the editor is stopped in the middle of it, in which case the
// original has to be put back.
TEST(ProcessInPlace, FullDiskLeavesTheOriginal) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system for a full disk needs root";
  if (!FreezingEditor::available()) GTEST_SKIP() << "strace, able to trace, is needed to stop mkvpropedit mid-edit";
  TempDir disk;
  if (::system(("mount -t tmpfs -o size=2m tmpfs '" + disk.path().string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    fs::path at;
    // This object is declared after the temporary folder and so is destroyed before it: the file
    // system is unmounted first, and the folder under it can then be removed. It also covers early
    // exits from a failed assertion.
    ~Unmount() { (void)::system(("umount '" + at.string() + "'").c_str()); }
  } unmount{disk.path()};
  FreezingEditor editor;
  TempDir masters;
  fs::path master = make_episode(masters.path());
  const std::string original = read_file(master);
  const EditCase edit = edit_cases()[1];

  // Writes until the disk is full, leaving `spare` bytes.
  auto fill = [&](uint64_t spare) {
    // Opened for appending, so a later call adds to the filler. Each block is flushed at once, or
    // the free space read in the loop would not yet reflect it.
    std::ofstream filler(disk / "filler", std::ios::binary | std::ios::app);
    std::string block(4096, 'f');
    // Stops while one more block would still leave more than the spare amount: with 204,800 bytes
    // to spare it ends when 208,896 or fewer are available, so the remaining room does not fall
    // below the request.
    while (fs::space(disk.path()).available > spare + block.size() && filler.write(block.data(), block.size()))
      filler.flush();
    // Blocks of 4096 bytes may leave a gap smaller than one block, so a completely full disk is
    // reached by single bytes until a write fails.
    if (spare == 0)
      while (filler.write(block.data(), 1) && filler.flush()) {
      }
  };

  struct Case {
    const char* what;
    bool during_the_edit;
    std::string message_start;
  };
  const Case cases[] = {
      {"nearly full before the edit", false, "not enough free disk space to edit the file safely ("},
      {"filled during the edit", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.program = editor.program();
    fs::path file = disk / "a.mkv";
    fs::copy_file(master, file);
    fs::path state = box.data_home / "editor";
    // Stopping after the first write leaves most of the edit still to do once the disk is full.
    // The other case must run without a stop, since nobody would wake the editor.
    LiveCli cli(box, FreezingEditor::env(state, c.during_the_edit ? 1 : kNeverStop));
    if (!c.during_the_edit) fill(200 * 1024);
    identify_in(cli, disk.path());
    cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0, 1, 2, 3}, edit.changes)})}}));
    cli.send(call("process", {{"onEvent", channel_arg(2)}}));
    if (c.during_the_edit) {
      pid_t mkvpropedit = FreezingEditor::wait_stopped(state);
      ASSERT_NE(mkvpropedit, 0);
      // The editor is stopped, so the disk fills up between two of its writes; when it wakes, it
      // meets the lack of space in the middle of the edit.
      fill(0);
      ::kill(mkvpropedit, SIGCONT);
    }
    cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
    cli.send(call("get_results"));
    Json messages = cli.reply_to("get_results")["ok"];
    EXPECT_EQ(cli.finish(), 0);

    ASSERT_EQ(messages["errors"].size(), 1u) << messages;
    std::string error = messages["errors"][0]["message"];
    EXPECT_TRUE(error.starts_with(c.message_start)) << error;
    if (c.during_the_edit) {
      EXPECT_TRUE(error.ends_with("; the original was restored")) << error;
    }
    EXPECT_TRUE(read_file(file) == original) << "the file changed";
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"a.mkv", "filler"}));
    // Both cases share the one small disk, so it has to be emptied for the next one.
    fs::remove(disk / "filler");
    fs::remove(file);
  }
}

namespace {

// The parts of the header that mkvinfo lists in front of the first cluster:
// what a player reading the file as a stream meets before the media data.
std::set<std::string> header_in_front(const fs::path& file) {
  static const std::set<std::string> kParts = {"Segment information", "Tracks", "Tags", "Chapters", "Attachments"};
  std::set<std::string> parts;
  // mkvinfo marks the parts directly below the segment with "|+ ", so "|+ Tracks" gives "Tracks",
  // while a line such as "| + Track" is deeper and is passed over. Reading ends at the first
  // cluster, so a part listed later does not count as being in front.
  std::istringstream lines(run_checked({"mkvinfo", file.string()}));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("|+ ")) continue;
    std::string name = line.substr(3);
    if (name.starts_with("Cluster")) break;
    if (kParts.count(name)) parts.insert(name);
  }
  return parts;
}

// Plays the file as players reading from the network do: through a pipe,
// into GStreamer's Matroska demuxer, which needs the header first.
bool plays_as_a_stream(const fs::path& file) {
  // Because cat feeds a pipe, the demuxer cannot seek to a header stored at the end. The time
  // limit turns a player that hangs into a failure, and the shell returns the status of the last
  // command, the player itself.
  std::string command = "cat '" + file.string() +
                        "' | timeout 60 gst-launch-1.0 -q fdsrc fd=0 ! matroskademux ! fakesink >/dev/null 2>&1";
  return ::system(command.c_str()) == 0;
}

// Tells an edit from a remux: an edit in place keeps the inode, while a new file moved over the
// old one has another. A file that cannot be read gives 0.
ino_t inode_of(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The same episode as muxed by different programs.
struct Muxer {
  const char* what;
  // Writes the episode to out, in a folder that holds nothing else. A plain function pointer, so
  // the lambdas in the table must not capture anything.
  void (*make)(const fs::path& episode, const fs::path& out);
};
const Muxer kMuxers[] = {
    {"mkvmerge", [](const fs::path& episode, const fs::path& out) { fs::copy_file(episode, out); }},
    // about 80 bytes of room in front of the clusters
    {"ffmpeg",
     [](const fs::path& episode, const fs::path& out) {
       run_checked({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", episode.string(), "-map", "0", "-c", "copy",
                    out.string()});
     }},
    // a large header: attachments in front of the clusters
    {"mkvmerge, 24 attachments",
     [](const fs::path& episode, const fs::path& out) {
       std::vector<std::string> argv = {"mkvmerge", "-q", "-o", out.string()};
       // 24 attachments of 8000 bytes put 192,000 bytes in front of the clusters. Each is filled
       // with its own letter, a to x, so no two are alike.
       for (int i = 0; i < 24; ++i) {
         fs::path font = out.parent_path() / ("font" + std::to_string(i) + ".ttf");
         write_file(font, std::string(8000, static_cast<char>('a' + i)));
         argv.insert(argv.end(), {"--attachment-mime-type", "font/ttf", "--attach-file", font.string()});
       }
       argv.push_back(episode.string());
       run_checked(argv);
       // The attachments were written beside the output, in the media folder, where the test later
       // expects a single name; they are no longer needed once they are inside the file.
       for (int i = 0; i < 24; ++i) fs::remove(out.parent_path() / ("font" + std::to_string(i) + ".ttf"));
     }},
};

}  // namespace

// A player that reads from a stream needs the header before the media data. Each way of muxing is
// combined with a small and a large edit, and after each the header must still be in front,
// because the edit fitted or because the file was remuxed.
TEST(ProcessInPlace, HeaderStaysInFrontOrTheFileIsRemuxed) {
  TempDir masters;
  const fs::path episode = make_episode(masters.path());
  const std::string long_name(300, 'N');
  struct Edit {
    const char* what;
    Json changes;
    std::string title, audio_name;
  };
  const Edit edits[] = {
      {"a new title and track name",
       {{"title", "New"}, {"title_staged", true},
        {"track_edits", {track_edit(1, {{"language_ietf", "de"}, {"name", "Deutsch"}})}}},
       "New", "Deutsch"},
      {"a long title and long track names",
       {{"title", std::string(20000, 'T')}, {"title_staged", true}, {"date", "2020-02-03"},
        {"track_edits", {track_edit(0, {{"name", long_name}}), track_edit(1, {{"name", long_name}}),
                         track_edit(2, {{"name", long_name}}), track_edit(3, {{"name", long_name}})}}},
       std::string(20000, 'T'), long_name},
  };
  // Where the edit must stay in place, and where it cannot; unset: either,
  // as long as the result says which.
  auto must_stay = [](std::string_view muxer, std::string_view edit) -> std::optional<bool> {
    // The long edit needs over 20,000 bytes for its title alone, and no muxer here leaves that
    // much room. The short one must fit except in ffmpeg's file, where the gap is so small that
    // either outcome is accepted.
    if (edit != "a new title and track name") return false;
    if (muxer == "ffmpeg") return std::nullopt;
    return true;
  };

  int in_place = 0, remuxed = 0;
  for (const auto& muxer : kMuxers) {
    for (const auto& edit : edits) {
      SCOPED_TRACE(std::string(muxer.what) + ", " + edit.what);
      Sandbox box;
      fs::path file = box.media / "a.mkv";
      muxer.make(episode, file);
      const auto header_before = header_in_front(file);
      // Checked before the edit as well, so that a failure afterwards can be put down to the edit
      // and not to the way the file was made.
      ASSERT_TRUE(header_before.count("Tracks") && plays_as_a_stream(file));
      const ino_t inode = inode_of(file);

      auto done = process(box, {selection(0, file, {0, 1, 2, 3}, edit.changes)});

      EXPECT_EQ(done.messages, (Json{{"errors", Json::array()}, {"warnings", Json::array()}}));
      ASSERT_EQ(done.results.size(), 1u);
      const Json& result = done.results[0];
      EXPECT_EQ(result["status"], "ok");
      const bool kept_in_place = inode_of(file) == inode;
      (kept_in_place ? in_place : remuxed) += 1;
      // The inode shows what really happened, and the result has to agree: no note for an edit in
      // place, and the reason when the file was remuxed instead.
      EXPECT_EQ(result["note"], kept_in_place ? Json(nullptr)
                                              : Json("remuxed: the new header did not fit before the video data"));
      if (auto expected = must_stay(muxer.what, edit.what)) {
        EXPECT_EQ(kept_in_place, *expected);
      }

      auto header_after = header_in_front(file);
      // Compares with what was in front before, not with a fixed list, since not each muxer writes
      // attachments or tags there.
      for (const auto& part : header_before) {
        // mkvmerge writes the tags last, once it has counted their statistics.
        if (part == "Tags" && !kept_in_place) continue;
        EXPECT_TRUE(header_after.count(part)) << part << " left the front";
      }
      EXPECT_TRUE(plays_as_a_stream(file));
      EXPECT_TRUE(decodes(file));
      Json identified = identify(file);
      EXPECT_EQ(identified["container"]["properties"]["title"], edit.title);
      EXPECT_EQ(properties(identified, 1)["track_name"], edit.audio_name);
      EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
      // The journal that protects an edit must be gone once the run is over, whether the edit
      // stayed or was undone in favour of a remux.
      EXPECT_TRUE(names_in(box.state_home() / "tarnwick" / "journals").empty());
    }
  }
  std::cout << "edits kept in place: " << in_place << ", remuxed because the header did not fit: " << remuxed << "\n";
}

TEST(ProcessInPlace, LayoutThatCannotBeFollowedIsNotEdited) {
  // A first cluster of unknown size hides where the media data ends: the
  // journal would have to hold the rest of the file, here over 64 MB.
  Sandbox box;
  fs::path file = box.media / "a.mkv";
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(file, layout);
  std::string bytes = read_file(file);
  // These four bytes are the Matroska id that opens a cluster; the first match is taken as the
  // first cluster.
  size_t cluster = bytes.find("\x1f\x43\xb6\x75");
  ASSERT_NE(cluster, std::string::npos);
  // Overwrites the eight bytes after the id, which hold the cluster's size, with the form EBML
  // reserves for an unknown size. The length stays the same, so nothing behind it moves.
  bytes.replace(cluster + 4, 8, "\x01\xff\xff\xff\xff\xff\xff\xff");
  // 65 times 1,048,576 zero bytes, just past the 64 MB limit named in the message, so that saving
  // what is outside the clusters becomes too much.
  bytes.append(65 << 20, '\0');
  write_file(file, bytes);

  auto done = process(box, {selection(0, file, {0, 1}, {{"title", "New"}, {"title_staged", true}})});

  EXPECT_EQ(done.messages["errors"],
            Json::array({{{"path", file.string()},
                          {"message", "could not save the file's header before editing: "
                                      "more than 64 MB lie outside its clusters"}}}));
  EXPECT_TRUE(read_file(file) == bytes) << "the file changed";
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
}

namespace {

// What a file's users see of it besides its bytes.
struct Access {
  // Permission bits only, with the file type masked out.
  mode_t mode;
  uid_t owner;
  gid_t group;
  // Extended attributes by name. An access list shows up here too, as system.posix_acl_access.
  std::map<std::string, std::string> attributes;
  bool operator==(const Access&) const = default;
};
// Used by the test framework to print a mismatch. Attribute values can be binary, so only their
// lengths are shown; two values of equal length that differ will look alike in the message.
std::ostream& operator<<(std::ostream& out, const Access& a) {
  out << std::oct << a.mode << std::dec << " " << a.owner << ":" << a.group;
  for (const auto& [name, value] : a.attributes) out << " " << name << "(" << value.size() << " bytes)";
  return out;
}

Access access_of(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  Access access{info.st_mode & 07777, info.st_uid, info.st_gid, {}};
  char names[4096];
  // The names come back one after another, each ended by a zero byte. On failure the length is -1
  // and the loop does not run, which leaves the attributes empty.
  ssize_t length = ::listxattr(file.c_str(), names, sizeof names);
  // Moves on by the name's length and its zero byte: "user.origin" takes 11 + 1 bytes, so the next
  // name starts 12 further on.
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    ssize_t size = ::getxattr(file.c_str(), names + at, value, sizeof value);
    // A value that could not be read is stored as an empty text, so its name still takes part in
    // the comparison.
    access.attributes[names + at] = std::string(value, static_cast<size_t>(std::max<ssize_t>(size, 0)));
  }
  return access;
}

// A POSIX access list in the kernel's form: the owner may read and write,
// user 1234 and the group may read, others nothing.
std::string access_list() {
  std::string bytes;
  auto put = [&](uint32_t value, int size) {
    // Writes the lowest byte first, as this format demands whatever the machine: the value 2 in
    // four bytes becomes 02 00 00 00.
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(2, 4);  // version
  const uint32_t kAny = 0xFFFFFFFF;
  // Each entry takes 2 + 2 + 4 = 8 bytes, so the list is 4 + 5 × 8 = 44 bytes long. Only the entry
  // for user 1234 names someone; the others carry the filler id. The kernel wants the entries in
  // this order.
  for (auto [tag, perm, id] : {std::tuple{0x01u, 6u, kAny}, {0x02u, 4u, 1234u}, {0x04u, 4u, kAny},
                               {0x10u, 4u, kAny}, {0x20u, 0u, kAny}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return bytes;
}

}  // namespace

// A remux puts a new file in the old one's place, and a new file would start with the default
// mode, the running user as its owner and no attributes. All of these are recorded before the run
// and must be the same after it.
TEST(ProcessRemux, TheOutputKeepsTheOriginalsModeOwnerAndAttributes) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;  // root only
    std::vector<std::pair<std::string, std::string>> attributes;
  };
  const Case cases[] = {
      {"private to its owner", 0600, false, {}},
      {"another owner, group readable", 0640, true, {}},
      {"an extended attribute and an access list", 0640, false,
       {{"user.origin", "library manager"}, {"system.posix_acl_access", access_list()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_owner && !root) {
      std::cout << "skipped \"" << c.what << "\": giving a file another owner needs root\n";
      continue;
    }
    Sandbox box;
    fs::path file = box.media / "a.mkv";
    MediaSpec layout;
    layout.audio = {track("eng"), track("jpn")};
    make_media(file, layout);
    if (c.other_owner) {
      ASSERT_EQ(::chown(file.c_str(), 1234, 2345), 0);
    }
    bool attributes_held = true;
    // Each attribute is tried even after one has failed, and a single failure skips the case: many
    // file systems do not support every kind.
    for (const auto& [name, value] : c.attributes)
      attributes_held &= ::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
    if (!attributes_held) {
      std::cout << "skipped \"" << c.what << "\": the temporary folder's file system holds no such attributes\n";
      continue;
    }
    // Done after the access list is set. On a file with such a list the group bits of the mode set
    // its mask, and 0640 gives it read, the value the list already has.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const Access before = access_of(file);
    const ino_t inode = inode_of(file);

    auto done = process(box, {selection(0, file, {0, 1})});

    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0]["status"], "ok") << done.messages;
    // The comparison below would hold trivially for a file that was not replaced, so the new inode
    // has to show that it was.
    EXPECT_NE(inode_of(file), inode) << "not remuxed";
    EXPECT_EQ(identify(file)["tracks"].size(), 2u);
    EXPECT_EQ(access_of(file), before);
  }
}

// An ordinary user cannot give a new file to root. The run has to find that out before remuxing
// and leave the file alone, not produce one that belongs to somebody else.
TEST(ProcessRemux, AnOwnerThatCannotBeKeptIsRefusedBeforeTheRemux) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another owner is made by root";
  if (::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "running as root without setpriv";
  Sandbox box;
  fs::path file = box.media / "a.mkv";
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  make_media(file, layout);
  // Root's file in a folder everyone may write to, remuxed by an ordinary user.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // The media folder is opened as well, unlike in the read-only test, so making a file there
  // succeeds and the owner is the only obstacle left.
  for (const auto* dir : {&box.media, &box.temp, &box.data_home}) fs::permissions(dir->path(), fs::perms::all);
  const std::string bytes = read_file(file);

  auto done = process(box, {selection(0, file, {0, 1})}, {}, "setpriv --reuid=65534 --regid=65534 --clear-groups");

  EXPECT_EQ(done.messages["errors"],
            Json::array({{{"path", file.string()},
                          {"message", "not remuxed: a new file could not keep its owner, mode and attributes (owner "
                                      "and group: Operation not permitted); the original was left as it is"}}}));
  EXPECT_EQ(read_file(file), bytes);
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
}

// The window's run takes the settings it was given: a file with another
// hard link is edited for both names, and an original a remux replaces is
// deleted rather than sent to the Trash.
TEST(ProcessSettings, TheWindowsRunFollowsItsHardLinkAndOriginalsSettings) {
  Sandbox box;
  // Written before the program starts, in the sandbox's data folder.
  write_file(box.data_home / "org.tarnwick.Tarnwick" / "settings.json",
             R"({"hard_links": "edit", "originals": "delete"})");
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  fs::path linked = box.media / "a.mkv", remuxed = box.media / "b.mkv";
  make_media(linked, layout);
  make_media(remuxed, layout);
  TempDir elsewhere;
  // The second name is outside the media folder and is not scanned, so the program meets the file
  // with a link count of 2 but sees only one of its names.
  fs::create_hard_link(linked, elsewhere / "a.mkv");

  // Sorted as identified: a.mkv, then b.mkv.
  auto done = process(box, {selection(0, linked, {0, 1, 2}, {{"track_edits", {track_edit(2, {{"name", "Dub"}})}}}),
                            selection(1, remuxed, {0, 1})});
  ASSERT_EQ(done.results.size(), 2u) << done.run.texts.size();
  EXPECT_EQ(done.results[0]["status"], "ok") << done.results[0];
  // Read through the other name. An edit in place shows under both, whereas a new file put under
  // a.mkv would have left this one with the old contents.
  EXPECT_EQ(properties(identify(elsewhere / "a.mkv"), 2)["track_name"], "Dub");
  EXPECT_EQ(read_file(linked), read_file(elsewhere / "a.mkv"));
  EXPECT_EQ(done.results[1]["status"], "ok") << done.results[1];
  EXPECT_EQ(done.results[1]["original"], "deleted");
  EXPECT_EQ(audio_languages(remuxed), std::vector<std::string>{"eng"});
  // The result says that the original was deleted; this confirms that no Trash folder was made in
  // the sandbox's data folder.
  EXPECT_FALSE(fs::exists(box.data_home / "Trash"));
}
