// Edits in place through tarnwick-cli under their journal: a kill or a quit
// at any write, a full disk, a header that no longer fits before the media
// data, and a layout the journal cannot follow.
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


extern char** environ;

using namespace testing_support;
using tarnwick::Json;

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
  static std::vector<std::string> env(const fs::path& state, int stop_at) {
    fs::create_directories(state);
    return {"TARNWICK_TEST_EDITOR=" + state.string(), "TARNWICK_TEST_STOP_AT=" + std::to_string(stop_at)};
  }
  // The editor's pid once it has stopped; 0 when it did not within 60 s.
  static pid_t wait_stopped(const fs::path& state) {
    for (int i = 0; i < 600; ++i) {
      if (read_file(state / "trace").find("stopped by SIGSTOP") != std::string::npos)
        return std::stoi(read_file(state / "pid"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }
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
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  return stat.empty() || (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'Z');
}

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
  return {{"fitting edit", {{"title", "New"}, {"title_staged", true}, {"track_edits", edits}}},
          {"growing edit", {{"title", std::string(20000, 'T')}, {"title_staged", true}, {"date", "2020-02-03"},
                            {"track_edits", edits}}}};
}

// Starts an edit of `file` under the freezing editor and waits until the
// editor has stopped after its `stop_at`th write; the editor's pid.
pid_t start_frozen_edit(LiveCli& cli, const fs::path& file, const Json& changes, const fs::path& state) {
  identify_in(cli, file);
  cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0, 1, 2, 3}, changes)})}}));
  cli.send(call("process", {{"onEvent", channel_arg(2)}}));
  return FreezingEditor::wait_stopped(state);
}

// The file the uninterrupted edit gives, and the number of writes the editor
// makes for it.
std::pair<std::string, int> reference_edit(const FreezingEditor& editor, const fs::path& master, const Json& changes) {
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
      for (int i = 0; i < 100 && !process_ended(mkvpropedit); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(process_ended(mkvpropedit)) << "mkvpropedit outlived the harness";
      std::string at_kill = read_file(file);
      damaged_when_killed += at_kill != original && at_kill != edited;

      // The next run's scan of the folder finds the dead run's journal.
      box.program = TARNWICK_CLI;
      CliRun next = run_cli({call("scan", {{"paths", {box.media.path().string()}}})}, box.data_home.path(), box.cli());
      EXPECT_EQ(next.reply("scan")["count"], 1);
      EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
      std::string now = read_file(file);
      ++trials;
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
  EXPECT_EQ(rolled_back + fully_edited, trials);
}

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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(cli.running()) << "the harness did not wait for the edit";
    EXPECT_FALSE(process_ended(mkvpropedit)) << "shutting down ended the edit";
    ::kill(mkvpropedit, SIGCONT);
    Json done = cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
    EXPECT_EQ(cli.finish(), 0);

    EXPECT_EQ(done["error_count"], 0) << done;
    EXPECT_TRUE(read_file(file) == edited) << "not the fully edited file";
    EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  }
}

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
  ASSERT_TRUE(read_file(file) != original) << "the edit was not written";
  ASSERT_EQ(names_in(box.state_home() / "tarnwick" / "journals").size(), 1u);

  // The next start, with nothing to do: no scan reaches the folder. It says
  // which file it restored.
  box.program = TARNWICK_CLI;
  TempDir empty;
  EXPECT_EQ(verb_errors_in(box, {"probe", empty.path().string()}),
            "tarnwick-cli: restored " + file.string() + ": an edit that was cut short is undone\n");
  EXPECT_TRUE(read_file(file) == original) << "the original was not restored";
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  EXPECT_TRUE(names_in(box.state_home() / "tarnwick" / "journals").empty());
}

TEST(ProcessInPlace, FullDiskLeavesTheOriginal) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system for a full disk needs root";
  if (!FreezingEditor::available()) GTEST_SKIP() << "strace, able to trace, is needed to stop mkvpropedit mid-edit";
  TempDir disk;
  if (::system(("mount -t tmpfs -o size=2m tmpfs '" + disk.path().string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    fs::path at;
    ~Unmount() { (void)::system(("umount '" + at.string() + "'").c_str()); }
  } unmount{disk.path()};
  FreezingEditor editor;
  TempDir masters;
  fs::path master = make_episode(masters.path());
  const std::string original = read_file(master);
  const EditCase edit = edit_cases()[1];

  // Writes until the disk is full, leaving `spare` bytes.
  auto fill = [&](uint64_t spare) {
    std::ofstream filler(disk / "filler", std::ios::binary | std::ios::app);
    std::string block(4096, 'f');
    while (fs::space(disk.path()).available > spare + block.size() && filler.write(block.data(), block.size()))
      filler.flush();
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
    LiveCli cli(box, FreezingEditor::env(state, c.during_the_edit ? 1 : kNeverStop));
    if (!c.during_the_edit) fill(200 * 1024);
    identify_in(cli, disk.path());
    cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0, 1, 2, 3}, edit.changes)})}}));
    cli.send(call("process", {{"onEvent", channel_arg(2)}}));
    if (c.during_the_edit) {
      pid_t mkvpropedit = FreezingEditor::wait_stopped(state);
      ASSERT_NE(mkvpropedit, 0);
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
  std::string command = "cat '" + file.string() +
                        "' | timeout 60 gst-launch-1.0 -q fdsrc fd=0 ! matroskademux ! fakesink >/dev/null 2>&1";
  return ::system(command.c_str()) == 0;
}



// The same episode as muxed by different programs.
struct Muxer {
  const char* what;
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
       for (int i = 0; i < 24; ++i) {
         fs::path font = out.parent_path() / ("font" + std::to_string(i) + ".ttf");
         write_file(font, std::string(8000, static_cast<char>('a' + i)));
         argv.insert(argv.end(), {"--attachment-mime-type", "font/ttf", "--attach-file", font.string()});
       }
       argv.push_back(episode.string());
       run_checked(argv);
       for (int i = 0; i < 24; ++i) fs::remove(out.parent_path() / ("font" + std::to_string(i) + ".ttf"));
     }},
};

}  // namespace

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
      ASSERT_TRUE(header_before.count("Tracks") && plays_as_a_stream(file));
      const ino_t inode = inode_of(file);

      auto done = process(box, {selection(0, file, {0, 1, 2, 3}, edit.changes)});

      EXPECT_EQ(done.messages, (Json{{"errors", Json::array()}, {"warnings", Json::array()}}));
      ASSERT_EQ(done.results.size(), 1u);
      const Json& result = done.results[0];
      EXPECT_EQ(result["status"], "ok");
      const bool kept_in_place = inode_of(file) == inode;
      (kept_in_place ? in_place : remuxed) += 1;
      EXPECT_EQ(result["note"], kept_in_place ? Json(nullptr)
                                              : Json("remuxed: the new header did not fit before the video data"));
      if (auto expected = must_stay(muxer.what, edit.what)) {
        EXPECT_EQ(kept_in_place, *expected);
      }

      auto header_after = header_in_front(file);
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
  size_t cluster = bytes.find("\x1f\x43\xb6\x75");
  ASSERT_NE(cluster, std::string::npos);
  bytes.replace(cluster + 4, 8, "\x01\xff\xff\xff\xff\xff\xff\xff");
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
