#include "probe/probe_cache.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/sweep.hpp"
#include "core/temp_files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Bumped whenever an entry's form or the meaning of a record changes, so
// that entries written by another build are never trusted.
constexpr int kFormat = 1;

// Bigger files are not ours to read: the bound on entries keeps ours far below.
constexpr uintmax_t kMaxFileBytes = 512u << 20;


Json stamp_json(const platform::FileStamp& s) {
  return Json::array({s.device, s.inode, s.size, s.modified_ns, s.changed_ns});
}

platform::FileStamp read_stamp(const Json& value) {
  if (!value.is_array() || value.size() != 5) wrong_type(value, "a stamp of five numbers");
  return platform::FileStamp{read_u64(value[0]), read_u64(value[1]), read_u64(value[2]), read_i64(value[3]),
                             read_i64(value[4])};
}

Json entry_json(const std::string& path, const CachedProbe& entry) {
  Json json = {{"path", path}, {"stamp", stamp_json(entry.stamp)}};
  if (auto* file = std::get_if<ProbedFile>(&entry.outcome)) json["file"] = to_json(*file);
  else json["failure"] = std::get<std::string>(entry.outcome);
  return json;
}

struct Entry {
  std::string path;
  CachedProbe cached;
};

Entry read_entry(const Json& value) {
  if (!value.is_object()) wrong_type(value, "an entry");
  Entry entry{read_string(value.at("path")), {read_stamp(value.at("stamp")), std::string()}};
  if (value.contains("failure")) {
    entry.cached.outcome = read_string(value["failure"]);
    return entry;
  }
  auto file = read_probed_file(value.at("file"));
  if (auto* fault = std::get_if<std::string>(&file)) throw ReadFault{*fault};
  // An entry filed under another path than its record's is not ours.
  if (std::get<ProbedFile>(file).path != entry.path) throw ReadFault{"entry path mismatch"};
  entry.cached.outcome = std::get<ProbedFile>(std::move(file));
  return entry;
}

std::optional<std::string> read_small_file(const fs::path& file) {
  std::error_code ec;
  uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Fills `cache` from the document; throws ReadFault (or a JSON error) on
// anything unexpected, leaving the caller to start empty. The text and each
// entry's tree are let go as soon as they have been read, so the document
// and the records it becomes are never all held at once.
// With `any_tools`, entries made by any tools are taken (to drop some).
void read_document(std::string text, ProbeCache& cache, bool any_tools) {
  auto parsed = parse_external_json(text);
  std::string().swap(text);
  if (!std::holds_alternative<Json>(parsed)) throw ReadFault{"not a cache document"};
  Json& document = std::get<Json>(parsed);
  if (!document.is_object() || document.value("format", Json()) != kFormat)
    throw ReadFault{"written by another build"};
  if (any_tools) cache.tools = read_string(document.at("tools"));
  if (document.value("tools", Json()) != cache.tools) throw ReadFault{"written with other tools"};
  Json& entries = document.at("entries");
  if (!entries.is_array()) wrong_type(entries, "a sequence");
  for (Json& item : entries) {
    Entry entry = read_entry(item);
    item = nullptr;
    if (cache.entries.size() >= kProbeCacheEntries) break;
    if (!cache.entries.emplace(entry.path, std::move(entry.cached)).second) continue;
    cache.recency.push_back(std::move(entry.path));
  }
}

// The paths to write, most recently used first, at most the bound.
std::vector<const std::string*> kept_paths(const ProbeCache& cache) {
  std::vector<const std::string*> kept;
  std::unordered_set<std::string_view> taken;
  auto keep = [&](const std::string& path) {
    if (kept.size() < kProbeCacheEntries && cache.entries.count(path) && taken.insert(path).second)
      kept.push_back(&path);
  };
  for (const auto& path : cache.used) keep(path);
  for (const auto& path : cache.recency) keep(path);
  return kept;
}

}  // namespace

std::optional<fs::path> probe_cache_file() {
  const char* setting = std::getenv("TARNWICK_PROBE_CACHE");
  if (setting && std::string_view(setting) == "off") return std::nullopt;
  auto root = platform::local_cache_dir();
  if (!root) return std::nullopt;
  return *root / "tarnwick" / "probe-cache.json";
}

std::string tool_builds_key(const std::vector<fs::path>& tools) {
  std::string key;
  for (const auto& tool : tools) {
    auto stamp = platform::file_stamp(tool);
    key += tool.string() + (stamp ? stamp_json(*stamp).dump() : "none") + ";";
  }
  return key;
}

namespace {

ProbeCache load(const std::optional<fs::path>& file, std::string tools, bool any_tools) {
  ProbeCache cache;
  if (!file) return cache;
  cache.file = *file;
  cache.tools = std::move(tools);
  auto text = read_small_file(*file);
  if (!text) return cache;
  try {
    read_document(std::move(*text), cache, any_tools);
  } catch (...) {
    // Damaged or foreign: start empty and write a sound one at the end.
    cache.entries.clear();
    cache.recency.clear();
    cache.changed = true;
  }
  return cache;
}

}  // namespace

ProbeCache load_probe_cache(const std::optional<fs::path>& file, std::string tools) {
  return load(file, std::move(tools), false);
}

const ProbeOutcome* cached_probe(ProbeCache& cache, const std::string& path, const platform::FileStamp& stamp) {
  if (cache.file.empty()) return nullptr;
  auto found = cache.entries.find(path);
  if (found == cache.entries.end() || !(found->second.stamp == stamp)) return nullptr;
  cache.used.push_back(path);
  return &found->second.outcome;
}

void remember_probe(ProbeCache& cache, const std::string& path, const platform::FileStamp& stamp,
                    const ProbeOutcome& outcome) {
  if (cache.file.empty()) return;
  cache.entries.insert_or_assign(path, CachedProbe{stamp, outcome});
  cache.used.push_back(path);
  cache.changed = true;
}

void save_probe_cache(const ProbeCache& cache) {
  if (cache.file.empty() || !cache.changed) return;
  Json entries = Json::array();
  for (const std::string* path : kept_paths(cache)) entries.push_back(entry_json(*path, cache.entries.at(*path)));
  Json document = {{"format", kFormat}, {"tools", cache.tools}, {"entries", std::move(entries)}};
  std::string text;
  try {
    text = document.dump();
  } catch (const Json::exception&) {
    return;  // a text that is not UTF-8 cannot be written; nothing is lost
  }
  write_file_atomically(cache.file, text);
}

void forget_probes(const std::vector<std::string>& paths) {
  try {
    auto file = probe_cache_file();
    std::error_code ec;
    if (!file || paths.empty() || !fs::exists(*file, ec)) return;
    ProbeCache cache = load(file, {}, true);
    if (cache.changed) return;  // unreadable: nothing in it will be trusted anyway
    for (const auto& path : paths) cache.changed |= cache.entries.erase(path) > 0;
    save_probe_cache(cache);
  } catch (...) {
    // Housekeeping: the stamps still make these entries miss.
  }
}

}  // namespace tarnwick
