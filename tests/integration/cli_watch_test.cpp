// The watcher end to end: real inotify, real tools on generated media, each
// outcome checked by identifying the files again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "support/files.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// Ends a watcher that the test would otherwise wait for forever, so that a
// fault fails the test instead of hanging it.
class Deadline {
 public:
  // The thread sleeps on the condition variable until the limit passes or the destructor of the
  // jthread asks it to stop. Nothing ever notifies `wake_`: the stop token alone wakes the wait
  // early, so a Deadline that goes out of scope cancels its kill at once instead of sleeping out
  // the limit.
  Deadline(pid_t pid, std::chrono::seconds limit)
      : thread_([this, pid, limit](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          // `wait_for` returns what the predicate says at the end: true after a stop request,
          // false only when the limit ran out. So the kill belongs to the false case.
          if (!wake_.wait_for(lock, stop, limit, [&stop] { return stop.stop_requested(); })) ::kill(pid, SIGKILL);
        }) {}

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  // Declared last on purpose: the thread uses the mutex and the condition variable, so it must
  // start after both exist and be joined before either is destroyed.
  std::jthread thread_;
};

// `tarnwick-cli watch --json ARGS...` in a sandbox of its own, ready.
class Watcher {
 public:
  // Starts the process, arms the deadline, then reads its output up to the "ready" event. The
  // deadline already runs during that read, so a watcher that never gets ready is killed after 240
  // seconds and `ready()` stays false. Tests assert `ready()` before they touch the media folder,
  // because without `--initial` a file put there earlier need not be noticed.
  Watcher(const std::vector<std::string>& args, const TempDir& scratch, const std::vector<std::string>& env = {})
      : cli_(TARNWICK_CLI, with_verb(args), sandbox_env(scratch, env)),
        deadline_(cli_.pid(), std::chrono::seconds(240)) {
    ready_ = !cli_.read_until([](const Json& l) { return event_type(l) == "ready"; }).is_null();
  }

  bool ready() const { return ready_; }
  LiveCli& cli() { return cli_; }

  // The "finished" event of `file`; null when the watcher ended first.
  Json finished(const fs::path& file) {
    // The path is compared as the watcher prints it, so `file` must be spelled as it arrived, also
    // when the watcher renames it. Tests that call this twice for one file rely on the second call
    // reading on past the first event.
    return cli_.read_until([&](const Json& l) { return event_type(l) == "finished" && l["event"]["path"] == file.string(); });
  }

  // The files it started on, in order, so far.
  std::vector<std::string> started() const {
    // Built from the lines read so far, not from a fresh read. A test therefore first waits for a
    // later event, and only then can an unwanted second start show up here.
    std::vector<std::string> paths;
    for (const auto& line : cli_.lines())
      if (event_type(line) == "started") paths.push_back(line["event"]["path"]);
    return paths;
  }

 private:
  // Yields an empty string for a line without an event or an event without a type, so such lines
  // match none of the names compared with it.
  static std::string event_type(const Json& line) {
    return line.contains("event") ? line["event"].value("type", "") : "";
  }
  // Points the temporary, cache, state, data and home folders into `scratch`, which keeps the run
  // away from the user's own. Two watchers given the same `scratch` share these folders, and with
  // them whatever the first one left there.
  static std::vector<std::string> sandbox_env(const TempDir& scratch, std::vector<std::string> env) {
    env.insert(env.end(), {"TMPDIR=" + scratch.path().string(), "XDG_CACHE_HOME=" + scratch.path().string(),
                           "XDG_STATE_HOME=" + (scratch / "state").string(), "HOME=" + scratch.path().string(),
                           "XDG_DATA_HOME=" + (scratch / "data").string()});
    return env;
  }
  static std::vector<std::string> with_verb(std::vector<std::string> args) {
    args.insert(args.begin(), {"watch", "--json"});
    return args;
  }

  // The order of these members matters: `deadline_` is built from the pid of `cli_`, and is
  // destroyed before it, so the timer is gone by the time the process object is torn down.
  LiveCli cli_;
  Deadline deadline_;
  bool ready_ = false;
};

// An episode with English and Japanese audio, made outside the watched folders.
fs::path episode(const TempDir& masters, const std::string& name = "master.mkv") {
  fs::path file = masters / name;
  MediaSpec layout;
  // Two languages, so that keeping only one of them always leaves a track to remove, and with it a
  // reason to rewrite the file.
  layout.audio = {track("eng"), track("jpn")};
  make_media(file, layout);
  return file;
}

}  // namespace

TEST(CliWatch, AFileWrittenInPiecesIsTidiedOnceAfterItIsClosed) {
  TempDir media, masters, scratch;
  const std::string bytes = read_file(episode(masters));
  Watcher watcher({"--keep-audio", "en", media.path().string()}, scratch);
  ASSERT_TRUE(watcher.ready());

  // Written over a few seconds, as a download or a slow copy is.
  const fs::path file = media / "a.mkv";
  {
    std::ofstream out(file, std::ios::binary);
    // Rounding up gives at most four pieces: 1000 bytes make pieces of 251, 251, 251 and 247. With
    // the pause after each, the file stays open for over three seconds.
    const size_t piece = bytes.size() / 4 + 1;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      out.write(bytes.data() + at, static_cast<std::streamsize>(std::min(piece, bytes.size() - at)));
      // Hands each piece to the system at once. Without it a small piece could sit in the stream's
      // buffer, and the watcher would not see the file grow.
      out.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
    }
  }
  Json done = watcher.finished(file);
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done["event"]["outcome"], "ok") << done.dump();
  EXPECT_EQ(audio_languages(file), std::vector<std::string>{"eng"});

  // A later file is a marker: everything about the first has been seen by then.
  fs::copy_file(masters / "master.mkv", media / "b.mkv");
  ASSERT_FALSE(watcher.finished(media / "b.mkv").is_null());
  // Exactly one start for each file: a start on a half-written a.mkv, or another caused by the
  // watcher's own rewrite, would make this list longer.
  EXPECT_EQ(watcher.started(), (std::vector<std::string>{file.string(), (media / "b.mkv").string()}));
}

TEST(CliWatch, FilesMovedInAreTidiedAndWhatTheWatcherWroteIsLeftAlone) {
  TempDir media, masters, scratch;
  episode(masters, "Show.S01E01.mkv");  // a remux, renamed to S01E01.mkv
  MediaSpec named;                      // only a track name to fix: an edit in place
  named.audio = {track("eng", "Stereo")};
  make_media(masters / "S01E02.mkv", named);
  fs::copy_file(masters / "S01E02.mkv", masters / "marker.mkv");
  Watcher watcher({"--keep-audio", "en", "--sync", "--rename", media.path().string()}, scratch);
  ASSERT_TRUE(watcher.ready());

  // A rename brings the file in whole, with no write or close in the watched folder. It works only
  // within one file system, so the temporary folders must share one.
  fs::rename(masters / "Show.S01E01.mkv", media / "Show.S01E01.mkv");
  Json remuxed = watcher.finished(media / "Show.S01E01.mkv");
  ASSERT_FALSE(remuxed.is_null());
  // The event goes by the name the file arrived under; the new name is found only in
  // `output_path`.
  EXPECT_EQ(remuxed["event"]["result"]["output_path"], (media / "S01E01.mkv").string()) << remuxed.dump();
  fs::rename(masters / "S01E02.mkv", media / "S01E02.mkv");
  ASSERT_FALSE(watcher.finished(media / "S01E02.mkv").is_null());

  fs::rename(masters / "marker.mkv", media / "marker.mkv");
  ASSERT_FALSE(watcher.finished(media / "marker.mkv").is_null());
  // S01E01.mkv was created in the watched folder by the watcher itself and must not appear here as
  // an arrival. The marker comes last, so a start caused by either earlier file would have been
  // read before it.
  EXPECT_EQ(watcher.started(), (std::vector<std::string>{(media / "Show.S01E01.mkv").string(),
                                                          (media / "S01E02.mkv").string(),
                                                          (media / "marker.mkv").string()}));
  EXPECT_EQ(names_in(media.path()), (std::vector<std::string>{"S01E01.mkv", "S01E02.mkv", "marker.mkv"}));
  EXPECT_EQ(audio_languages(media / "S01E01.mkv"), std::vector<std::string>{"eng"});
  // Track 0 is the video, so the audio track that was made with the name "Stereo" is track 1.
  EXPECT_FALSE(identify(media / "S01E02.mkv")["tracks"][1]["properties"].contains("track_name"));
}

TEST(CliWatch, ABurstOfTenIsTidiedOneAtATimeInArrivalOrder) {
  TempDir media, masters, scratch;
  const fs::path master = episode(masters);
  Watcher watcher({"--keep-audio", "en", media.path().string()}, scratch);
  ASSERT_TRUE(watcher.ready());

  std::vector<std::string> arrived;
  // The numbers run 0, 7, 4, 1, 8, 5, 2, 9, 6, 3. As 7 and 10 share no factor, each of the ten
  // names comes up once and no copy overwrites another.
  for (int i = 0; i < 10; ++i) {
    // Names out of alphabetical order: arrival order is what counts.
    fs::path file = media / ("episode " + std::to_string((i * 7) % 10) + ".mkv");
    fs::copy_file(master, file);
    arrived.push_back(file.string());
  }
  std::vector<std::string> finished;
  for (int i = 0; i < 10; ++i) {
    // Takes the next "finished" event of any file. Waiting for a given path here would read past
    // the others and hide a wrong order.
    Json done = watcher.cli().read_until([](const Json& l) { return l.contains("event") && l["event"]["type"] == "finished"; });
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["event"]["outcome"], "ok") << done.dump();
    finished.push_back(done["event"]["path"]);
  }
  EXPECT_EQ(finished, arrived);
  // One at a time: each started once, after the one before it finished.
  std::vector<std::string> steps, expected;
  // All lines read so far are gone through again, now with the starts. Two files handled at the
  // same time would give "started, started" where the expected list has "started, finished".
  for (const auto& line : watcher.cli().lines())
    if (line.contains("event") && (line["event"]["type"] == "started" || line["event"]["type"] == "finished"))
      steps.push_back(line["event"]["type"].get<std::string>() + " " + line["event"]["path"].get<std::string>());
  for (const auto& file : arrived) expected.insert(expected.end(), {"started " + file, "finished " + file});
  EXPECT_EQ(steps, expected);
  for (const auto& file : arrived) EXPECT_EQ(audio_languages(file), std::vector<std::string>{"eng"}) << file;
}

TEST(CliWatch, StopDuringARemuxKeepsTheOriginalAndLeavesNothing) {
  TempDir media, masters, scratch;
  // Many tiny frames: long enough to remux that the signal lands inside it.
  const fs::path master = masters / "a.mkv";
  // 120 seconds at 1000 frames a second are 120,000 frames of 16x16 pixels: a great deal of work
  // for the remux, yet a small file.
  run_checked({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "color=size=16x16:rate=1000:duration=120", "-f", "lavfi", "-i", "sine=duration=1", "-map", "0", "-map",
               "1", "-c:v", "mpeg4", "-c:a", "aac", master.string()});
  const std::string original = read_file(master);
  // The only audio track is not tagged French, so it has to go, and `--allow-no-audio` permits a
  // result without sound. That makes a remux necessary.
  Watcher watcher({"--keep-audio", "fr", "--allow-no-audio", media.path().string()}, scratch);
  ASSERT_TRUE(watcher.ready());

  fs::rename(master, media / "a.mkv");
  // Progress with `done` at 0 tells that the remux has begun and is still at its start, which
  // leaves the most time for the signal to land inside it.
  Json remuxing = watcher.cli().read_until([](const Json& l) {
    return l.contains("event") && l["event"]["type"] == "progress" && l["event"]["done"] == 0;
  });
  ASSERT_FALSE(remuxing.is_null());
  const pid_t pid = watcher.cli().pid();
  ::kill(pid, SIGTERM);
  // A stop by SIGTERM is an ordinary end, even with work under way: the exit code is 0, not that
  // of a failure.
  EXPECT_EQ(watcher.cli().finish(), 0);

  EXPECT_EQ(read_file(media / "a.mkv"), original);
  // The listing also catches a partial output left beside the original, which comparing the
  // contents of a.mkv would miss.
  EXPECT_EQ(names_in(media.path()), std::vector<std::string>{"a.mkv"});
  // Looks for a tool still running with the watcher's temporary file on its command line. The
  // brackets keep the search from finding itself: the pattern matches "a.tarnwick-" with a dot,
  // while the shell that runs pgrep has "a[.]tarnwick-" in its own command line.
  std::string still_running = "pgrep -f 'a[.]tarnwick-" + std::to_string(pid) + "' >/dev/null";
  // pgrep exits with 0 only when it found a process, so any other status is the wanted one.
  EXPECT_NE(std::system(still_running.c_str()), 0);
}

TEST(CliWatch, ABrokenRulesFileStopsOnlyItsFolder) {
  TempDir broken, fine, masters, scratch;
  const fs::path master = episode(masters);
  // A string where the key takes an array. The fault is there before the start, and the watcher
  // must become ready all the same.
  write_file(broken / "tarnwick.toml", "keep-audio = \"en\"\n");
  Watcher watcher({broken.path().string(), fine.path().string()}, scratch);
  ASSERT_TRUE(watcher.ready());

  const std::string bytes = read_file(master);
  fs::copy_file(master, broken / "a.mkv");
  Json refused = watcher.finished(broken / "a.mkv");
  ASSERT_FALSE(refused.is_null());
  EXPECT_EQ(refused["event"]["outcome"], "error");
  EXPECT_TRUE(refused["event"]["message"].get<std::string>().starts_with(
      "rules file: " + (broken / "tarnwick.toml").string() + ":1: \"keep-audio\" takes an array"))
      << refused.dump();
  // With rules that cannot be read the file must stay as it came, byte for byte, and not be tidied
  // by some default.
  EXPECT_EQ(read_file(broken / "a.mkv"), bytes);

  // Written only after the watcher is ready, so the rules have to be read while it runs. No
  // `--keep-audio` is on the command line: the Japanese track can be the one left only if this
  // file was obeyed.
  write_file(fine / "tarnwick.toml", "keep-audio = [\"ja\"]\n");
  fs::copy_file(master, fine / "a.mkv");
  Json done = watcher.finished(fine / "a.mkv");
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done["event"]["outcome"], "ok") << done.dump();
  EXPECT_EQ(audio_languages(fine / "a.mkv"), std::vector<std::string>{"jpn"});
}

// A named pipe where a rules file should be is never opened for a read that
// waits: the files below it fail, the rest of the library is tidied, and a
// stop ends the watcher. One under a media name is not identified.
TEST(CliWatch, ANamedPipeForARulesFileStopsNeitherTheOtherFoldersNorTheWatcher) {
  TempDir media, masters, scratch;
  const fs::path master = episode(masters);
  fs::create_directories(media / "piped");
  fs::create_directories(media / "fine");
  const fs::path pipe = media / "piped" / "tarnwick.toml";
  // Opening a named pipe for reading normally blocks until someone opens it for writing. Nobody
  // does so here, so a watcher that opened it in that way would hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  Watcher watcher({"--keep-audio", "en", media.path().string()}, scratch);
  ASSERT_TRUE(watcher.ready());

  const std::string bytes = read_file(master);
  fs::copy_file(master, media / "piped" / "a.mkv");
  Json refused = watcher.finished(media / "piped" / "a.mkv");
  ASSERT_FALSE(refused.is_null());
  EXPECT_EQ(refused["event"]["outcome"], "error");
  EXPECT_EQ(refused["event"]["message"], "rules file: " + pipe.string() + ": is a named pipe, not a regular file");
  // Compared inside EXPECT_TRUE, so that a failure does not print two whole media files.
  EXPECT_TRUE(read_file(media / "piped" / "a.mkv") == bytes);

  // A named pipe under a media name is passed over, as the scan does.
  ASSERT_EQ(::mkfifo((masters / "c.mkv").c_str(), 0644), 0);
  fs::rename(masters / "c.mkv", media / "fine" / "c.mkv");
  // Arrives after the pipe, so once b.mkv is finished the watcher has had its chance to take up
  // c.mkv. The list of starts below must not contain it.
  fs::copy_file(master, media / "fine" / "b.mkv");
  Json done = watcher.finished(media / "fine" / "b.mkv");
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done["event"]["outcome"], "ok") << done.dump();
  EXPECT_EQ(audio_languages(media / "fine" / "b.mkv"), std::vector<std::string>{"eng"});
  EXPECT_EQ(watcher.started(), (std::vector<std::string>{(media / "piped" / "a.mkv").string(),
                                                          (media / "fine" / "b.mkv").string()}));

  ::kill(watcher.cli().pid(), SIGTERM);
  // The limit of the Watcher itself is 240 seconds, far too long to tell a prompt stop from a
  // stuck one, so the stop gets a shorter limit of its own.
  Deadline stopped(watcher.cli().pid(), std::chrono::seconds(5));  // then it is killed, and ends with -1
  EXPECT_EQ(watcher.cli().finish(), 0);
}

TEST(CliWatch, InitialPassAndPollingFindTheFilesWithoutNotifications) {
  TempDir media, masters, scratch;
  const fs::path master = episode(masters);
  fs::copy_file(master, media / "a.mkv");
  {
    Watcher watcher({"--initial", "--poll", "0.5", "--keep-audio", "en", media.path().string()}, scratch);
    ASSERT_TRUE(watcher.ready());
    // Only lines up to "ready" have been read at this point, so this also checks that the initial
    // pass comes before that event.
    EXPECT_EQ(watcher.started(), std::vector<std::string>{(media / "a.mkv").string()});
    fs::copy_file(master, media / "b.mkv");
    Json polled = watcher.finished(media / "b.mkv");
    ASSERT_FALSE(polled.is_null());
    EXPECT_EQ(polled["event"]["outcome"], "ok") << polled.dump();
    ::kill(watcher.cli().pid(), SIGTERM);
    EXPECT_EQ(watcher.cli().finish(), 0);
  }
  for (const char* name : {"a.mkv", "b.mkv"}) EXPECT_EQ(audio_languages(media / name), std::vector<std::string>{"eng"});

  // Started again on the tidied folder: nothing left to do.
  Watcher again({"--initial", "--keep-audio", "en", media.path().string()}, scratch);
  ASSERT_TRUE(again.ready());
  std::vector<std::string> outcomes;
  for (const auto& line : again.cli().lines())
    if (line.contains("event") && line["event"]["type"] == "finished") outcomes.push_back(line["event"]["outcome"]);
  // Both files were left with English audio alone by the first run, so the same options find no
  // change to make, and both outcomes are reported before "ready".
  EXPECT_EQ(outcomes, (std::vector<std::string>{"nothing", "nothing"}));
}

// A default language no kept track is in is said, as the other verbs say
// it, whether the file needed other changes or none.
TEST(CliWatch, ADefaultLanguageNoKeptTrackIsInIsSaid) {
  TempDir media, masters, scratch;
  // Copied once, outside the loop: the first round removes the Japanese track and ends with "ok",
  // the second meets the tidied file and ends with "nothing". The message about the default
  // language must come in both.
  fs::copy_file(episode(masters), media / "a.mkv");
  for (int round = 0; round < 2; ++round) {
    Watcher watcher({"--initial", "--keep-audio", "en", "--default-audio", "de", media.path().string()}, scratch);
    ASSERT_TRUE(watcher.ready());
    Json finished;
    for (const auto& line : watcher.cli().lines())
      if (line.contains("event") && line["event"]["type"] == "finished") finished = line;
    ASSERT_FALSE(finished.is_null());
    EXPECT_EQ(finished["event"]["outcome"], round == 0 ? "ok" : "nothing") << finished.dump();
    EXPECT_NE(finished["event"]["message"].get<std::string>().find("default-audio: no kept audio track is in de"),
              std::string::npos)
        << finished.dump();
    ::kill(watcher.cli().pid(), SIGTERM);
    EXPECT_EQ(watcher.cli().finish(), 0);
  }
}

TEST(CliWatch, ItsProbeCacheKeepsWhatItIdentifiedAndDropsWhatItRewrote) {
  TempDir media, masters, scratch;
  MediaSpec tidy;
  tidy.audio = {track("eng")};
  make_media(masters / "tidy.mkv", tidy);
  episode(masters, "untidy.mkv");
  const fs::path cache_file = scratch / "tarnwick" / "probe-cache.sqlite";
  // Opens a connection of its own for each call, read-only, so that it sees what the watcher has
  // stored by then and cannot alter it. If the query cannot be prepared, `rows` stays null and the
  // list is empty, which fails the comparison instead of crashing.
  auto remembered = [&] {
    std::vector<std::string> paths;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(cache_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, "SELECT path FROM entries ORDER BY path", -1, &rows, nullptr);
    while (rows && sqlite3_step(rows) == SQLITE_ROW) paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
    // The statement must be finalized first, since `sqlite3_close` refuses to close a connection
    // that still has one.
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return paths;
  };
  // The cache is switched on through the environment, and lands in `scratch` because the sandbox
  // points XDG_CACHE_HOME there.
  Watcher watcher({"--keep-audio", "en", media.path().string()}, scratch, {"TARNWICK_PROBE_CACHE=on"});
  ASSERT_TRUE(watcher.ready());

  fs::copy_file(masters / "tidy.mkv", media / "a.mkv");
  Json nothing = watcher.finished(media / "a.mkv");
  ASSERT_FALSE(nothing.is_null());
  EXPECT_EQ(nothing["event"]["outcome"], "nothing") << nothing.dump();
  // Written as it was found, while the watch goes on.
  EXPECT_EQ(remembered(), std::vector<std::string>{(media / "a.mkv").string()});
  fs::copy_file(masters / "untidy.mkv", media / "b.mkv");
  Json remuxed = watcher.finished(media / "b.mkv");
  ASSERT_FALSE(remuxed.is_null());
  EXPECT_EQ(remuxed["event"]["outcome"], "ok") << remuxed.dump();

  ::kill(watcher.cli().pid(), SIGTERM);
  EXPECT_EQ(watcher.cli().finish(), 0);
  // What it identified is kept; what it rewrote is not.
  EXPECT_EQ(remembered(), std::vector<std::string>{(media / "a.mkv").string()});
}

namespace {

// Appends `bytes` to `file` in `pieces`, each written by opening the file,
// appending and closing it again, `pause` apart: as download clients and
// copy tools write.
void write_in_pieces(const fs::path& file, const std::string& bytes, size_t pieces, std::chrono::milliseconds pause) {
  const size_t piece = bytes.size() / pieces + 1;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    // Pauses between pieces only, so the function returns as soon as the last one is closed.
    if (at > 0) std::this_thread::sleep_for(pause);
    // The stream lives for one turn of the loop, so every piece ends with a close, and a watcher
    // that took a close as the end of the writing would start too early.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(bytes.data() + at, static_cast<std::streamsize>(std::min(piece, bytes.size() - at)));
  }
}

// Meant for event types that carry a path. Like `Watcher::started()`, it sees only what has been
// read so far.
std::vector<std::string> events_of(const LiveCli& cli, const std::string& type) {
  std::vector<std::string> paths;
  for (const auto& line : cli.lines())
    if (line.contains("event") && line["event"]["type"] == type) paths.push_back(line["event"]["path"]);
  return paths;
}

}  // namespace

// The episode as a live recorder writes it: its segment of unknown size, so
// that only the settle time can tell when it is done.
std::string live_written_episode(const TempDir& masters) {
  const fs::path live = masters / "live.mkv";
  // ffmpeg writes to its standard output, which it treats as a stream it cannot seek in, so it
  // never goes back to fill in the size of the segment. The shell redirects that stream into the
  // file.
  run_checked({"sh", "-c", "ffmpeg -nostdin -loglevel error -i '" + episode(masters).string() +
                               "' -map 0 -c copy -f matroska - > '" + live.string() + "'"});
  return read_file(live);
}

TEST(CliWatch, AFileWrittenInPiecesWithPausesIsTakenOnceWhole) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::chrono::milliseconds pause;
  };
  const Case cases[] = {
      {"notified, closed between pieces a second apart", {}, std::chrono::milliseconds(1000)},
      // Two looks or more fall in every pause: the file is seen steady.
      {"polled every second, pauses of 2.5 s", {"--poll", "1"}, std::chrono::milliseconds(2500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir media, masters, scratch;
    const std::string bytes = live_written_episode(masters);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--keep-audio", "en", media.path().string()});
    Watcher watcher(args, scratch);
    ASSERT_TRUE(watcher.ready());

    const fs::path file = media / "Show S01E03.mkv";
    // Five pieces with four pauses. No `--settle` is given, so the default settle time has to
    // outlast the pause of each case for the file to be taken only once.
    write_in_pieces(file, bytes, 5, c.pause);
    Json done = watcher.finished(file);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["event"]["outcome"], "ok") << done.dump();
    EXPECT_EQ(audio_languages(file), std::vector<std::string>{"eng"});
    // A file taken too early could still end with "ok" and English audio, but it would be shorter.
    // The master made by `episode()` gives the full duration.
    EXPECT_EQ(identify(file)["container"]["properties"]["duration"],
              identify(masters / "master.mkv")["container"]["properties"]["duration"]);
    ::kill(watcher.cli().pid(), SIGTERM);
    EXPECT_EQ(watcher.cli().finish(), 0);
    EXPECT_EQ(watcher.started(), std::vector<std::string>{file.string()});
    EXPECT_EQ(names_in(media.path()), std::vector<std::string>{"Show S01E03.mkv"});
  }
}

TEST(CliWatch, AFileNotWholeByItsStructureWaitsForItsNextChange) {
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {{"Matroska, its segment cut short", "a.mkv"}, {"MP4, its movie box not written yet", "a.mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir media, masters, scratch;
    MediaSpec layout;
    layout.audio = {track("eng"), track("jpn")};
    make_media(masters / c.name, layout);
    const std::string bytes = read_file(masters / c.name);
    // A settle time of one second runs out while the file is still half written, so only a look at
    // its structure can hold it back.
    Watcher watcher({"--settle", "1", "--keep-audio", "en", media.path().string()}, scratch);
    ASSERT_TRUE(watcher.ready());

    // The writer stops for longer than the settle time halfway.
    const fs::path file = media / c.name;
    write_file(file, bytes.substr(0, bytes.size() / 2));
    Json waiting = watcher.cli().read_until([](const Json& l) { return l.contains("event") && l["event"]["type"] == "waiting"; });
    ASSERT_FALSE(waiting.is_null());
    EXPECT_EQ(waiting["event"]["path"], file.string());
    EXPECT_TRUE(std::string(waiting["event"]["message"]).starts_with("not complete yet: ")) << waiting.dump();
    // The temporary stream is closed at the end of the statement: one append and one close are the
    // change the watcher waits for.
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes.substr(bytes.size() / 2);

    Json done = watcher.finished(file);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["event"]["outcome"], "ok") << done.dump();
    // This name holds for both cases: the MP4 is reported under a.mp4, the path it arrived by, but
    // its tidied result is a.mkv.
    EXPECT_EQ(audio_languages(media / "a.mkv"), std::vector<std::string>{"eng"});
    // Waiting is not an outcome: the first look must end without a "finished" event, which leaves
    // just the one for the whole file.
    EXPECT_EQ(events_of(watcher.cli(), "finished").size(), 1u);
  }
}

namespace {

// Waits until `file` holds `text`; false when it did not within a minute.
bool eventually_holds(const fs::path& file, const std::string& text) {
  // 600 looks, 100 milliseconds apart, make the minute; the time spent reading comes on top.
  for (int i = 0; i < 600; ++i) {
    if (read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

TEST(CliWatch, AWatchedFolderThatGoesIsNeverWatchedInSilence) {
  enum class Away { removed, moved };
  struct Case {
    const char* what;
    Away away;
    bool polling;
  };
  const Case cases[] = {{"removed, notified", Away::removed, false},
                        {"moved away, notified", Away::moved, false},
                        {"moved away and back, polled", Away::moved, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir media, masters, scratch;
    // The watched folder is one level below the temporary one, so it can be removed or renamed
    // while its parent stays.
    const fs::path root = media / "tv", err = scratch / "err";
    fs::create_directories(root);
    // The shell sends the error output to a file, where the messages can be looked for. In `sh -c`
    // the first argument after the script becomes `$0`, here the program, and the rest `$@`.
    // Because of `exec` the watcher takes over the shell's process, so `cli.pid()` is its own pid
    // and signals reach it.
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>'" + err.string() + "'", TARNWICK_CLI, "watch",
                                     "--json", "--keep-audio", "en", root.string()};
    if (c.polling) args.insert(args.end(), {"--poll", "0.5", "--settle", "1"});
    LiveCli cli("/bin/sh", args,
                {"TMPDIR=" + scratch.path().string(), "XDG_CACHE_HOME=" + scratch.path().string(),
                 "XDG_STATE_HOME=" + (scratch / "state").string(), "HOME=" + scratch.path().string(),
                 "XDG_DATA_HOME=" + (scratch / "data").string()});
    Deadline deadline(cli.pid(), std::chrono::seconds(120));
    ASSERT_FALSE(cli.read_until([](const Json& l) { return l.contains("event") && l["event"]["type"] == "ready"; })
                     .is_null());

    if (c.away == Away::removed) fs::remove_all(root);
    else fs::rename(root, media / "tv.old");
    // With notifications the loss of the folder ends the watcher with status 2 and a message; with
    // polling it stays and waits for the folder to return.
    if (!c.polling) {
      EXPECT_EQ(cli.finish(), 2);
      EXPECT_NE(read_file(err).find(root.string() + ": the watched folder was removed or moved away; stopping"),
                std::string::npos)
          << read_file(err);
      continue;
    }
    // The folder may come back only after its absence was noticed. Moved back within one polling
    // interval, it might never have been missed, and neither message would appear.
    ASSERT_TRUE(eventually_holds(err, root.string() + ": the watched folder is gone; waiting for it to come back"))
        << read_file(err);
    fs::rename(media / "tv.old", root);
    ASSERT_TRUE(eventually_holds(err, root.string() + ": the watched folder is back")) << read_file(err);
    fs::copy_file(episode(masters), root / "a.mkv");
    Json done = cli.read_until([](const Json& l) { return l.contains("event") && l["event"]["type"] == "finished"; });
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["event"]["outcome"], "ok") << done.dump();
    ::kill(cli.pid(), SIGTERM);
    EXPECT_EQ(cli.finish(), 0);
  }
}

TEST(CliWatch, ALinkMovedInThatLeavesTheWatchedFoldersIsSkipped) {
  TempDir media, masters, scratch, links;
  const fs::path master = episode(masters);
  const std::string bytes = read_file(master);
  Watcher watcher({"--settle", "1", "--keep-audio", "en", media.path().string()}, scratch);
  ASSERT_TRUE(watcher.ready());

  fs::create_symlink(master, links / "a.mkv");
  // Renaming moves the link itself, not the file it points to, so the watcher sees a link arrive
  // by a move.
  fs::rename(links / "a.mkv", media / "a.mkv");
  Json done = watcher.finished(media / "a.mkv");
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done["event"]["outcome"], "skipped");
  // The message names the resolved target, hence `canonical`: the temporary folder may itself lie
  // behind a link.
  EXPECT_EQ(done["event"]["message"],
            "skipped: a link to " + fs::canonical(master).string() + ", outside the folders given");
  EXPECT_TRUE(read_file(master) == bytes) << "the file outside was changed";
  EXPECT_TRUE(fs::is_symlink(media / "a.mkv"));
}

// Subtitle downloaders write their files some time after the video: each is a
// change of its video, also a video this watcher has just tidied.
TEST(CliWatch, ASidecarThatArrivesAfterItsVideoIsMergedIntoIt) {
  TempDir media, masters, scratch;
  const fs::path master = episode(masters);
  for (const bool polling : {false, true}) {
    std::vector<std::string> args = {"--keep-audio", "en", "--add-sidecars", media.path().string()};
    if (polling) args.insert(args.begin(), {"--poll", "0.5"});
    // Each round has a video of its own, so the polling round does not meet one that the first
    // round already merged.
    const fs::path video = media / (polling ? "b.mkv" : "a.mkv");
    Watcher watcher(args, scratch);
    ASSERT_TRUE(watcher.ready());
    fs::copy_file(master, video);
    Json tidied = watcher.finished(video);
    ASSERT_FALSE(tidied.is_null());
    EXPECT_EQ(tidied["event"]["outcome"], "ok") << tidied.dump();

    fs::path sidecar = video;
    // Replaces only the last extension: a.mkv becomes a.fr.srt, which shares the video's stem and
    // carries the language.
    sidecar.replace_extension(".fr.srt");
    write_file(sidecar, "1\n00:00:00,100 --> 00:00:00,600\nbonjour\n\n");
    Json merged = watcher.finished(video);
    ASSERT_FALSE(merged.is_null());
    EXPECT_EQ(merged["event"]["outcome"], "ok") << merged.dump();
    Json tracks = identify(video)["tracks"];
    // Three tracks: the video, the English audio that was kept and the new subtitle, which comes
    // last. The "fr" of the file name is stored as "fre".
    ASSERT_EQ(tracks.size(), 3u) << polling;
    EXPECT_EQ(tracks[2]["properties"]["language"], "fre") << polling;
    EXPECT_TRUE(fs::exists(sidecar));
    ::kill(watcher.cli().pid(), SIGTERM);
    EXPECT_EQ(watcher.cli().finish(), 0);
  }

  // Started again: the videos come from the probe cache, what lies beside
  // them is looked at afresh.
  write_file(media / "a.de.srt", "1\n00:00:00,100 --> 00:00:00,600\nhallo\n\n");
  Watcher again({"--initial", "--keep-audio", "en", "--add-sidecars", media.path().string()}, scratch);
  ASSERT_TRUE(again.ready());
  std::map<std::string, std::string> outcomes;  // the folder's listing order is the system's
  for (const auto& line : again.cli().lines())
    if (line.contains("event") && line["event"]["type"] == "finished")
      outcomes[line["event"]["path"]] = line["event"]["outcome"];
  // Only a.mkv has a new sidecar. The French ones still lie beside both videos but are merged
  // already, so b.mkv yields "nothing" and a.mkv gains just the German track, which makes four.
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{{(media / "a.mkv").string(), "ok"},
                                                          {(media / "b.mkv").string(), "nothing"}}));
  EXPECT_EQ(identify(media / "a.mkv")["tracks"].size(), 4u);
}
