// Every run keeps a record of what it changed, and `tarnwick-cli undo` takes
// it back: a remux's original out of the Trash, an in-place edit byte for
// byte, a rename; a file changed since, or whose original has left the
// Trash, is left alone; an undo is undone in turn; old records go, with the
// originals they kept in the Trash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "cli/report.hpp"
#include "process/run_record.hpp"
#include "support/files.hpp"
#include "support/cli.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// One test's own folder, with library, Trash and run records under it. The root has to stay the
// first member, because the other paths are built from it in the order of declaration.
struct Home {
  TempDir root;
  fs::path library = root / "library";
  fs::path trash = root / "data" / "Trash";
  fs::path runs = root / "state" / "tarnwick" / "runs";

  Home() { fs::create_directories(library); }

  // Runs the tool from the root with its data and state folders set there, which is what makes the
  // trash and runs paths above the right ones to look in. Standard error joins standard output in
  // one file, overwritten by each call. The status is -1 if the shell did not exit normally.
  std::pair<int, std::string> cli(const std::vector<std::string>& args) const {
    const std::string at = root.path().string();
    std::string command = "cd '" + at + "' && HOME=. XDG_DATA_HOME='" + at + "/data' XDG_STATE_HOME='" + at +
                          "/state' XDG_CACHE_HOME=./cache TMPDIR=. '" TARNWICK_CLI "'";
    for (const auto& arg : args) command += " " + tarnwick::cli::shell_word(arg);
    command += " > out 2>&1";
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(root / "out")};
  }

  // The output has to be JSON and nothing else: a warning on standard error would land in the same
  // text and make the parse throw.
  Json json(const std::vector<std::string>& args) const {
    auto [status, out] = cli(args);
    EXPECT_EQ(status, 0) << out;
    return Json::parse(out);
  }

  // The record of the last run.
  Json last_run() const {
    // The list runs from oldest to newest, so the last entry is the latest run. With no runs at
    // all the answer is a null Json.
    Json runs = json({"runs", "--json"});
    if (runs.empty()) return Json();
    return json({"runs", "show", runs.back()["id"].get<std::string>(), "--json"});
  }
};

// English and Japanese audio, both marked default: --sync clears the second
// default (an edit in place), --keep-audio eng drops one (a remux).
std::string make_film(const fs::path& path) {
  // The bytes are read back and returned so that a test can compare the film after an undo with
  // what it was before the run.
  MediaSpec layout;
  TrackSpec english = track("eng"), japanese = track("jpn");
  english.default_track = japanese.default_track = true;
  layout.audio = {english, japanese};
  make_media(path, layout);
  return read_file(path);
}

// Takes its first list by value and returns it extended, so calls can be nested and the rules of a
// case stay as they are.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

TEST(Undo, TakesBackARemuxAnEditAndARenameAndAnUndoIsUndoneInTurn) {
  struct Case {
    const char* label;
    std::vector<std::string> rules;
    std::string name, action, renamed;
  };
  // The action expected is the one recorded for the whole change: an edit followed by a rename
  // counts as "edit", and a rename from .mp4 to .mkv as "remux". Where the name stays, renamed
  // repeats it, so the same checks serve every case.
  const Case cases[] = {
      {"remux", {"--keep-audio", "eng"}, "Film.mkv", "remux", "Film.mkv"},
      {"in-place edit, then rename", {"--sync", "--rename"}, "Show.S01E02.mkv", "edit", "S01E02.mkv"},
      {"rename", {"--rename"}, "Show.S01E03.mkv", "rename", "S01E03.mkv"},
      {"remux to a new name", {"--rename"}, "Show.S01E04.mp4", "remux", "S01E04.mkv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new home for each case, so that the last run and the plain undo can only mean the run this
    // case made.
    Home home;
    const fs::path file = home.library / c.name, renamed = home.library / c.renamed;
    const std::string original = make_film(file);
    auto [status, out] = home.cli(with(with({"tidy"}, c.rules), {file.string()}));
    ASSERT_EQ(status, 0) << out;
    // What the run made is kept here, because the second undo has to bring back exactly these
    // bytes.
    const std::string made = read_file(renamed);
    Json run = home.last_run();
    ASSERT_EQ(run["files"].size(), 1u) << run.dump();
    EXPECT_EQ(run["files"][0]["action"], c.action);
    EXPECT_EQ(run["files"][0]["path_after"], renamed.string());

    std::tie(status, out) = home.cli({"undo"});
    ASSERT_EQ(status, 0) << out;
    // The whole folder is compared, so a leftover under the new name would fail too.
    EXPECT_EQ(names_in(home.library), std::vector<std::string>{c.name});
    EXPECT_EQ(read_file(file), original);  // byte for byte, the edit too
    // Undoing a remux swaps the two files: the original returns to the library and the remuxed
    // file takes its place in the Trash, under the name it had in the library. The second undo
    // needs it there.
    if (c.action == "remux") {
      EXPECT_EQ(read_file(home.trash / "files" / c.renamed), made);
    }

    // The undo is a run of its own: undoing it brings the run's work back.
    std::tie(status, out) = home.cli({"undo"});
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(names_in(home.library), std::vector<std::string>{c.renamed});
    EXPECT_EQ(read_file(renamed), made);
    // The swap has gone the other way: the original is in the Trash again, under its first name.
    if (c.action == "remux") {
      EXPECT_EQ(read_file(home.trash / "files" / c.name), original);
    }
  }
}

TEST(Undo, LeavesAFileChangedSinceOrWhoseOriginalLeftTheTrashAndGoesOnWithTheOthers) {
  Home home;
  const fs::path changed = home.library / "Changed.mkv", emptied = home.library / "Emptied.mkv",
                 kept = home.library / "Kept.mkv";
  for (const auto& file : {changed, emptied, kept}) make_film(file);
  const std::string kept_original = read_file(kept);
  // One run over the folder remuxes all three films, so a single undo meets two files it must
  // refuse and one it can restore.
  auto [status, out] = home.cli({"tidy", "--keep-audio", "eng", home.library.string()});
  ASSERT_EQ(status, 0) << out;

  // One more byte is enough to make the file differ from what the run left.
  std::ofstream(changed, std::ios::app) << "x";
  const std::string changed_now = read_file(changed);
  // Only the original in the Trash goes; the remuxed film in the library is as the run left it, so
  // the refusal has to come from the missing original.
  fs::remove(home.trash / "files" / "Emptied.mkv");
  const std::string emptied_now = read_file(emptied);

  std::tie(status, out) = home.cli({"undo"});
  // Status 2 tells that some files were refused, though Kept.mkv was restored in the same undo.
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find(changed.string() + ": not undone: changed since the run"), std::string::npos) << out;
  EXPECT_NE(out.find(emptied.string() + ": not undone: the original is no longer in the Trash"), std::string::npos)
      << out;
  EXPECT_EQ(read_file(changed), changed_now);
  EXPECT_EQ(read_file(emptied), emptied_now);
  EXPECT_EQ(read_file(kept), kept_original);
  EXPECT_EQ(names_in(home.library), (std::vector<std::string>{"Changed.mkv", "Emptied.mkv", "Kept.mkv"}));
}

TEST(Undo, TheRecordHoldsEachTracksFlagsAndOrderBeforeAndAfter) {
  Home home;
  const fs::path file = home.library / "Film.mkv";
  make_film(file);
  auto [status, out] = home.cli({"tidy", "--order-audio", "jpn,eng", "--default-audio", "jpn", file.string()});
  ASSERT_EQ(status, 0) << out;
  Json change = home.last_run()["files"][0];
  // Collects one key from each track in the order the record lists them, so a comparison checks
  // the order as well as the values.
  auto column = [](const Json& tracks, const char* key) {
    std::vector<Json> values;
    for (const auto& t : tracks) values.push_back(t[key]);
    return values;
  };
  using V = std::vector<Json>;
  // Tracks keep the ids they had before the run: 0 is the video, 1 the English and 2 the Japanese
  // audio. Moving Japanese first turns 0,1,2 into 0,2,1.
  EXPECT_EQ(column(change["tracks_before"], "id"), (V{0, 1, 2}));
  EXPECT_EQ(column(change["tracks_after"], "id"), (V{0, 2, 1}));
  EXPECT_EQ(column(change["tracks_before"], "language"), (V{"und", "en", "ja"}));
  EXPECT_EQ(column(change["tracks_before"], "default"), (V{false, true, true}));
  // This list follows the new order, so its true in the middle belongs to track 2, the Japanese
  // one, and the false after it to track 1, whose default was cleared.
  EXPECT_EQ(column(change["tracks_after"], "default"), (V{false, true, false}));
  auto [shown_status, shown] = home.cli({"runs", "show", home.json({"runs", "--json"})[0]["id"].get<std::string>()});
  EXPECT_EQ(shown_status, 0);
  EXPECT_NE(shown.find("track   1 audio en: default yes → no"), std::string::npos) << shown;
  EXPECT_NE(shown.find("order   0,1,2 → 0,2,1"), std::string::npos) << shown;
}

TEST(Undo, RecordsOlderThanTheKeptDaysGoWithTheOriginalsTheyKeptInTheTrash) {
  Home home;
  const fs::path old_film = home.library / "Old.mkv", new_film = home.library / "New.mkv";
  make_film(old_film);
  make_film(new_film);
  // Two separate runs, each with its own record and its own original in the Trash; the order makes
  // Old.mkv the film of runs[0].
  ASSERT_EQ(home.cli({"tidy", "--keep-audio", "eng", old_film.string()}).first, 0);
  ASSERT_EQ(home.cli({"tidy", "--keep-audio", "eng", new_film.string()}).first, 0);
  Json runs = home.json({"runs", "--json"});
  ASSERT_EQ(runs.size(), 2u);
  const fs::path old_record = home.runs / (runs[0]["id"].get<std::string>() + ".jsonl");

  // The first run, 40 days back: its first line is the run's own.
  std::string text = read_file(old_record);
  // Only the first line is parsed and written anew. The rest is put back from the newline on, so
  // the lines of the files stay as they were.
  const size_t first_end = text.find('\n');
  Json run = Json::parse(text.substr(0, first_end));
  // The int64_t makes the product 64 bits wide: 40 days are 3,456,000,000 ms, more than a 32-bit
  // int holds.
  run["started_ms"] = run["started_ms"].get<int64_t>() - int64_t(40) * 24 * 3600 * 1000;
  std::ofstream(old_record, std::ios::trunc) << run.dump() << text.substr(first_end);

  // Listing the runs is itself what removes old records, so the call that keeps 60 days has to
  // come first: 40 is within 60, and both records and originals stay.
  EXPECT_EQ(home.json({"runs", "--json", "--keep-runs", "60"}).size(), 2u);
  EXPECT_EQ(names_in(home.trash / "files"), (std::vector<std::string>{"New.mkv", "Old.mkv"}));
  // Without the option the default limit applies, and a run 40 days old is past it.
  Json left = home.json({"runs", "--json"});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], runs[1]["id"]);
  EXPECT_EQ(names_in(home.trash / "files"), std::vector<std::string>{"New.mkv"});
  // The Trash keeps a .trashinfo beside each file, and the old film's has to go along with it.
  EXPECT_EQ(names_in(home.trash / "info"), std::vector<std::string>{"New.mkv.trashinfo"});
}

// The window's path: the run just done is offered, with how many files an
// undo restores, and undone by its id; no other run is.
TEST(Undo, TheWindowUndoesTheRunJustDoneAndNoOther) {
  Sandbox box;
  const fs::path file = box.media / "Film.mkv";
  const std::string original = make_film(file);
  // Tracks 0 and 1 are selected and 2, the Japanese audio, is left out, so the run has to change
  // the film.
  Json selection = {{"probe_index", 0},         {"input_path", file.string()}, {"episode_stem", nullptr},
                    {"title", ""},              {"title_staged", false},       {"date", nullptr},
                    {"selected_track_ids", {0, 1}}, {"track_edits", Json::array()}};
  LiveCli cli(box);
  identify_in(cli, file);
  cli.send(call("set_selections", {{"selections", Json::array({selection})}}));
  cli.send(call("process", {{"onEvent", channel_arg(2)}}));
  // The film is read only after the done event on channel 2, the channel handed over as onEvent.
  cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
  // Without this check, a run that did nothing would pass the comparison after the undo.
  EXPECT_NE(read_file(file), original);
  cli.send(call("get_last_run"));
  const Json last = cli.reply_to("get_last_run")["ok"];
  ASSERT_TRUE(last.is_object()) << last;
  EXPECT_EQ(last["files"], 1);
  EXPECT_EQ(last["restorable"], 1);

  // The wrong id is tried while the real run can still be undone, so the error is about the id.
  // The undo after it shows that a refused call leaves the offer standing.
  cli.send(call("undo_run", {{"runId", "20200101-000000-1-0"}}));
  EXPECT_TRUE(cli.reply_to("undo_run").contains("err"));
  cli.send(call("undo_run", {{"runId", last["id"]}}));
  EXPECT_EQ(cli.reply_to("undo_run")["ok"], (Json{{"restored", 1}, {"warnings", Json::array()}, {"refused", Json::array()}}));
  EXPECT_EQ(read_file(file), original);
  EXPECT_EQ(cli.finish(), 0);
}

// A kill while a file's line is written leaves it without its end: the run
// keeps the files before it, and the record still reads.
TEST(Undo, ARecordCutShortKeepsTheFilesBeforeTheCut) {
  // The record is built in memory and goes only through text, so the two paths need no files
  // behind them.
  tarnwick::RunRecord record{"20270102-120000-1-0", 1, "tidy", std::nullopt, {}};
  for (const char* name : {"/media/a.mkv", "/media/b.mkv"}) {
    tarnwick::FileChange change;
    change.action = "rename";
    change.path_before = name;
    change.path_after = std::string(name) + ".new";
    record.files.push_back(change);
  }
  const std::string whole = tarnwick::record_text(record);
  auto read = tarnwick::read_record_text(whole);
  ASSERT_TRUE(std::holds_alternative<tarnwick::RunRecord>(read));
  EXPECT_EQ(std::get<tarnwick::RunRecord>(read), record);

  // Ten characters off the end fall within the last line, that of b.mkv, which is longer than its
  // path alone. One file is left, a.mkv.
  auto cut = tarnwick::read_record_text(whole.substr(0, whole.size() - 10));
  ASSERT_TRUE(std::holds_alternative<tarnwick::RunRecord>(cut));
  ASSERT_EQ(std::get<tarnwick::RunRecord>(cut).files.size(), 1u);
  EXPECT_EQ(std::get<tarnwick::RunRecord>(cut).files[0].path_before, "/media/a.mkv");

  // This line is complete, newline included, but its id is a number. That is damage and not a cut,
  // so the reader answers with a message in place of a record.
  auto damaged = tarnwick::read_record_text("{\"id\": 3}\n");
  ASSERT_TRUE(std::holds_alternative<std::string>(damaged));
  EXPECT_NE(std::get<std::string>(damaged).find("invalid type"), std::string::npos);
}
