/*
 * Checks the text that passes between the program and the Matroska tools: the arguments built for
 * a remux or an in-place edit, and the progress and problem lines read back. Most tests fill a
 * FileSelection by hand, turn it into an argument list and compare the whole list, so the order of
 * options counts as much as their presence. No tool is started and the media paths need not exist.
 * Temporary output names are tested in both directions, since a sweep has to recover the process
 * id that was written into the name.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/sweep.hpp"
#include "platform/process.hpp"
#include "process/edit_in_place.hpp"
#include "process/process_run.hpp"
#include "process/remux.hpp"

using namespace tarnwick;
using Args = std::vector<std::string>;

namespace {

// Ids count up from 0 in list order, so a track's id is also its index in file.tracks; the tests
// rely on this when they select or change tracks by number.
ProbedFile file_with(std::initializer_list<const char*> types) {
  ProbedFile file;
  uint64_t id = 0;
  for (const char* type : types) {
    ProbedTrack track;
    track.id = id++;
    track.track_type = type;
    file.tracks.push_back(track);
  }
  return file;
}

// An empty uid is the default, which makes track_selector fall back to the track's position.
TrackEdit edit_of(uint64_t id, std::string uid = "") {
  TrackEdit edit;
  edit.track_id = id;
  edit.track_uid = std::move(uid);
  return edit;
}

// Takes the first list by value, so a shared beginning such as head stays unchanged from one case
// to the next.
Args concat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(RemuxCommandLine, FollowsTheSelection) {
  ProbedFile file = file_with({"video", "audio", "audio", "audio", "subtitles"});
  FileSelection base;
  base.input_path = "/m/in.mkv";
  base.title = "Title";
  base.title_staged = true;
  // Deliberately out of order: the expected lists group the ids by type and sort them, giving
  // video 0 and audio 1,3. Tracks 2 and 4 are left out, and since 4 is the one subtitle track, the
  // whole type is switched off.
  base.selected_track_ids = {3, 0, 1};

  TrackEdit full = edit_of(1);
  full.language_ietf = "pt-BR";
  full.forced = true;
  full.commentary = true;
  full.name = "Dub";
  TrackEdit unnamed = edit_of(3);
  // An empty name is not the same as no name. It is passed on as "3:", which blanks the name,
  // while an edit whose name is unset produces no --track-name at all.
  unnamed.name = "";
  unnamed.hearing_impaired = true;
  unnamed.text_descriptions = true;

  const Args head = {"-o", "/m/in.tarnwick-1-0.tmp.mkv", "--title", "Title", "--video-tracks", "0",
                     "--audio-tracks", "1,3", "--no-subtitles"};
  struct Case {
    const char* what;
    std::vector<TrackEdit> edits;
    std::optional<std::filesystem::path> tags;
    Args expected;
  };
  // An edited track that is selected gets all four flags written, with 0 for those that are off,
  // while language and name appear only when set. Edits of tracks 2 and 4 add nothing because
  // those tracks are not selected. The track options follow the order of the edit list, here 3
  // before 0, and the input path stays last because mkvmerge applies such options to the file
  // named after them.
  const Case cases[] = {
      {"no edits, no tags", {}, std::nullopt, concat(head, {"/m/in.mkv"})},
      {"edit of a dropped track", {edit_of(2), edit_of(4)}, std::nullopt, concat(head, {"/m/in.mkv"})},
      {"every property",
       {full},
       std::nullopt,
       concat(head, {"--language", "1:pt-BR", "--forced-display-flag", "1:1", "--hearing-impaired-flag", "1:0",
                     "--commentary-flag", "1:1", "--text-descriptions-flag", "1:0", "--track-name", "1:Dub",
                     "/m/in.mkv"})},
      {"empty name, in list order",
       {unnamed, edit_of(0)},
       std::nullopt,
       concat(head, {"--forced-display-flag", "3:0", "--hearing-impaired-flag", "3:1", "--commentary-flag", "3:0",
                     "--text-descriptions-flag", "3:1", "--track-name", "3:", "--forced-display-flag", "0:0",
                     "--hearing-impaired-flag", "0:0", "--commentary-flag", "0:0", "--text-descriptions-flag",
                     "0:0", "/m/in.mkv"})},
      {"tags file",
       {},
       "/tmp/tarnwick-tags-1-0.xml",
       concat(head, {"--no-global-tags", "--global-tags", "/tmp/tarnwick-tags-1-0.xml", "/m/in.mkv"})},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps the edits of one from reaching the next.
    FileSelection selection = base;
    selection.track_edits = c.edits;
    EXPECT_EQ(remux_arguments(selection, file, "/m/in.tarnwick-1-0.tmp.mkv", c.tags), c.expected) << c.what;
  }
}

// A source without default flags gets the flags the plan showed, not mkvmerge's "every track".
TEST(RemuxCommandLine, AnMp4KeepsItsDefaultsAsIdentified) {
  ProbedFile file = file_with({"video", "audio", "audio"});
  // Track 1 is a default as identified and has no edit, so its flag has to come from the probed
  // file; track 0 is identified as not default and needs an explicit 0.
  file.tracks[1].default_track = true;
  FileSelection selection;
  selection.input_path = "/m/in.mp4";
  selection.selected_track_ids = {0, 1, 2};
  TrackEdit made_default = edit_of(2);
  made_default.default_track = true;
  selection.track_edits = {made_default};
  // The edit of track 2 comes first and carries its own default flag. The selected tracks whose
  // edits do not set that flag follow with the value from the probe: 0:0 and 1:1. Track 2 is not
  // repeated there.
  const Args flags = {"--forced-display-flag", "2:0", "--hearing-impaired-flag", "2:0", "--commentary-flag", "2:0",
                      "--text-descriptions-flag", "2:0", "--default-track-flag", "2:1",
                      "--default-track-flag", "0:0", "--default-track-flag", "1:1"};
  EXPECT_EQ(remux_arguments(selection, file, "t.mkv", std::nullopt),
            concat(concat({"-o", "t.mkv", "--video-tracks", "0", "--audio-tracks", "1,2", "--no-subtitles"},
                          flags),
                   {"/m/in.mp4"}));
}

TEST(RemuxCommandLine, EmptyTypesAndAnUnstagedEmptyTitle) {
  ProbedFile file = file_with({"video", "audio", "subtitles", "subtitles"});
  FileSelection selection;
  selection.input_path = "in.mkv";
  // The ids are given as 3, 2 and expected as "2,3". Video and audio exist in the file but none is
  // selected, so both types are switched off explicitly; mkvmerge would otherwise copy all their
  // tracks.
  selection.selected_track_ids = {3, 2};
  EXPECT_EQ(remux_arguments(selection, file, "t.mkv", std::nullopt),
            (Args{"-o", "t.mkv", "--no-video", "--no-audio", "--subtitle-tracks", "2,3", "in.mkv"}));
  // A title held but not staged is not the plan's to write.
  selection.title = "S01E02";
  EXPECT_EQ(remux_arguments(selection, file, "t.mkv", std::nullopt),
            (Args{"-o", "t.mkv", "--no-video", "--no-audio", "--subtitle-tracks", "2,3", "in.mkv"}));
}

TEST(RemuxProgress, ReadsProgressPieces) {
  struct Case {
    std::string piece;
    std::optional<float> percent;
  };
  // Whitespace around the piece and before the percent sign is accepted, as is a plus sign. The
  // word must open the piece in exactly this letter case, and the percent sign must be there:
  // without it "50" may be the first half of a piece that was cut. Text on an earlier line, or a
  // stray byte after the number, gives no value.
  const Case cases[] = {
      {"Progress: 50%", 50.0f},
      {"\nProgress: 7%\r", 7.0f},
      {"  Progress:12.5 %  ", 12.5f},
      {"Progress: +3%", 3.0f},
      {"Progress: 100%", 100.0f},
      {"Progress: %", std::nullopt},
      {"Progress:", std::nullopt},
      {"Progress: 50", std::nullopt},
      {"Progress: fifty%", std::nullopt},
      {"progress: 50%", std::nullopt},
      {"mkvmerge v74\nProgress: 13%", std::nullopt},
      {"Progress: 5\xff%", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_percent(c.piece), c.percent) << c.piece;
}

TEST(RemuxProgress, OverallPercentInSinglePrecision) {
  struct Case {
    uint64_t done, total;
    float within, expected;
  };
  // A file's own percentage adds its share to the files already done: 1 of 4 done and 50 % within
  // the next is (1 + 0.5) / 4, or 37.5. The share within a file is held between 0 and 99, so 1 of
  // 2 done with 100 within gives (1 + 0.99) / 2, or 99.5. NAN counts as 0, and even 3 of 3 stops
  // at 99.99. The results are compared exactly, so a change to double arithmetic would show.
  const Case cases[] = {
      {1, 3, 0, 33.333336f}, {2, 3, 0, 66.66667f}, {3, 3, 0, 99.99f}, {1, 4, 50, 37.5f},
      {0, 2, -50, 0.0f},     {0, 1, NAN, 0.0f},
      // a tool's 100 % is not the file done
      {0, 1, 100, 99.0f},    {0, 1, 120, 99.0f},    {1, 2, 100, 99.5f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(overall_percent(c.done, c.total, c.within), c.expected) << c.done << "/" << c.total << " " << c.within;
}

TEST(RemuxProgress, KeepsTheToolsProblemLines) {
  // The warning follows a carriage return, not a newline, so both must end a line; otherwise it
  // would be lost behind the progress text.
  EXPECT_EQ(problem_lines("Progress: 100%\rWarning: 'a.mkv': track 7 not found.\nMultiplexing took 0 seconds.\n"
                          "Error: no space\n"),
            (Args{"Warning: 'a.mkv': track 7 not found.", "Error: no space"}));
  // Only the beginning of a line counts, so a file whose name contains "Error:" is not reported as
  // a problem.
  EXPECT_EQ(problem_lines("The file 'Error: x' has been opened for writing.\n"), Args{});
}

TEST(EditCommandLine, Selectors) {
  struct Case {
    uint64_t id;
    std::string uid;
    std::string selector;
  };
  // A uid of "0" or an empty one identifies nothing, so the track is addressed by position.
  // mkvpropedit counts positions from 1 while ids start at 0, hence id 2 becomes track:3. Any
  // other uid here is matched with "=" and the id is ignored.
  for (const auto& c : {Case{2, "0", "track:3"}, Case{2, "", "track:3"}, Case{0, "123", "track:=123"}})
    EXPECT_EQ(track_selector(edit_of(c.id, c.uid)), c.selector) << c.uid;
}

TEST(EditCommandLine, FollowsTheSelection) {
  // Its uid is "0", so despite the variable's name this track is expected to be addressed as
  // track:3.
  TrackEdit by_uid = edit_of(2, "0");
  by_uid.language_ietf = "pt-BR";
  by_uid.forced = true;
  by_uid.name = "";
  TrackEdit named = edit_of(0, "555");
  named.hearing_impaired = true;
  named.commentary = true;
  named.text_descriptions = true;
  named.name = "Main";

  struct Case {
    const char* what;
    bool staged;
    std::string title;
    std::vector<TrackEdit> edits;
    std::optional<std::filesystem::path> tags;
    Args expected;
  };
  // Title comes first, then tags, then the tracks in the order of the edit list. A title that is
  // not staged is left out whatever it holds, while a staged empty one is written as "title=". One
  // language gives two properties, the three-letter code "por" and the full tag "pt-BR". An empty
  // track name becomes a deletion here, where a remux passes an empty value instead. As in a
  // remux, flags that are off are written as 0.
  const Case cases[] = {
      {"only a date", false, "ignored", {}, "/tmp/t.xml", {"/m/a.mkv", "--tags", "global:/tmp/t.xml"}},
      {"staged empty title", true, "", {}, std::nullopt, {"/m/a.mkv", "--set", "title="}},
      {"title, tags, then tracks",
       true,
       "T",
       {by_uid, named},
       "/tmp/t.xml",
       {"/m/a.mkv", "--set", "title=T", "--tags", "global:/tmp/t.xml", "--edit", "track:3", "--set",
        "language=por", "--set", "language-ietf=pt-BR", "--set", "flag-forced=1", "--set",
        "flag-hearing-impaired=0", "--set", "flag-commentary=0", "--set", "flag-text-descriptions=0", "--delete",
        "name", "--edit", "track:=555", "--set", "flag-forced=0", "--set", "flag-hearing-impaired=1", "--set",
        "flag-commentary=1", "--set", "flag-text-descriptions=1", "--set", "name=Main"}},
  };
  for (const auto& c : cases) {
    FileSelection selection;
    selection.input_path = "/m/a.mkv";
    selection.title_staged = c.staged;
    selection.title = c.title;
    selection.track_edits = c.edits;
    EXPECT_EQ(edit_arguments(selection, c.tags), c.expected) << c.what;
  }
}

TEST(TemporaryOutputs, NamedBesideTheInputAndRecognisedBySweeps) {
  FileSelection selection;
  selection.input_path = "/m/show.mp4";
  selection.episode_stem = "S01E01";
  std::string pid = std::to_string(platform::current_process_id());
  // Two calls with the same selection must give different paths, so that a second run over the
  // same file cannot write into the output of the first. Both carry this process's id, which
  // remux_leftover_pid must read back.
  auto first = next_temporary_output(selection);
  auto second = next_temporary_output(selection);
  EXPECT_EQ(first.parent_path(), "/m");
  EXPECT_TRUE(first.filename().string().starts_with("S01E01.tarnwick-" + pid + "-")) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(remux_leftover_pid(first.filename().string()), platform::current_process_id());

  struct Case {
    const char* name;
    std::optional<uint32_t> pid;
  };
  // A name counts when it ends in the marker, a process id, a dash, a counter and ".tmp.mkv", with
  // digits for both numbers. Where the marker occurs twice, the last one decides, so the third
  // name gives 42 and not 1. A missing counter, a letter among the digits or another ending gives
  // no id, so a sweep does not take such a file for a leftover.
  for (auto [name, expected] : {Case{"a.tarnwick-42-0.tmp.mkv", 42u}, Case{"a.b.tarnwick-7-13.tmp.mkv", 7u},
                                Case{"x.tarnwick-1-2.tarnwick-42-3.tmp.mkv", 42u},
                                Case{"a.tarnwick-42.tmp.mkv", std::nullopt}, Case{"a.tarnwick-42-.tmp.mkv", std::nullopt},
                                Case{"a.tarnwick--1.tmp.mkv", std::nullopt}, Case{"a.tarnwick-x-1.tmp.mkv", std::nullopt},
                                Case{"a.tarnwick-42-1.mkv", std::nullopt}, Case{"a.tarnwick-42-1a.tmp.mkv", std::nullopt},
                                Case{"tarnwick-42", std::nullopt}})
    EXPECT_EQ(remux_leftover_pid(name), expected) << name;
}

TEST(ToolArguments, PathsNeverReadAsOptions) {
  // A relative path that begins with a dash would be read as an option, and one that begins with
  // "@" as an options file by the Matroska tools. The "./" in front names the same file without
  // either meaning.
  EXPECT_EQ(tarnwick::path_argument("-x.mkv"), "./-x.mkv");
  EXPECT_EQ(tarnwick::path_argument("--edit/a.mkv"), "./--edit/a.mkv");
  EXPECT_EQ(tarnwick::path_argument("@list.mkv"), "./@list.mkv");
  // An absolute path begins with a slash, and a dash further in does no harm, so both paths stay
  // exactly as they were given.
  EXPECT_EQ(tarnwick::path_argument("/v/-x.mkv"), "/v/-x.mkv");
  EXPECT_EQ(tarnwick::path_argument("a-b.mkv"), "a-b.mkv");
}
