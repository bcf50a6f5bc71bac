// A file that changes, is replaced or goes while a run works on it: the run's
// output is dropped and whatever is at the path is left as it is. The tools
// are the real ones, held at a gate while the test acts.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>

#include "support/files.hpp"
#include "support/gated_tools.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// Both tests expect this message word for word: in the stored results, in tidy's report and in the
// watcher's finished event.
constexpr const char* kChanged = "changed during processing; left as it is";

// Gives a complete selection for the one identified file, index 0, with nothing staged, and then
// lays `changes` over it, so a case names just the fields that matter to it.
Json selection(const fs::path& input, std::vector<uint64_t> kept, const Json& changes) {
  Json value = {{"probe_index", 0},  {"input_path", input.string()}, {"episode_stem", nullptr},
                {"title", ""},       {"title_staged", false},        {"date", nullptr},
                {"selected_track_ids", kept}, {"track_edits", Json::array()}};
  // A key in `changes` replaces its default. The cases with `{}` hold a null value, which has no
  // items, so the defaults stand.
  for (auto& [key, item] : changes.items()) value[key] = item;
  return value;
}

// An episode with English and Japanese audio.
void make_episode(const fs::path& file, const std::string& title) {
  MediaSpec layout;
  // The title is what tells the original from its upgrade: "Old" and "Upgraded" make their bytes
  // differ.
  layout.title = title;
  layout.audio = {track("eng"), track("jpn")};
  make_media(file, layout);
}

}  // namespace

TEST(ChangedDuringProcessing, TheRunDropsItsWorkAndLeavesTheFileAtThePathAlone) {
  enum class Act { replace, remove };
  struct Case {
    const char* what;
    Json changes;           // of the selection
    std::vector<uint64_t> kept;
    const char* tool;       // held at its `call`th run; none: the file changes before the run
    int call;
    Act act;
  };
  // The kept tracks and these changes choose the kind of work. Keeping {0, 1} drops track 2, the
  // Japanese audio, which takes a remux. Keeping {0, 1, 2} leaves a staged title to be edited in
  // place, and a new stem alone to be a plain rename.
  const Json staged = {{"title", "New"}, {"title_staged", true}};
  const Json staged_renamed = {{"title", "New"}, {"title_staged", true}, {"episode_stem", "S01E01"}};
  const Json renamed = {{"episode_stem", "S01E01"}};
  // mkvmerge runs to identify (1), to remux (2), to check the output (3);
  // mkvextract to read the tags when identifying (1) and to prepare them (2).
  const Case cases[] = {
      {"remux, replaced once the output is written", {}, {0, 1}, "mkvmerge", 3, Act::replace},
      {"remux, removed once the output is written", {}, {0, 1}, "mkvmerge", 3, Act::remove},
      {"remux to a new name, replaced", renamed, {0, 1}, "mkvmerge", 3, Act::replace},
      {"edit in place, replaced before it starts", staged, {0, 1, 2}, "mkvextract", 2, Act::replace},
      {"edit in place, removed before it starts", staged, {0, 1, 2}, "mkvextract", 2, Act::remove},
      {"edit in place, replaced before its rename", staged_renamed, {0, 1, 2}, "mkvmerge", 2, Act::replace},
      {"plain rename, replaced before it", renamed, {0, 1, 2}, nullptr, 0, Act::replace},
      {"plain rename, removed before it", renamed, {0, 1, 2}, nullptr, 0, Act::remove},
  };
  // Tools, folders and program are new for each case, so the count of tool runs starts again at 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GatedTools tools;
    Sandbox box;
    box.program = tools.program();
    // The upgrade waits outside the media folder, so the listing at the end shows only what the
    // run and the act left there.
    TempDir elsewhere;
    fs::path file = box.media / "a.mkv", upgrade = elsewhere / "a.mkv";
    make_episode(file, "Old");
    make_episode(upgrade, "Upgraded");
    // Read now, because the act moves the upgrade away from this path.
    const std::string upgrade_bytes = read_file(upgrade);
    auto act = [&] {
      if (c.act == Act::replace) fs::rename(upgrade, file);
      else fs::remove(file);
    };

    // The counts in the table include the runs that identify the file, so identification must not
    // be answered from a cache.
    std::vector<std::string> env = {"TARNWICK_PROBE_CACHE=off"};
    if (c.tool)
      for (auto& entry : tools.env(c.tool, c.call)) env.push_back(entry);
    LiveCli cli(box, env);
    identify_in(cli, file);
    // Without a gated tool the file changes here, after it was identified and before the run is
    // asked for.
    if (!c.tool) act();
    cli.send(call("set_selections", {{"selections", Json::array({selection(file, c.kept, c.changes)})}}));
    cli.send(call("process", {{"onEvent", channel_arg(2)}}));
    if (c.tool) {
      // The act must fall between the gated tool's start and its release. If the gate is never
      // reached, the case proves nothing, so the test stops.
      ASSERT_TRUE(tools.wait_at_gate());
      act();
      tools.open();
    }
    // The results are asked for only after the run's last event, on the channel number given to
    // `process`.
    cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
    cli.send(call("get_results"));
    Json messages = cli.reply_to("get_results")["ok"];
    EXPECT_EQ(cli.finish(), 0);

    // The whole list is compared, so a second error or another path fails too.
    EXPECT_EQ(messages["errors"], Json::array({{{"path", file.string()}, {"message", kChanged}}}));
    if (c.act == Act::replace) {
      // One name means that neither a temporary output nor S01E01.mkv was left beside the upgrade.
      EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
      // Compared inside EXPECT_TRUE so that a failure does not print whole media files.
      EXPECT_TRUE(read_file(file) == upgrade_bytes) << "the upgraded file was changed";
    } else {
      EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{});
    }
  }
}

TEST(ChangedDuringProcessing, TidyAndTheWatcherLeaveItToo) {
  // A library manager upgrades the file while tidy remuxes it; a file moved
  // into a watched folder is removed while the watcher remuxes it.
  struct Case {
    const char* what;
    bool watch;
  };
  const Case cases[] = {{"tidy, replaced", false}, {"watch, removed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GatedTools tools;
    TempDir scratch, library, elsewhere;
    fs::path file = library / "b.mkv", upgrade = elsewhere / "new-version.mkv";
    // The watched file starts outside the library and is moved in later; tidy's file is in place
    // from the start.
    make_episode(c.watch ? elsewhere / "b.mkv" : file, "Old");
    make_episode(upgrade, "Upgraded");
    const std::string upgrade_bytes = read_file(upgrade);

    // The third mkvmerge run checks the output, so the remux is written but has not yet taken the
    // file's place.
    std::vector<std::string> env = tools.env("mkvmerge", 3);
    env.insert(env.end(), {"TARNWICK_PROBE_CACHE=off", "TMPDIR=" + scratch.path().string(),
                           "XDG_STATE_HOME=" + (scratch / "state").string()});
    // Keeping only English drops the Japanese audio and so forces a remux. Rules files are off, so
    // this rule alone decides.
    std::vector<std::string> args = {c.watch ? "watch" : "tidy", "--json", "--keep-audio", "en", "--no-rules-files",
                                     c.watch ? library.path().string() : file.string()};
    LiveCli cli(tools.program(), args, env);
    if (c.watch) {
      // The move waits for "ready", so that the watcher sees the file arrive while it is already
      // watching.
      ASSERT_FALSE(cli.read_until([](const Json& l) { return l.contains("event") && l["event"]["type"] == "ready"; })
                       .is_null());
      fs::rename(elsewhere / "b.mkv", file);
    }
    ASSERT_TRUE(tools.wait_at_gate());
    if (c.watch) fs::remove(file);
    else fs::rename(upgrade, file);
    tools.open();

    if (c.watch) {
      // The watcher does not end after a file, so its outcome is read from the event and the
      // program is then stopped by a signal.
      Json finished = cli.read_until([](const Json& l) { return l.contains("event") && l["event"]["type"] == "finished"; });
      ASSERT_FALSE(finished.is_null());
      EXPECT_EQ(finished["event"]["outcome"], "error");
      EXPECT_EQ(finished["event"]["message"], kChanged);
      ::kill(cli.pid(), SIGTERM);
      cli.finish();
      EXPECT_EQ(names_in(library.path()), std::vector<std::string>{});
    } else {
      Json report = cli.read_until([](const Json& l) { return l.contains("exit_status"); });
      EXPECT_EQ(report["errors"], Json::array({{{"path", file.string()}, {"message", kChanged}}}));
      // Here the failed file shows in the exit status, unlike the session above, which ends with 0
      // and reports the error in its results.
      EXPECT_EQ(cli.finish(), 2);
      EXPECT_EQ(names_in(library.path()), std::vector<std::string>{"b.mkv"});
      EXPECT_TRUE(read_file(file) == upgrade_bytes) << "the upgraded file was changed";
    }
  }
}
