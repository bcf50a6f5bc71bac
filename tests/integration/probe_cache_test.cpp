// The probe's memory of earlier runs: a file nothing has touched is not
// identified again, anything that changed it is, and what a run reports is
// the same with or without the cache. The tools are the real ones behind
// small scripts that count their calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/fixture_library.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// Sets an environment variable for one test; the harnesses it starts inherit it.
class ScopedEnv {
 public:
  // old_ stays empty if the variable was not set, which lets the destructor tell "unset" from "set
  // to an empty string". Nested objects for the same name must end in reverse order, as scopes do,
  // or the wrong value is restored.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A copy of the harness whose tools write one line per call ("mkvmerge",
// "mkvextract", ...) to a log, then run the real ones; with its own cache
// folder, switched on.
class CountingTools {
 public:
  CountingTools() {
    fs::path program = folder_ / "tarnwick-cli";
    fs::copy_file(TARNWICK_CLI, program);
    fs::create_directories(folder_ / "mkvtoolnix");
    for (const char* tool : {"mkvmerge", "mkvextract", "mkvpropedit"}) {
      fs::path script = folder_ / "mkvtoolnix" / tool;
      // The call is logged before the tool starts, so a failing call counts too. exec puts the
      // tool in the shell's place, which hands its output and exit status straight to the harness,
      // and "$@" keeps arguments with spaces whole.
      write_file(script, "#!/bin/sh\necho " + std::string(tool) + " >> '" + log().string() + "'\nexec /usr/bin/" +
                             tool + " \"$@\"\n");
      fs::permissions(script, fs::perms::owner_all);
    }
  }
  fs::path program() const { return folder_ / "tarnwick-cli"; }
  fs::path cache_home() const { return folder_ / "cache"; }
  // The harness is given cache_home() as XDG_CACHE_HOME and adds the rest of this path itself.
  fs::path cache_file() const { return cache_home() / "tarnwick" / "probe-cache.json"; }
  fs::path log() const { return folder_ / "calls.log"; }

  // The calls of each tool since the last look.
  std::map<std::string, int> take_calls() const {
    // Counts equal lines, so two "mkvmerge" lines give {"mkvmerge": 2}. A missing log reads as no
    // lines and gives an empty map, which is how a run that called no tool shows up.
    std::map<std::string, int> calls;
    std::ifstream in(log());
    for (std::string line; std::getline(in, line);) ++calls[line];
    // Removing the log starts the next count at zero, so a test must take the calls of its
    // preparation before the run it wants to measure.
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
  // Each run gets a new data folder, so what one run remembers for the next can only come from the
  // cache folder.
  TempDir data;
  Json list = Json::array();
  for (const auto& path : paths) list.push_back(path.string());
  // The results and failures are asked for only after wait_for(1), once the probe has reported its
  // end on channel 1.
  CliRun run = run_cli({call("scan", {{"paths", list}}), call("probe_files", {{"onEvent", channel_arg(1)}}),
                        wait_for(1), call("get_probe_results"), call("get_probe_failures")},
                       data.path(), program);
  return ProbeRun{run.events(1), run.reply("get_probe_results"), run.reply("get_probe_failures")};
}

// Both variables stay set until the run has returned and are then put back, so probes with and
// without the cache can alternate in one test.
ProbeRun probe(const std::vector<fs::path>& paths, const fs::path& program, const fs::path& cache_home, bool cached = true) {
  ScopedEnv cache("TARNWICK_PROBE_CACHE", cached ? "on" : "off");
  ScopedEnv home("XDG_CACHE_HOME", cache_home.string());
  return probe_as_set(paths, program);
}

ProbeRun probe(const std::vector<fs::path>& paths, const CountingTools& tools) {
  return probe(paths, tools.program(), tools.cache_home());
}

void expect_same(const ProbeRun& a, const ProbeRun& b) {
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.results, b.results);
  EXPECT_EQ(a.failures, b.failures);
}

using Calls = std::map<std::string, int>;

// Two small files in a folder of the test's own: a Matroska file (its tags
// read with mkvextract) and an MP4 (identified only).
struct TwoFiles {
  TempDir dir;
  // The paths are built from dir, which therefore has to be declared before them.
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

// The reference answer for comparisons. It runs the plain harness, not the counting copy, so it
// adds nothing to a test's call log and can be taken at any point.
Json results_without_cache(const std::vector<fs::path>& paths) {
  TempDir unused;
  return probe(paths, TARNWICK_CLI, unused.path(), false).results;
}

}  // namespace

TEST(ProbeCache, ASecondRunCallsNoToolAndReportsExactlyTheSame) {
  CountingTools tools;
  const std::vector<fs::path> library = {fixture_library()};
  // The run without a cache uses the counting tools too, so its calls are dropped before the first
  // cached run.
  ProbeRun uncached = probe(library, tools.program(), tools.cache_home(), false);
  tools.take_calls();

  ProbeRun first = probe(library, tools);
  Calls first_calls = tools.take_calls();
  ProbeRun second = probe(library, tools);

  // Shows that the counting works and that the uncached run left nothing behind for this one to
  // use; otherwise the zero calls of the second run would prove little.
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

  // Both files are identified with mkvmerge, but only the Matroska file also needs mkvextract.
  EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 2}, {"mkvextract", 1}}));
  EXPECT_EQ(cached.results[0]["title_tag"], "A");
  EXPECT_EQ(cached.results, results_without_cache({files.mkv, files.mp4}));
}

TEST(ProbeCache, AFileThatChangedIsIdentifiedAgain) {
  struct Case {
    const char* change;
    std::function<void(const fs::path&)> apply;
  };
  const Case cases[] = {
      {"one byte longer", [](const fs::path& file) { std::ofstream(file, std::ios::app) << 'x'; }},
      {"modified a nanosecond later",
       [](const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::nanoseconds(1)); }},
      {"replaced by a copy with the same times",
       [](const fs::path& file) {
         // The copy has the same size and gets the same modification time before it takes the
         // name. Size and time alone would call it unchanged, so the cache has to notice the
         // replacement by something else.
         auto modified = fs::last_write_time(file);
         fs::path copy = file.string() + ".copy";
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

    // One call of each tool is for a.mkv; b.mp4 was not touched and is still answered from the
    // cache.
    EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 1}, {"mkvextract", 1}}));
    EXPECT_EQ(again.results, results_without_cache({files.mkv, files.mp4}));
  }
}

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
  // Swaps the two files by way of a third name: a becomes x, c becomes a, x becomes c. Afterwards
  // both paths exist as before, but each holds the other file, so a cache that went by path alone
  // would mix them up.
  CliRun renamed = run_cli({rename(files.mkv, "x"), rename(other, "a"), rename(files.dir / "x.mkv", "c")},
                           data.path(), tools.program());
  for (const auto& line : renamed.lines) ASSERT_FALSE(line.contains("err")) << line;
  ProbeRun again = probe({files.mkv, other}, tools);

  EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 2}, {"mkvextract", 2}}));
  // Three tracks are the video and two audio tracks, where the old a.mkv had one audio track.
  EXPECT_EQ(again.results[0]["tracks"].size(), 3u);  // a.mkv now holds the two audio tracks
  EXPECT_EQ(again.results, results_without_cache({files.mkv, other}));
}

TEST(ProbeCache, AFileRewrittenByProcessingIsIdentifiedAgain) {
  CountingTools tools;
  TwoFiles files;
  // Set here because the processing run below calls run_cli directly; it has to use the same cache
  // as the later probe().
  ScopedEnv cache("TARNWICK_PROBE_CACHE", "on");
  ScopedEnv home("XDG_CACHE_HOME", tools.cache_home().string());
  Json edit_title = {{"probe_index", 0},     {"input_path", files.mkv.string()}, {"episode_stem", nullptr},
                     {"title", "New"},       {"title_staged", true},              {"date", nullptr},
                     {"selected_track_ids", {0, 1}}, {"track_edits", Json::array()}};
  TempDir data;
  // The edit names its file by probe_index, so the probe must have ended before the selections are
  // set, and processing must have ended before the harness is done.
  CliRun processed = run_cli({call("scan", {{"paths", {files.mkv.string()}}}),
                              call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                              call("set_selections", {{"selections", {edit_title}}}),
                              call("process", {{"onEvent", channel_arg(2)}}), wait_for(2)},
                             data.path(), tools.program());
  ASSERT_EQ(processed.events(2).back()["type"], "done");
  tools.take_calls();

  // Read before the next probe, which would file a.mkv in the cache again.
  std::string cached = read_file(tools.cache_file());
  ProbeRun again = probe({files.mkv}, tools);

  EXPECT_EQ(cached.find("a.mkv"), std::string::npos);  // dropped when processing rewrote it
  EXPECT_EQ(tools.take_calls(), (Calls{{"mkvmerge", 1}, {"mkvextract", 1}}));
  EXPECT_EQ(again.results[0]["title_tag"], "New");
}

TEST(ProbeCache, ADamagedOrForeignCacheIsIgnoredAndReplaced) {
  CountingTools tools;
  TwoFiles files;
  const std::vector<fs::path> paths = {files.mkv, files.mp4};
  ProbeRun sound = probe(paths, tools);
  tools.take_calls();
  const std::string written = read_file(tools.cache_file());
  Json document = Json::parse(written);

  // Each change is made to a new copy of the sound document, so a case has only its own damage.
  auto altered = [&](auto change) {
    Json copy = document;
    change(copy);
    return copy.dump();
  };
  struct Case {
    const char* damage;
    std::string text;
  };
  // The damage ranges from text that does not parse, through valid JSON with the wrong format or
  // tools, to a single bad record. The literal with a NUL is given its length, 10, or it would end
  // after two bytes.
  const Case cases[] = {
      {"empty", ""},
      {"cut in half", written.substr(0, written.size() / 2)},
      {"not text", std::string("\xff\xfe\x00garbage", 10)},
      {"another document", R"({"hello":"world"})"},
      {"another format", altered([](Json& d) { d["format"] = 99; })},
      {"other tools", altered([](Json& d) { d["tools"] = "mkvmerge v1"; })},
      {"a record of the wrong shape", altered([](Json& d) { d["entries"][0]["file"]["tracks"] = "none"; })},
      {"a record filed under another path",
       altered([](Json& d) { d["entries"][0]["path"] = d["entries"][1]["path"]; })},
      {"a stamp of the wrong shape", altered([](Json& d) { d["entries"][0]["stamp"] = Json::array({1, 2}); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    write_file(tools.cache_file(), c.text);

    ProbeRun damaged = probe(paths, tools);
    Calls calls = tools.take_calls();
    ProbeRun repaired = probe(paths, tools);

    // These are the calls of a run with no cache at all. Even one bad record discards the whole
    // cache, so the file with an intact record is identified again too.
    EXPECT_EQ(calls, (Calls{{"mkvmerge", 2}, {"mkvextract", 1}}));
    expect_same(damaged, sound);
    expect_same(repaired, sound);
    // The damaged run wrote a sound cache in its place, so the repaired run needed no tool.
    EXPECT_EQ(tools.take_calls(), Calls{});
  }
}

TEST(ProbeCache, TwoHarnessesWritingAtOnceLeaveAReadableCache) {
  CountingTools tools;
  TwoFiles files;
  {
    // The environment belongs to the whole process, so it is set once before the thread starts and
    // restored after the join. probe() would change it from two threads at once.
    ScopedEnv cache("TARNWICK_PROBE_CACHE", "on");
    ScopedEnv home("XDG_CACHE_HOME", tools.cache_home().string());
    std::thread other([&] { probe_as_set({files.mp4}, tools.program()); });
    probe_as_set({files.mkv}, tools.program());
    other.join();
  }
  tools.take_calls();

  // Whichever rename came last, the cache is whole and answers for its files.
  ProbeRun again = probe({files.mkv, files.mp4}, tools);
  Calls calls = tools.take_calls();
  // The last writer's cache holds at least its own file, so at most one of the two has to be
  // identified again.
  EXPECT_LE(calls["mkvmerge"], 1);
  EXPECT_EQ(again.results, results_without_cache({files.mkv, files.mp4}));
  // The cache file is alone in its folder: neither harness left a temporary file behind.
  for (const auto& entry : fs::directory_iterator(tools.cache_file().parent_path()))
    EXPECT_EQ(entry.path().filename(), "probe-cache.json");
}
