#pragma once
// What earlier probe runs found, remembered per file so that a file nothing
// has touched since is not identified again. An entry holds only while the
// file's stamp (identity, size, both times to the nanosecond) and the tools
// that made it are the same; anything else is a miss. The cache is an
// optimisation only: a missing, damaged or foreign cache file is ignored and
// rebuilt, and no failure in it is ever reported.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/files.hpp"
#include "probe/records.hpp"

namespace tarnwick {

// A file's identification: its record, or the failure message for it.
using ProbeOutcome = std::variant<ProbedFile, std::string>;

struct CachedProbe {
  platform::FileStamp stamp;
  ProbeOutcome outcome;
};

struct ProbeCache {
  std::filesystem::path file;  // empty when caching is off
  std::string tools;           // which tool builds made the entries
  std::unordered_map<std::string, CachedProbe> entries;
  // Paths from the most recently used on; the oldest are evicted first.
  std::vector<std::string> recency;
  std::vector<std::string> used;  // looked up or added since loading
  bool changed = false;
};

// At most this many files are remembered.
inline constexpr size_t kProbeCacheEntries = 50'000;

// "$XDG_CACHE_HOME/tarnwick/probe-cache.json"; none when the environment
// variable TARNWICK_PROBE_CACHE is "off" or no cache folder is known.
std::optional<std::filesystem::path> probe_cache_file();

// Names the tool builds by their files' stamps: a tool upgraded or swapped
// makes every entry a miss, and finding that out starts no process.
std::string tool_builds_key(const std::vector<std::filesystem::path>& tools);

// Reads the cache file; anything unreadable gives an empty cache that will
// replace it. With `file` none, caching is off.
ProbeCache load_probe_cache(const std::optional<std::filesystem::path>& file, std::string tools);

// The remembered outcome of `path` when its stamp is still `stamp`.
const ProbeOutcome* cached_probe(ProbeCache& cache, const std::string& path, const platform::FileStamp& stamp);

void remember_probe(ProbeCache& cache, const std::string& path, const platform::FileStamp& stamp,
                    const ProbeOutcome& outcome);

// Writes the cache when it changed: the entries used in this run first,
// then the rest up to the bound, in a new file renamed over the old one.
// Afterwards it counts as unchanged.
void save_probe_cache(ProbeCache& cache);

// Drops the entries of files that were rewritten or renamed: from a loaded
// cache, or from the cache file.
void forget_probes(ProbeCache& cache, const std::vector<std::string>& paths);
void forget_probes(const std::vector<std::string>& paths);

}  // namespace tarnwick
