/*
 * Shows, prunes or empties the probe cache for one command. cache_verb finds the cache file, opens
 * it with a key made from the tool builds, runs the one action asked for and turns the outcome
 * into an exit status. Results are printed as text or as one JSON line, while faults go to
 * standard error through fail.
 */
#include "cli/cache.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "cli/progress.hpp"
#include "core/json.hpp"
#include "probe/probe_cache.hpp"
#include "probe/probe_run.hpp"

namespace tarnwick::cli {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 2;

// Gives the status back, so a caller can print and leave in one return.
int fail(const std::string& text) {
  std::cerr << "tarnwick-cli cache: " << text << '\n';
  return kFailed;
}

// "2027-01-02 12:28:39 UTC"
std::string utc_text(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds moment{seconds * 1s};
  // 90061 seconds is day 1 with 3661 seconds left: 1970-01-02 01:01:01. floor keeps the rest from
  // going negative for moments before 1970, where a cast would round toward zero.
  const auto day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

void print_stats(const ProbeCacheStats& stats, const std::string& file, bool json) {
  if (json) {
    Json runs = Json::array();
    // The end time stays in seconds here; the text form turns it into a date.
    for (const auto& run : stats.runs) runs.push_back({{"ended", run.ended_s}, {"hits", run.hits}, {"misses", run.misses}});
    print_line(Json{{"file", file},
                    {"format", probe_cache_format()},
                    {"entries", stats.entries},
                    {"bytes", stats.bytes},
                    {"runs", std::move(runs)}}
                   .dump());
    return;
  }
  char size[32];
  // 1048576 is 1024 * 1024, so 1572864 bytes print as "1.5 MB"; the JSON form gives the bare byte
  // count.
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(stats.bytes) / 1048576.0);
  print_line("file     " + file);
  print_line("entries  " + std::to_string(stats.entries));
  print_line("size     " + std::string(size));
  if (stats.runs.empty()) print_line("runs     none yet");
  else print_line("runs     the last " + std::to_string(stats.runs.size()) + ", newest first:");
  for (const auto& run : stats.runs)
    print_line("  " + utc_text(run.ended_s) + "  hits " + std::to_string(run.hits) + "  misses " +
               std::to_string(run.misses));
}

int print_removed(const std::variant<uint64_t, std::string>& removed, bool json) {
  // Holds either a reason or a count; a count of 0 is still success.
  if (auto* fault = std::get_if<std::string>(&removed)) return fail(*fault);
  const uint64_t count = std::get<uint64_t>(removed);
  print_line(json ? Json{{"removed", count}}.dump()
                  : "removed " + std::to_string(count) + (count == 1 ? " entry" : " entries"));
  return kDone;
}

}  // namespace

int cache_verb(const VerbOptions& o) {
  auto file = probe_cache_file();
  if (!file) return fail("the probe cache is off");
  const ProbeTools tools = installed_probe_tools();
  // Opened without its pruning, so that `prune` counts what it removes.
  ProbeCache cache = open_probe_cache(file, tool_builds_key({tools.mkvmerge, tools.mkvextract}), false);
  if (!cache.db) return fail("the probe cache cannot be opened: " + file->string());
  // The action travels as the first of the paths; at() throws if there is none. Whatever is
  // neither prune nor clear shows the statistics.
  const std::string& action = o.paths.at(0);
  if (action == "prune") return print_removed(prune_probe_cache(cache, probe_cache_now()), o.json);
  if (action == "clear") return print_removed(clear_probe_cache(cache), o.json);
  auto stats = probe_cache_stats(cache);
  if (auto* fault = std::get_if<std::string>(&stats)) return fail(*fault);
  print_stats(std::get<ProbeCacheStats>(stats), file->string(), o.json);
  return kDone;
}

}  // namespace tarnwick::cli
