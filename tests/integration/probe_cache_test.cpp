// The probe's memory of earlier runs: a file nothing has touched is not
// identified again, anything that changed it is, and what a run reports is
// the same with or without the cache. The tools are the real ones behind
// small scripts that count their calls; the cache is a real SQLite database
// in the test's own folder, looked into with SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "probe/probe_cache.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/fixture_library.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// Sets an environment variable for one test; the harnesses it starts inherit it.
class ScopedEnv {
 public:
  // Copies the old value into `old_` before `setenv`, since that call may invalidate the pointer
  // `getenv` returned. `name` is kept as a bare pointer, so it must outlive this object; a string
  // literal does.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Puts the old value back, or removes the variable if there was none. Scopes set on the same
  // name unwind in reverse order, so nested ones restore correctly.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means the variable was unset, which differs from being set to an empty string: the
  // destructor unsets it in one case and sets it in the other.
  std::optional<std::string> old_;
};

// A copy of the harness whose tools write one line per call ("mkvmerge",
// "mkvextract", ...) to a log, then run the real ones (after a pause while
// slow() is set); with its own cache folder, switched on.
class CountingTools {
 public:
  // The program is copied so that the scripts can lie in a `mkvtoolnix` folder beside it. The call
  // counts of the tests rest on the copy running these scripts and not the installed tools.
  CountingTools() {
    fs::path program = folder_ / "tarnwick-cli";
    fs::copy_file(TARNWICK_CLI, program);
    fs::create_directories(folder_ / "mkvtoolnix");
    for (const char* tool : {"mkvmerge", "mkvextract", "mkvpropedit"}) {
      fs::path script = folder_ / "mkvtoolnix" / tool;
      // The line is logged before the tool starts, so a call that fails or is killed still counts.
      // The flag is looked for at each call, so a test can switch the pause while a harness runs.
      // `exec` hands the tool's own output and exit status to the harness, and `"$@"` keeps
      // arguments with spaces whole.
      write_file(script, "#!/bin/sh\n[ -f '" + slow_flag().string() + "' ] && sleep 0.3\necho " + std::string(tool) +
                             " >> '" + log().string() + "'\nexec /usr/bin/" + tool + " \"$@\"\n");
      // Without the execute bit the harness could not start the script.
      fs::permissions(script, fs::perms::owner_all);
    }
  }
  fs::path program() const { return folder_ / "tarnwick-cli"; }
  fs::path cache_home() const { return folder_ / "cache"; }
  fs::path cache_file() const { return cache_home() / "tarnwick" / "probe-cache.sqlite"; }
  fs::path old_cache_file() const { return cache_home() / "tarnwick" / "probe-cache.json"; }
  fs::path log() const { return folder_ / "calls.log"; }
  fs::path slow_flag() const { return folder_ / "slow"; }
  // For a LiveCli, which is given its environment. The `probe` helpers set the same two variables
  // in the test process, and the harness inherits them.
  std::vector<std::string> env() const {
    return {"TARNWICK_PROBE_CACHE=on", "XDG_CACHE_HOME=" + cache_home().string()};
  }

  // The calls of each tool since the last look.
  std::map<std::string, int> take_calls() const {
    // A log that does not exist reads as no lines, so a run that called no tool gives an empty
    // map, equal to `Calls{}`. Removing the log starts the next count at zero; tests therefore
    // call this before a run just to discard what the setup called.
    std::map<std::string, int> calls;
    std::ifstream in(log());
    for (std::string line; std::getline(in, line);) ++calls[line];
    fs::remove(log());
    return calls;
  }

 private:
  TempDir folder_;
};

struct ProbeRun {
  std::vector<Json> events;
  Json results;
  Json failures;
};

// A probe run with the environment as it is.
ProbeRun probe_as_set(const std::vector<fs::path>& paths, const fs::path& program) {
  // Each run gets a data folder of its own, so what one run remembers for the next can come from
  // the cache folder and not from here.
  TempDir data;
  Json list = Json::array();
  for (const auto& path : paths) list.push_back(path.string());
  // The wait on channel 1 must stand between `probe_files` and the two reads: the results are
  // complete once the channel has finished.
  CliRun run = run_cli({call("scan", {{"paths", list}}), call("probe_files", {{"onEvent", channel_arg(1)}}),
                        wait_for(1), call("get_probe_results"), call("get_probe_failures")},
                       data.path(), program);
  return ProbeRun{run.events(1), run.reply("get_probe_results"), run.reply("get_probe_failures")};
}

// Sets the variables of the whole process until it returns, so it must not run in two threads at
// once; a test that needs that sets them itself and calls `probe_as_set`.
ProbeRun probe(const std::vector<fs::path>& paths, const fs::path& program, const fs::path& cache_home, bool cached = true) {
  ScopedEnv cache("TARNWICK_PROBE_CACHE", cached ? "on" : "off");
  ScopedEnv home("XDG_CACHE_HOME", cache_home.string());
  return probe_as_set(paths, program);
}

ProbeRun probe(const std::vector<fs::path>& paths, const CountingTools& tools) {
  return probe(paths, tools.program(), tools.cache_home());
}

// The events are compared too, in order: a run served from the cache has to announce its progress
// exactly as one that ran the tools.
void expect_same(const ProbeRun& a, const ProbeRun& b) {
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.results, b.results);
  EXPECT_EQ(a.failures, b.failures);
}

using Calls = std::map<std::string, int>;

// The cache database, opened beside the harnesses as another process would.
class CacheDb {
 public:
  // Opened without SQLITE_OPEN_CREATE, so a missing cache fails the expectation instead of being
  // replaced by an empty database. The timeout lets a statement wait up to five seconds for
  // another connection's lock.
  explicit CacheDb(const fs::path& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << file;
    sqlite3_busy_timeout(db_, 5000);
  }
  ~CacheDb() { sqlite3_close(db_); }
  // A copy would close the same connection a second time.
  CacheDb(const CacheDb&) = delete;
  CacheDb& operator=(const CacheDb&) = delete;

  // `sqlite3_exec` runs all statements of a semicolon-separated text. The error text is SQLite's
  // own allocation and goes back through `sqlite3_free`, which accepts null.
  void run(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
  }
  // The first column of every row, as text.
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    // A statement that failed to prepare is null: the expectation above has reported it, and no
    // rows are returned.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      // SQLite's text pointer holds only until the next step, so each value is copied into a
      // string at once. An SQL NULL becomes the word "NULL".
      const unsigned char* text = sqlite3_column_text(statement, 0);
      rows.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(statement);
    return rows;
  }
  std::vector<std::string> paths() { return texts("SELECT path FROM entries ORDER BY path"); }

 private:
  sqlite3* db_ = nullptr;
};

// Sorted, to be compared with `CacheDb::paths`, which is ordered by path as well.
std::vector<std::string> path_texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  for (const auto& path : paths) texts.push_back(path.string());
  std::sort(texts.begin(), texts.end());
  return texts;
}

// `tarnwick-cli cache ACTION --json` with the tools' cache.
Json cache_verb(const CountingTools& tools, const std::string& action) {
  // The predicate accepts the first line that arrives, which is the verb's answer; the exit status
  // is checked after it.
  LiveCli cli(tools.program(), {"cache", action, "--json"}, tools.env());
  Json line = cli.read_until([](const Json&) { return true; });
  EXPECT_EQ(cli.finish(), 0) << action;
  return line;
}

// Two small files in a folder of the test's own: a Matroska file (its tags
// read with mkvextract) and an MP4 (identified only).
struct TwoFiles {
  // `dir` must stay the first member: the two paths are built from it, and members are initialised
  // in the order they are declared.
  TempDir dir;
  fs::path mkv = dir / "a.mkv";
  fs::path mp4 = dir / "b.mp4";
  TwoFiles() {
    MediaSpec layout;
    layout.audio = {track("eng")};
    layout.global_tags = {{"TITLE", "A"}};
    make_media(mkv, layout);
    MediaSpec french;
    french.audio = {track("fre")};
    make_media(mp4, french);
  }
};

// The expected results for a comparison. It runs the harness outside the CountingTools folder, so
// it adds no line to their log, and with the cache off it can neither read nor fill the cache
// under test.
Json results_without_cache(const std::vector<fs::path>& paths) {
  TempDir unused;
  return probe(paths, TARNWICK_CLI, unused.path(), false).results;
}

}  // namespace

TEST(ProbeCache, ASecondRunCallsNoToolAndReportsExactlyTheSame) {
  CountingTools tools;
  const std::vector<fs::path> library = {fixture_library()};
  ProbeRun uncached = probe(library, tools.program(), tools.cache_home(), false);
  // Drops the calls of the uncached run, so that the next look counts the first cached run alone.
  tools.take_calls();

  ProbeRun first = probe(library, tools);
  Calls first_calls = tools.take_calls();
  ProbeRun second = probe(library, tools);

  EXPECT_GT(first_calls["mkvmerge"], 0);
  EXPECT_EQ(tools.take_calls(), Calls{});
  expect_same(first, uncached);
  expect_same(second, uncached);
  EXPECT_FALSE(uncached.failures.empty());  // the library's broken file is remembered as a failure too
}

TEST(ProbeCache, OnlyMatroskaFilesHaveTheirTagsRead) {
  CountingTools tools;
  TwoFiles files;
  ProbeRun cached = probe({files.mkv, files.mp4}, tools);

  // Both files are identified with mkvmerge, but the MP4 adds no mkvextract call.
  EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 2}, {"mkvextract", 1}}));
  EXPECT_EQ(cached.results[0]["title_tag"], "A");
  EXPECT_EQ(cached.results, results_without_cache({files.mkv, files.mp4}));
}

TEST(ProbeCache, AFileThatChangedIsIdentifiedAgain) {
  struct Case {
    const char* change;
    std::function<void(const fs::path&)> apply;
  };
  // Each case changes a different part of the stamp an entry is kept with (device, inode, size,
  // modification and change time): the first its size, the second its modification time alone by
  // one nanosecond, the third the inode while size and modification time stay equal.
  const Case cases[] = {
      {"one byte longer", [](const fs::path& file) { std::ofstream(file, std::ios::app) << 'x'; }},
      {"modified a nanosecond later",
       [](const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::nanoseconds(1)); }},
      {"replaced by a copy with the same times",
       [](const fs::path& file) {
         auto modified = fs::last_write_time(file);
         fs::path copy = file.string() + ".copy";
         // The copy is made while the original still exists, so the two cannot share an inode
         // number. Renaming it over the original then leaves path, size and modification time as
         // they were.
         fs::copy_file(file, copy);
         fs::last_write_time(copy, modified);
         fs::rename(copy, file);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    CountingTools tools;
    TwoFiles files;
    probe({files.mkv, files.mp4}, tools);
    tools.take_calls();

    c.apply(files.mkv);
    ProbeRun again = probe({files.mkv, files.mp4}, tools);

    // One call of each tool is the Matroska file; the untouched MP4 is still answered from the
    // cache.
    EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 1}, {"mkvextract", 1}}));
    EXPECT_EQ(again.results, results_without_cache({files.mkv, files.mp4}));
  }
}

// Both paths exist before and after, but each holds the other's file. An entry looked up by path
// alone would report the wrong tracks.
TEST(ProbeCache, FilesSwappedThroughRenameFileAreIdentifiedAgain) {
  CountingTools tools;
  TwoFiles files;
  fs::path other = files.dir / "c.mkv";
  MediaSpec layout;
  layout.audio = {{.language = "jpn"}, {.language = "eng"}};
  make_media(other, layout);
  probe({files.mkv, other}, tools);
  tools.take_calls();

  TempDir data;
  auto rename = [](const fs::path& from, const std::string& stem) {
    return call("rename_file", {{"oldPath", from.string()}, {"newStem", stem}});
  };
  // The swap needs a third name: a.mkv becomes x.mkv, c.mkv becomes a.mkv, then x.mkv becomes
  // c.mkv. In another order a rename would meet a name that is taken.
  CliRun renamed = run_cli({rename(files.mkv, "x"), rename(other, "a"), rename(files.dir / "x.mkv", "c")},
                           data.path(), tools.program());
  for (const auto& line : renamed.lines) ASSERT_FALSE(line.contains("err")) << line;
  ProbeRun again = probe({files.mkv, other}, tools);

  EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 2}, {"mkvextract", 2}}));
  EXPECT_EQ(again.results[0]["tracks"].size(), 3u);  // a.mkv now holds the two audio tracks
  EXPECT_EQ(again.results, results_without_cache({files.mkv, other}));
}

TEST(ProbeCache, AnotherBuildOfTheToolsIdentifiesEverythingAgain) {
  CountingTools tools;
  TwoFiles files;
  probe({files.mkv, files.mp4}, tools);
  tools.take_calls();

  // A tool replaced by another build: its file's stamp changes.
  const fs::path mkvmerge = tools.program().parent_path() / "mkvtoolnix" / "mkvmerge";
  // The media files are untouched; a script one second newer is enough to make every entry stale,
  // including the one whose tags another tool read.
  fs::last_write_time(mkvmerge, fs::last_write_time(mkvmerge) + std::chrono::seconds(1));
  ProbeRun again = probe({files.mkv, files.mp4}, tools);
  EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 2}, {"mkvextract", 1}}));
  // This run shows that the entries were stored again under the new stamp: were they not, each
  // later run would call the tools anew.
  probe({files.mkv, files.mp4}, tools);

  EXPECT_EQ(tools.take_calls(), Calls{});
  EXPECT_EQ(again.results, results_without_cache({files.mkv, files.mp4}));
}

TEST(ProbeCache, AFileRewrittenByProcessingIsIdentifiedAgain) {
  CountingTools tools;
  TwoFiles files;
  ScopedEnv cache("TARNWICK_PROBE_CACHE", "on");
  ScopedEnv home("XDG_CACHE_HOME", tools.cache_home().string());
  // Both tracks stay selected and no track is edited, so the new title is the one change asked
  // for.
  Json edit_title = {{"probe_index", 0},     {"input_path", files.mkv.string()}, {"episode_stem", nullptr},
                     {"title", "New"},       {"title_staged", true},              {"date", nullptr},
                     {"selected_track_ids", {0, 1}}, {"track_edits", Json::array()}};
  TempDir data;
  // The probe comes first so that the cache holds an entry for the file; otherwise the empty table
  // checked below would prove nothing. Each long command is waited for on its own channel before
  // the next step.
  CliRun processed = run_cli({call("scan", {{"paths", {files.mkv.string()}}}),
                              call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                              call("set_selections", {{"selections", {edit_title}}}),
                              call("process", {{"onEvent", channel_arg(2)}}), wait_for(2)},
                             data.path(), tools.program());
  ASSERT_EQ(processed.events(2).back()["type"], "done");
  tools.take_calls();

  EXPECT_EQ(CacheDb(tools.cache_file()).paths(), std::vector<std::string>{});  // dropped when processing rewrote it
  ProbeRun again = probe({files.mkv}, tools);

  EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 1}, {"mkvextract", 1}}));
  EXPECT_EQ(again.results[0]["title_tag"], "New");
}

TEST(ProbeCache, ADamagedOrForeignCacheIsSetAsideAndRebuilt) {
  CountingTools tools;
  TwoFiles files;
  const std::vector<fs::path> paths = {files.mkv, files.mp4};
  ProbeRun sound = probe(paths, tools);
  tools.take_calls();
  const fs::path aside = tools.cache_file().parent_path() / "probe-cache.damaged.sqlite";

  using Damage = std::function<void(const fs::path&)>;
  // The SQL is captured by value, as the returned function outlives this call. The CacheDb is a
  // temporary, so its connection is closed before the next harness opens the file.
  auto in_database = [](std::string sql) -> Damage { return [sql](const fs::path& file) { CacheDb(file).run(sql); }; };
  struct Case {
    const char* damage;
    Damage apply;
    bool set_aside;  // the whole database is no longer ours
  };
  // Two kinds of damage: when the file as a whole cannot be used it is moved to `aside`, and when
  // single records cannot be, the database stays where it is. Either way both files are identified
  // again and the reports do not change.
  const Case cases[] = {
      {"not a database", [](const fs::path& file) { write_file(file, std::string(8192, 'x')); }, true},
      {"its pages after the first overwritten",
       [](const fs::path& file) {
         // Brings the write-ahead log into the main file and empties it. Otherwise intact pages
         // could still be read from the log and hide the damage.
         CacheDb(file).run("PRAGMA wal_checkpoint(TRUNCATE)");
         std::string bytes = read_file(file);
         ASSERT_GT(bytes.size(), 4096u);
         // The first 4096 bytes keep the SQLite header, so the file still looks like a database
         // from its start; of 20480 bytes, for example, the last 16384 are overwritten.
         write_file(file, bytes.substr(0, 4096) + std::string(bytes.size() - 4096, '\x5a'));
       },
       true},
      {"another build's format", in_database("PRAGMA user_version = 99"), true},
      {"another program's database",
       [](const fs::path& file) {
         fs::remove(file);
         sqlite3* db = nullptr;
         sqlite3_open(file.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE notes (text TEXT)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       true},
      {"records of the wrong shape", in_database("UPDATE entries SET file = '{\"tracks\":\"none\"}' WHERE file IS NOT NULL"),
       false},
      {"records that are not JSON", in_database("UPDATE entries SET file = '{' WHERE file IS NOT NULL"), false},
      {"records cut short", in_database("UPDATE entries SET file = substr(file, 1, length(file) - 3) WHERE file IS NOT NULL"),
       false},
      {"records with a byte more", in_database("UPDATE entries SET file = CAST(file || x'01' AS BLOB) WHERE file IS NOT NULL"), false},
      {"records filed under each other's path",
       in_database("CREATE TEMP TABLE before AS SELECT path, file FROM entries;"
                   "UPDATE entries SET file = (SELECT file FROM before WHERE before.path <> entries.path)"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    // A file set aside by an earlier case would make the check at the end of this one meaningless.
    fs::remove(aside);
    probe(paths, tools);  // sound again
    tools.take_calls();
    c.apply(tools.cache_file());

    ProbeRun damaged = probe(paths, tools);
    Calls calls = tools.take_calls();
    // Runs before the expectations, so that the second look at the log counts this run alone: with
    // the cache rebuilt, it calls nothing.
    ProbeRun repaired = probe(paths, tools);

    EXPECT_EQ(calls, (Calls{{"mkvmerge", 2}, {"mkvextract", 1}}));
    expect_same(damaged, sound);
    expect_same(repaired, sound);
    EXPECT_EQ(tools.take_calls(), Calls{});
    EXPECT_EQ(fs::exists(aside), c.set_aside);
  }
}

TEST(ProbeCache, TheJsonCacheOfEarlierVersionsIsTakenOverOnceAndRemoved) {
  CountingTools tools;
  TwoFiles files;
  const std::vector<fs::path> paths = {files.mkv, files.mp4};
  ProbeRun sound = probe(paths, tools);
  tools.take_calls();
  // The old file as earlier versions wrote it, from what this run found, in
  // the format of this build's records: older ones are not taken.
  Json old_cache;
  {
    CacheDb db(tools.cache_file());
    Json entries = Json::array();
    // Read in path order, as `db.paths()` is, so `stamps[i]` belongs to `entry_paths[i]`.
    std::vector<std::string> stamps = db.texts(
        "SELECT json_array(device, inode, size, modified_ns, changed_ns) FROM entries ORDER BY path");
    std::vector<std::string> entry_paths = db.paths();
    ASSERT_EQ(entry_paths.size(), 2u);
    // Records are matched to entries by path and not by position, since the results need not come
    // in path order. The count asserted below fails if a path found no record.
    for (size_t i = 0; i < entry_paths.size(); ++i)
      for (const Json& record : sound.results)
        if (record["path"] == entry_paths[i])
          entries.push_back({{"path", entry_paths[i]}, {"stamp", Json::parse(stamps[i])}, {"file", record}});
    ASSERT_EQ(entries.size(), 2u);
    // Format and tools are those of the running build, so nothing but the text of the old file
    // decides whether it is taken.
    old_cache = {{"format", tarnwick::probe_cache_format()},
                 {"tools", db.texts("SELECT tools FROM entries LIMIT 1").at(0)},
                 {"entries", entries}};
  }

  struct Case {
    const char* old_file;
    std::string text;
    Calls calls;
  };
  // A sound old file answers for both media files without a tool call. Cut to 100 characters it is
  // no longer JSON, so both are identified afresh.
  const Case cases[] = {
      {"sound", old_cache.dump(), {}},
      {"damaged", old_cache.dump().substr(0, 100), {{"mkvmerge", 2}, {"mkvextract", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_file);
    // With the new database gone, what the next run knows can come only from the old file.
    fs::remove(tools.cache_file());
    write_file(tools.old_cache_file(), c.text);
    {
      // As forgetting after processing opens it, not knowing the tools: the old file is left to the next run.
      ScopedEnv cache("TARNWICK_PROBE_CACHE", "on");
      ScopedEnv home("XDG_CACHE_HOME", tools.cache_home().string());
      // The empty second argument stands for tools that are not known. The path forgotten next has
      // no entry, so the call needs the database open but takes nothing from it.
      tarnwick::ProbeCache opened = tarnwick::open_probe_cache(tarnwick::probe_cache_file(), {});
      ASSERT_TRUE(opened.db);
      tarnwick::forget_probes(opened, {(files.dir / "elsewhere.mkv").string()});
    }
    EXPECT_TRUE(fs::exists(tools.old_cache_file()));

    ProbeRun first = probe(paths, tools);
    Calls calls = tools.take_calls();
    ProbeRun second = probe(paths, tools);

    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(tools.take_calls(), Calls{});
    expect_same(first, sound);
    expect_same(second, sound);
    // Holds for both cases: the old file is removed even when nothing could be read from it.
    EXPECT_FALSE(fs::exists(tools.old_cache_file()));
    EXPECT_EQ(CacheDb(tools.cache_file()).paths(), path_texts(paths));
  }
}

TEST(ProbeCache, HarnessesWritingAtOnceKeepEachOnesEntries) {
  CountingTools tools;
  TwoFiles files;
  const fs::path library = fixture_library();
  {
    // Set once, before the thread starts, and restored after it is joined: changing the
    // environment while another thread reads it is a data race. This is why both runs use
    // `probe_as_set` and not `probe`.
    ScopedEnv cache("TARNWICK_PROBE_CACHE", "on");
    ScopedEnv home("XDG_CACHE_HOME", tools.cache_home().string());
    // Overlapping: both identify the library, each one file of its own.
    std::thread other([&] { probe_as_set({library, files.mp4}, tools.program()); });
    probe_as_set({files.mkv, library}, tools.program());
    other.join();
  }
  tools.take_calls();

  // The union of both runs' paths. No tool call means that neither run overwrote the entries of
  // the other.
  ProbeRun again = probe({files.mkv, files.mp4, library}, tools);
  EXPECT_EQ(tools.take_calls(), Calls{});
  EXPECT_EQ(again.results, results_without_cache({files.mkv, files.mp4, library}));
  EXPECT_EQ(CacheDb(tools.cache_file()).texts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(ProbeCache, AHarnessKilledInTheMiddleOfARunKeepsWhatItFound) {
  CountingTools tools;
  const fs::path library = fixture_library();
  // With a pause of 0.3 seconds in every tool call, the run is still going when the kill arrives.
  write_file(tools.slow_flag());
  {
    TempDir data;
    std::vector<std::string> env = tools.env();
    env.push_back("XDG_DATA_HOME=" + data.path().string());
    LiveCli cli(tools.program(), {"invoke"}, env);
    cli.send(call("scan", {{"paths", {library.string()}}}));
    cli.send(call("probe_files", {{"onEvent", channel_arg(1)}}));
    // Waits until two files are reported done; the total checked next leaves more than one still
    // to do.
    Json second = cli.event_on(1, [](const Json& e) { return e["type"] == "file_done" && e["done"] == 2; });
    ASSERT_FALSE(second.is_null());
    ASSERT_GT(second["total"].get<int>(), 3);
    cli.kill_hard();
  }
  // The next run needs no pause; the log is emptied so that it counts that run alone.
  fs::remove(tools.slow_flag());
  tools.take_calls();

  std::vector<std::string> kept = CacheDb(tools.cache_file()).paths();
  ProbeRun again = probe({library}, tools);
  // Failures count as well: a broken file also costs an mkvmerge call and is also remembered.
  const size_t total = again.results.size() + again.failures.size();

  // What was reported done before the kill must be in the database, and fewer entries than files
  // shows that the kill did land in the middle. With 10 files and 3 entries kept, for example, the
  // next run may call mkvmerge 7 times.
  EXPECT_GE(kept.size(), 2u);
  EXPECT_LT(kept.size(), total);
  EXPECT_EQ(tools.take_calls()["mkvmerge"], static_cast<int>(total - kept.size()));
  EXPECT_EQ(again.results, results_without_cache({library}));
}

TEST(ProbeCache, EntriesNotSeenForNinetyDaysArePruned) {
  CountingTools tools;
  TwoFiles files;
  const std::vector<fs::path> paths = {files.mkv, files.mp4};
  // Moves the entry's last-seen time back by whole days of 86400 seconds, so the limit can be
  // tested from both sides without waiting.
  auto age = [&](const fs::path& file, int days) {
    CacheDb(tools.cache_file())
        .run("UPDATE entries SET seen = unixepoch() - " + std::to_string(days) + " * 86400 WHERE path = '" +
             file.string() + "'");
  };

  // By `cache prune`: 89 days is young enough, 91 is not.
  probe(paths, tools);
  tools.take_calls();
  age(files.mkv, 91);
  age(files.mp4, 89);
  EXPECT_EQ(cache_verb(tools, "prune"), (Json{{"removed", 1}}));
  EXPECT_EQ(CacheDb(tools.cache_file()).paths(), std::vector<std::string>{files.mp4.string()});

  // By any run that opens the cache: the old entry is gone before it is looked up.
  probe(paths, tools);
  tools.take_calls();
  age(files.mp4, 91);
  probe(paths, tools);
  // The single call is for the MP4, whose entry had expired; the Matroska file, stored again by
  // the run before, is a hit.
  EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 1}}));

  // A hit renews the entry: a file in use is never pruned.
  age(files.mkv, 89);
  probe(paths, tools);
  EXPECT_EQ(tools.take_calls(), Calls{});
  // At 89 days the entry would survive this prune even unrenewed, so the query after it is the
  // real proof: both entries were seen within the last hour.
  EXPECT_EQ(cache_verb(tools, "prune"), (Json{{"removed", 0}}));
  EXPECT_EQ(CacheDb(tools.cache_file()).texts("SELECT count(*) FROM entries WHERE seen > unixepoch() - 3600"),
            std::vector<std::string>{"2"});
}

TEST(ProbeCache, TheCacheVerbCountsEntriesAndRunsAndClears) {
  CountingTools tools;
  TwoFiles files;
  // The first run finds nothing in the cache (2 misses) and the second finds both files (2 hits);
  // the statistics below are read from these two runs.
  probe({files.mkv, files.mp4}, tools);
  probe({files.mkv, files.mp4}, tools);

  Json stats = cache_verb(tools, "stats");
  EXPECT_EQ(stats["file"], tools.cache_file().string());
  EXPECT_EQ(stats["entries"], 2);
  EXPECT_GT(stats["bytes"].get<uint64_t>(), 0u);
  ASSERT_EQ(stats["runs"].size(), 2u);
  EXPECT_EQ(stats["runs"][0]["hits"], 2);  // newest first
  EXPECT_EQ(stats["runs"][0]["misses"], 0);
  EXPECT_EQ(stats["runs"][1]["hits"], 0);
  EXPECT_EQ(stats["runs"][1]["misses"], 2);

  EXPECT_EQ(cache_verb(tools, "clear"), (Json{{"removed", 2}}));
  tools.take_calls();
  // After the clear both files are identified as on a first run, so the entries are really gone
  // and not merely uncounted.
  probe({files.mkv, files.mp4}, tools);
  EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 2}, {"mkvextract", 1}}));
}
