// What a processing run writes into a file: the tracks kept, their
// properties, the title, the tags and the name, by a remux and by an edit in
// place; every outcome is checked by identifying the file again.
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


// Makes small Matroska files to a given layout, runs the processing over them with chosen tracks
// and edits, and reads the outcome back from the files. The tracks kept decide the path: a
// selection that leaves one out is remuxed, one that keeps them all is edited in place. Tests that
// cover both paths build the file anew in its own Sandbox for each and hold the two to the same
// expectations. Track ids count the video first, then the audio, then the subtitles, and the
// selections and edits rely on that numbering.
extern char** environ;

using namespace testing_support;
using tarnwick::Json;

namespace {

// One chapter at the start, in mkvmerge's simple chapter format.
void add_chapter(const fs::path& file, const fs::path& scratch) {
  // The scratch file stays behind, so it belongs outside the media folder, whose contents other
  // tests list exactly.
  write_file(scratch, "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Start\n");
  run_checked({"mkvpropedit", "--quiet", file.string(), "--chapters", scratch.string()});
}

}  // namespace

TEST(ProcessRemux, KeepsChosenTracksAndWritesTheirProperties) {
  Sandbox box;
  fs::path file = box.media / "a.mkv";
  MediaSpec layout;
  layout.title = "Old";
  // With the video as 0, these audio tracks are 1 to 3 and the subtitles below are 4 and 5.
  layout.audio = {track("eng", "English"), track("jpn"), track("ger", std::nullopt, [](TrackSpec& t) { t.commentary = true; })};
  layout.subtitles = {track("eng", "Full"), track("eng", "Signs", [](TrackSpec& t) { t.forced = true; })};
  make_media(file, layout);

  // Track 2 is not among the kept ones, so its edit must have no effect and cause no message.
  Json edits = {track_edit(1, {{"language_ietf", "fr-CA"}, {"forced", true}, {"hearing_impaired", true},
                               {"text_descriptions", true}, {"name", "Français"}}),
                track_edit(2, {{"name", "dropped anyway"}}),
                track_edit(5, {{"commentary", true}, {"name", ""}})};
  // The ids are out of order on purpose: the output must follow the order of the file, not that of
  // the selection. Leaving out 2 and 4 is what makes this a remux.
  auto done = process(box, {selection(0, file, {5, 0, 1, 3},
                                      {{"title", "Remuxed"}, {"title_staged", true}, {"track_edits", edits}})});

  Json id = identify(file);
  EXPECT_EQ(id["container"]["properties"]["title"], "Remuxed");
  ASSERT_EQ(id["tracks"].size(), 4u);
  std::vector<std::string> types;
  for (const auto& track : id["tracks"]) types.push_back(track["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"video", "audio", "audio", "subtitles"}));
  // the kept tracks in order; what their edits write is in the property cases below
  EXPECT_EQ(properties(id, 1)["language_ietf"], "fr-CA");
  // Ids are given anew by the remux: old track 3, the German one, is now 2, and old track 5 is now
  // 3.
  EXPECT_EQ(properties(id, 2)["language"], "ger");
  EXPECT_EQ(properties(id, 3)["flag_commentary"], true);

  ASSERT_EQ(done.results.size(), 1u);
  const Json& result = done.results[0];
  EXPECT_EQ(result["status"], "ok");
  EXPECT_EQ(result["output_path"], file.string());
  EXPECT_GT(result["output_size_mb"].get<double>(), 0.0);
  EXPECT_EQ(result["retained_video"].size(), 1u);
  ASSERT_EQ(result["retained_audio"].size(), 2u);
  // The result describes the track after its edit, not as it was in the source.
  EXPECT_EQ(result["retained_audio"][0]["language_ietf"], "fr-CA");
  EXPECT_EQ(result["retained_subs"].size(), 1u);
  EXPECT_EQ(done.messages, (Json{{"errors", Json::array()}, {"warnings", Json::array()}}));
  // The remuxed file takes the place of the source under the same name, with no working file left
  // beside it.
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  EXPECT_TRUE(fs::is_empty(box.temp.path()));
}

TEST(ProcessInPlace, WritesPropertiesTagsAndTheNewName) {
  Sandbox box;
  fs::path file = box.media / "a.mkv";
  MediaSpec layout;
  layout.audio = {track("eng", "Stereo")};
  layout.subtitles = {track("eng", "SDH", [](TrackSpec& t) { t.hearing_impaired = true; })};
  make_media(file, layout);

  // The first edit also carries the track's UID, read before the run, while the second is matched
  // without one.
  Json edits = {track_edit(1, {{"track_uid", uid_of(file, 1)}, {"language_ietf", "pt-BR"},
                               {"hearing_impaired", true}, {"commentary", true}, {"name", "Dub"}}),
                track_edit(2, {{"language_ietf", "sr-Latn"}, {"forced", true}, {"name", ""}})};
  // All three tracks are kept, so nothing forces a remux and the file can be edited where it is.
  auto done = process(box, {selection(0, file, {0, 1, 2},
                                      {{"episode_stem", "Show S01E02"}, {"title", "Edited"}, {"title_staged", true},
                                       {"date", "2021-05-06"}, {"track_edits", edits}})});

  fs::path renamed = box.media / "Show S01E02.mkv";
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"Show S01E02.mkv"});
  Json id = identify(renamed);
  EXPECT_EQ(id["container"]["properties"]["title"], "Edited");
  // what the edits write is in the property cases below
  EXPECT_EQ(properties(id, 1)["language_ietf"], "pt-BR");
  EXPECT_EQ(properties(id, 2)["language_ietf"], "sr-Latn");
  // The tags are read by the new name, as the file is no longer found under the old one.
  auto global = tags_of(renamed).global;
  std::erase_if(global, [](const auto& simple) { return simple.name == "ENCODER"; });  // from ffmpeg
  // A single date fills both date tags, and the staged title is written twice: to the container,
  // checked above, and to a TITLE tag.
  EXPECT_EQ(global, (std::vector<tarnwick::SimpleTag>{
                                         {"TITLE", "Edited"}, {"DATE_RELEASED", "2021-05-06"},
                                         {"DATE_RECORDED", "2021-05-06"}}));

  ASSERT_EQ(done.results.size(), 1u);
  EXPECT_EQ(done.results[0]["status"], "ok");
  EXPECT_EQ(done.results[0]["episode_name"], "Show S01E02");
  EXPECT_EQ(done.results[0]["output_path"], renamed.string());
  EXPECT_EQ(done.results[0]["retained_audio"][0]["language_ietf"], "pt-BR");
  EXPECT_TRUE(fs::is_empty(box.temp.path()));  // the tags file is gone
}

TEST(ProcessTags, MergedIntoTheGlobalTagByBothPaths) {
  // Neither tag is global: one at level 70 holds nothing but a title, the other at level 30 holds
  // a date and an artist. Merging has to empty the first and leave only the artist in the second.
  const std::string fragmented =
      "<Tags><Tag><Targets><TargetTypeValue>70</TargetTypeValue></Targets>"
      "<Simple><Name>TITLE</Name><String>Frag</String></Simple></Tag>"
      "<Tag><Targets><TargetTypeValue>30</TargetTypeValue></Targets>"
      "<Simple><Name>DATE_RELEASED</Name><String>1999</String></Simple>"
      "<Simple><Name>ARTIST</Name><String>A</String></Simple></Tag></Tags>";
  // Empty targets make this the global tag itself, so the title is removed from it in place and
  // the comment beside it must survive.
  const std::string titled =
      "<Tags><Tag><Targets /><Simple><Name>TITLE</Name><String>Old</String></Simple>"
      "<Simple><Name>COMMENT</Name><String>keep</String></Simple></Tag></Tags>";
  using Simple = std::vector<tarnwick::SimpleTag>;
  struct Case {
    const char* what;
    std::string tags;
    Json changes;
    Simple global;
    // The number of tags expected to remain besides the global one.
    size_t other_tags;
  };
  // In the first case Frag moves from level 70 to the global tag and 2020-01-01 replaces 1999 as
  // the release date, which leaves one other tag. In the second an empty but staged title means
  // removal, not "no change".
  const Case cases[] = {
      {"fragmented title moves, emptied 70 tag goes", fragmented, {{"date", "2020-01-01"}},
       {{"TITLE", "Frag"}, {"DATE_RELEASED", "2020-01-01"}, {"DATE_RECORDED", "2020-01-01"}}, 1},
      {"empty title removes it", titled, {{"title", ""}, {"title_staged", true}}, {{"COMMENT", "keep"}}, 0},
  };
  for (const auto& c : cases) {
    for (bool remux : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (remux ? ", remux" : ", in place"));
      Sandbox box;
      fs::path file = box.media / "a.mkv";
      MediaSpec layout;
      layout.audio = {track("eng")};
      make_media(file, layout);
      write_file(box.data_home / "tags.xml", c.tags);
      // This replaces the tags that ffmpeg left, which is why the global tag can be compared below
      // without first dropping ENCODER.
      run_checked({"mkvpropedit", "--quiet", file.string(), "--tags", "global:" + (box.data_home / "tags.xml").string()});

      // Keeping only the video of two tracks forces a remux; keeping both leaves an edit in place.
      auto done = process(box, {selection(0, file, remux ? std::vector<uint64_t>{0} : std::vector<uint64_t>{0, 1},
                                          c.changes)});
      ASSERT_EQ(done.results.size(), 1u);
      EXPECT_EQ(done.results[0]["status"], "ok") << done.messages;
      EXPECT_EQ(identify(file)["tracks"].size(), remux ? 1u : 2u);
      FileTags tags = tags_of(file);
      EXPECT_EQ(tags.global, c.global);
      // Stops the test before the index below if the count is wrong.
      ASSERT_EQ(tags.others.size(), c.other_tags);
      if (c.other_tags) {
        EXPECT_EQ(tags.others[0], (tarnwick::DeliveredTag{30, {{"ARTIST", "A"}}}));
      }
    }
  }
}

TEST(ProcessValues, TitlesAndNamesReachTheToolsAsValues) {
  struct Case {
    const char* what;
    std::string title;
    // Whether the title is sent as a change or merely as the one the file already has.
    bool staged;
    std::optional<std::string> name;
    // Set for the case that stages no title and edits no track: with every track kept as well, it
    // asks for no change, so only the remux is tried.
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
      // The file is a valid options file, so if a tool did read it the title would become
      // "injected" and the chapter would be lost; both are checked below.
      write_file(injected, R"(["--no-chapters", "--title", "injected"])");
      // "@INJECT" stands in for a path that is known only once this round's Sandbox exists.
      std::string title = c.title == "@INJECT" ? "@" + injected.string() : c.title;
      MediaSpec layout;
      layout.audio = {track("eng"), track("jpn")};
      make_media(file, layout);
      add_chapter(file, box.data_home / "chapters.txt");
      // The file has the title before processing starts, so in the case that is not staged it
      // truly is the file's own.
      run_checked({"mkvpropedit", "--quiet", file.string(), "--set", "title=" + title});  // read as it is

      Json edits = Json::array();
      if (c.name) edits.push_back(track_edit(1, {{"name", *c.name}}));
      // The remux leaves out track 2, the Japanese audio, which makes the track counts below 2 and
      // 3.
      auto done = process(box, {selection(0, file, remux ? std::vector<uint64_t>{0, 1} : std::vector<uint64_t>{0, 1, 2},
                                          {{"title", title}, {"title_staged", c.staged}, {"track_edits", edits}})});

      ASSERT_EQ(done.results.size(), 1u);
      EXPECT_EQ(done.results[0]["status"], "ok") << done.messages;
      Json id = identify(file);
      EXPECT_EQ(id["container"]["properties"]["title"], title);
      // The chapter added above is still there, so "--no-chapters" was not taken as an option from
      // the title or from the file.
      EXPECT_EQ(id["chapters"].size(), 1u);
      EXPECT_EQ(id["tracks"].size(), remux ? 2u : 3u);
      if (c.name) {
        EXPECT_EQ(properties(id, 1)["track_name"], *c.name);
      }
      EXPECT_TRUE(fs::is_empty(box.temp.path()));  // options and tags files are gone
    }
  }
}

// ---- each property, written by both paths ----

namespace {

// One track: as it is made, the edit it is sent (none: no edit), and what
// the identification then reports of it (null: the key is absent).
struct PropertyCase {
  const char* what;
  bool subtitles;  // else an audio track
  TrackSpec made;
  std::optional<Json> edit;
  // The UID is drawn when the file is made, so the table can only ask for it and the test adds it
  // to the edit.
  bool by_uid;
  // Only the keys listed are checked, so each case names just the properties it is about.
  Json expected;
};

// A role that an edit leaves out ends up cleared: "Signs" is made forced, its edit sends only a
// commentary role and a name, and forced_track is then false. Other properties are kept when left
// out, as the visual impaired flag and the name "Described" show. The plain language follows from
// the IETF tag: fr-CA gives fre, pt-BR gives por and sr-Latn gives srp.
const std::vector<PropertyCase>& property_cases() {
  static const std::vector<PropertyCase> cases = {
      {"a language with a region, a name and three roles", false, track("eng", "English"),
       Json{{"language_ietf", "fr-CA"}, {"forced", true}, {"hearing_impaired", true}, {"text_descriptions", true},
            {"name", "Français"}},
       false,
       {{"language", "fre"}, {"language_ietf", "fr-CA"}, {"track_name", "Français"}, {"forced_track", true},
        {"flag_hearing_impaired", true}, {"flag_text_descriptions", true}, {"flag_commentary", false}}},
      {"no edit: kept as it was", false, track("ger", std::nullopt, [](TrackSpec& t) { t.commentary = true; }),
       std::nullopt, false, {{"language", "ger"}, {"flag_commentary", true}}},
      {"chosen by its UID", false, track("eng", "Stereo"),
       Json{{"language_ietf", "pt-BR"}, {"hearing_impaired", true}, {"commentary", true}, {"name", "Dub"}}, true,
       {{"language", "por"}, {"language_ietf", "pt-BR"}, {"track_name", "Dub"}, {"flag_hearing_impaired", true},
        {"flag_commentary", true}, {"forced_track", false}}},
      {"the default and original flags, when set", false,
       track("jpn", std::nullopt, [](TrackSpec& t) { t.default_track = true; }),
       Json{{"default_track", false}, {"original", true}}, false,
       {{"language", "jpn"}, {"default_track", false}, {"flag_original", true}}},
      {"an empty name removed, a role cleared", true, track("eng", "Signs", [](TrackSpec& t) { t.forced = true; }),
       Json{{"commentary", true}, {"name", ""}}, false,
       {{"track_name", nullptr}, {"forced_track", false}, {"flag_commentary", true}}},
      // the language's own code, whatever its script
      {"a language with a script", true, track("eng", "SDH", [](TrackSpec& t) { t.hearing_impaired = true; }),
       Json{{"language_ietf", "sr-Latn"}, {"forced", true}, {"name", ""}}, false,
       {{"language", "srp"}, {"language_ietf", "sr-Latn"}, {"forced_track", true}, {"flag_hearing_impaired", false},
        {"track_name", nullptr}}},
      {"text descriptions set and cleared", true,
       track("eng", "Described", [](TrackSpec& t) { t.text_descriptions = true; }),
       Json{{"text_descriptions", false}}, false, {{"flag_text_descriptions", false}, {"track_name", "Described"}}},
      {"text descriptions on a subtitle track", true, track("eng"), Json{{"text_descriptions", true}}, false,
       {{"flag_text_descriptions", true}, {"flag_hearing_impaired", false}, {"forced_track", false}}},
      {"the visual impaired flag, when set", false, track("eng", "Described"),
       Json{{"visual_impaired", true}}, false, {{"flag_visual_impaired", true}, {"flag_text_descriptions", false}}},
      {"the visual impaired flag cleared", false,
       track("eng", std::nullopt, [](TrackSpec& t) { t.flags_set = {"--visual-impaired-flag"}; }),
       Json{{"visual_impaired", false}}, false, {{"flag_visual_impaired", false}}},
      {"the visual impaired flag kept by an edit that leaves it", true,
       track("eng", std::nullopt, [](TrackSpec& t) { t.flags_set = {"--visual-impaired-flag"}; }),
       Json{{"forced", true}}, false, {{"flag_visual_impaired", true}, {"forced_track", true}}},
  };
  return cases;
}

}  // namespace

// All cases share one file, one track for each, so a property written to the wrong track shows up
// as a failure of its neighbour too.
TEST(ProcessProperties, EachPropertyIsWrittenByBothPaths) {
  const auto& cases = property_cases();
  MediaSpec layout;
  for (const auto& c : cases) (c.subtitles ? layout.subtitles : layout.audio).push_back(c.made);
  // This track gives the remux something to leave out. It must be the last one, so that dropping
  // it does not shift the ids of the others.
  layout.subtitles.push_back(track("eng", "dropped by the remux"));
  // Track ids as the file gives them: the video, the audio, then the subtitles.
  std::vector<uint64_t> ids(cases.size());
  // Audio ids start after the video and subtitle ids after the last audio. With six audio cases
  // the subtitles begin at 7, so the fifth case, the first with subtitles, gets id 7 while the
  // ninth, an audio one, gets 5.
  uint64_t next_audio = 1, next_subtitles = 1 + layout.audio.size();
  for (size_t i = 0; i < cases.size(); ++i) ids[i] = cases[i].subtitles ? next_subtitles++ : next_audio++;

  for (bool remux : {true, false}) {
    SCOPED_TRACE(remux ? "remux" : "in place");
    Sandbox box;
    fs::path file = box.media / "a.mkv";
    make_media(file, layout);
    std::vector<uint64_t> kept = {0};
    Json edits = Json::array();
    for (size_t i = 0; i < cases.size(); ++i) {
      // The track is kept before its edit is looked at, so a case without an edit still goes
      // through the run.
      kept.push_back(ids[i]);
      if (!cases[i].edit) continue;
      // A copy, because the table is shared by both rounds and the UID added below belongs to this
      // round's file alone.
      Json changes = *cases[i].edit;
      if (cases[i].by_uid) changes["track_uid"] = uid_of(file, ids[i]);
      edits.push_back(track_edit(ids[i], changes));
    }
    // After the five subtitle cases the counter stands at 12, the id of the extra track. Keeping
    // it as well makes the selection complete and the edit happen in place.
    if (!remux) kept.push_back(next_subtitles);

    auto done = process(box, {selection(0, file, kept, {{"track_edits", edits}})});

    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0]["status"], "ok") << done.messages;
    Json id = identify(file);
    // Twelve tracks after the remux and thirteen in place. Since only the last one may be missing,
    // the ids worked out above still fit the new file.
    ASSERT_EQ(id["tracks"].size(), kept.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].what);
      const Json& found = properties(id, ids[i]);
      for (const auto& [key, value] : cases[i].expected.items()) {
        // An absent key and a false flag are told apart: null demands that the key is missing,
        // while an expected false fails if the key is not reported at all.
        if (value.is_null())
          EXPECT_FALSE(found.contains(key)) << key;
        else
          EXPECT_EQ(found.value(key, Json()), value) << key;
      }
    }
  }
}
