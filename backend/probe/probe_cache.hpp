#pragma once
// What earlier probe runs found, remembered per file so that a file nothing
// has touched since is not identified again. An entry holds only while the
// file's stamp (identity, size, both times to the nanosecond) and the tools
// that made it are the same; anything else is a miss.
//
// The cache is an SQLite database in write-ahead-log mode, one row per file,
// looked up and written a file at a time: the window, any number of verbs and
// the watcher use it at once, each write is its own small transaction (an
// interrupted run keeps what it found), and nothing reads it whole. It is an
// optimisation only: a missing or unwritable database leaves caching off, a
// damaged or foreign one is set aside and rebuilt, and no failure in it is
// ever reported to the user.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/files.hpp"
#include "probe/probed_files.hpp"

namespace tarnwick {

// A file's identification: its record, or the failure message for it.
using ProbeOutcome = std::variant<ProbedFile, std::string>;

// The open database with its prepared statements (probe_cache.cpp).
struct ProbeCacheDb;
struct ProbeCacheDbClose {
  void operator()(ProbeCacheDb* db) const;
};

// An open cache, or caching off (`db` null). Closing it writes what is
// pending: the renewed "seen" times and the run's hits and misses.
struct ProbeCache {
  std::filesystem::path file;  // empty when caching is off
  std::string tools;           // which tool builds make the entries
  std::unique_ptr<ProbeCacheDb, ProbeCacheDbClose> db;
};

// Entries of files no run has looked up or identified for this long are pruned.
inline constexpr int64_t kProbeCacheKeepSeconds = 90 * 24 * 3600;

// "$XDG_CACHE_HOME/tarnwick/probe-cache.sqlite"; none when the environment
// variable TARNWICK_PROBE_CACHE is "off" or no cache folder is known.
std::optional<std::filesystem::path> probe_cache_file();

// Names the tool builds by their files' stamps: a tool upgraded or swapped
// makes every entry a miss, and finding that out starts no process.
std::string tool_builds_key(const std::vector<std::filesystem::path>& tools);

// Opens the database, creating it (and its folder) when missing; a damaged
// or foreign one is set aside and a new one made. The JSON cache of earlier
// versions beside it is read into it once and removed. Entries not seen for
// kProbeCacheKeepSeconds are pruned, unless the caller prunes itself. With
// `file` none, or when the database cannot be opened at all, caching is off.
ProbeCache open_probe_cache(const std::optional<std::filesystem::path>& file, std::string tools,
                            bool prune_at_open = true);

// The remembered outcome of `path` when its stamp is still `stamp` and the
// same tools made it; counted as a hit or a miss.
std::optional<ProbeOutcome> cached_probe(ProbeCache& cache, const std::string& path, const platform::FileStamp& stamp);

// Files the outcome of `path` at once, replacing what was there.
void remember_probe(ProbeCache& cache, const std::string& path, const platform::FileStamp& stamp,
                    const ProbeOutcome& outcome);

// While one lives, the cache's lookups share read transactions, each for a
// moment (a lock taken once for many files, not once a file); a miss, a
// write and its end close the one open. For a run of lookups in a row.
class ProbeCacheBatch {
 public:
  explicit ProbeCacheBatch(ProbeCache& cache);
  ~ProbeCacheBatch();
  ProbeCacheBatch(const ProbeCacheBatch&) = delete;
  ProbeCacheBatch& operator=(const ProbeCacheBatch&) = delete;

 private:
  ProbeCache& cache_;
  bool outer_ = false;  // inside another batch, which goes on after this one
};

// Ends the read transaction a batch holds now, before something that takes
// long; the batch's next lookup starts another.
void end_probe_cache_read(ProbeCache& cache);

// Writes what is pending (see ProbeCache) without closing.
void flush_probe_cache(ProbeCache& cache);

// Drops the entries of files that were rewritten or renamed: through an open
// cache, or the cache file.
void forget_probes(ProbeCache& cache, const std::vector<std::string>& paths);
void forget_probes(const std::vector<std::string>& paths);

// ---- for `tarnwick-cli cache` ----

struct ProbeCacheRun {
  int64_t ended_s = 0;  // seconds since 1970
  uint64_t hits = 0;
  uint64_t misses = 0;
};

struct ProbeCacheStats {
  uint64_t entries = 0;
  uint64_t bytes = 0;               // the database with its log
  std::vector<ProbeCacheRun> runs;  // the last ones, newest first
};

// Fails only when the database cannot be read.
std::variant<ProbeCacheStats, std::string> probe_cache_stats(ProbeCache& cache);
// Removes the entries not seen for `keep_seconds` before `now_s`; gives how many.
std::variant<uint64_t, std::string> prune_probe_cache(ProbeCache& cache, int64_t now_s,
                                                      int64_t keep_seconds = kProbeCacheKeepSeconds);
// Removes every entry; gives how many.
std::variant<uint64_t, std::string> clear_probe_cache(ProbeCache& cache);

// The form of this build's entries, which an entry must carry to be read:
// worked out from the packed record's field tables and a number kept by
// hand for changes of meaning, so a row added to a table rebuilds the
// entries of the old form.
int probe_cache_format();

// Seconds since 1970, the clock of "seen".
int64_t probe_cache_now();

}  // namespace tarnwick
