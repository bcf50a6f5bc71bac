#include "probe/probe_cache.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/record_reader.hpp"
#include "core/sweep.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Bumped whenever an entry's form or the meaning of a record changes, so
// that entries written by another build are never trusted.
constexpr int kFormat = 4;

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

void write_entry(JsonText& out, const std::string& path, const CachedProbe& entry) {
  const platform::FileStamp& s = entry.stamp;
  out.begin_object().key("path").value(path).key("stamp").begin_array();
  out.value(s.device).value(s.inode).value(s.size).value(s.modified_ns).value(s.changed_ns).end_array();
  if (auto* file = std::get_if<ProbedFile>(&entry.outcome)) write_json(out.key("file"), *file);
  else out.key("failure").value(std::get<std::string>(entry.outcome));
  out.end_object();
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

// The entries, each read into its record as soon as its tree is built and
// the tree dropped, so the records and a tree of the whole document are
// never held at once.
class EntriesFrame : public StreamFrame {
 public:
  explicit EntriesFrame(ProbeCache& cache) : cache_(cache) {}
  std::optional<StreamTarget> item() override {
    return StreamTarget{[this](const Json& value) {
                          Entry entry = read_entry(value);
                          if (cache_.entries.size() < kProbeCacheEntries &&
                              cache_.entries.emplace(entry.path, std::move(entry.cached)).second)
                            cache_.recency.push_back(std::move(entry.path));
                        },
                        nullptr, true};
  }

 private:
  ProbeCache& cache_;
};

// {"format": …, "tools": …, "entries": […]}. We write the format and the
// tools first; entries before them are not ours.
class DocumentFrame : public StreamFrame {
 public:
  DocumentFrame(ProbeCache& cache, bool any_tools) : cache_(cache), any_tools_(any_tools) {}

  std::optional<StreamTarget> member(const std::string& key) override {
    if (key == "format") return StreamTarget{[this](const Json& value) { take_format(value); }};
    if (key == "tools") return StreamTarget{[this](const Json& value) { take_tools(value); }};
    if (key != "entries") return std::nullopt;
    if (!format_known_ || !tools_known_) throw ReadFault{"entries before the header"};
    entries_known_ = true;
    return StreamTarget{[](const Json& value) { wrong_type(value, "a sequence of entries"); },
                        [this](char bracket) -> std::unique_ptr<StreamFrame> {
                          if (bracket != '[') return nullptr;
                          return std::make_unique<EntriesFrame>(cache_);
                        }};
  }

  void close() override {
    if (!format_known_ || !tools_known_ || !entries_known_) throw ReadFault{"not a cache document"};
  }

 private:
  void take_format(const Json& value) {
    if (value != kFormat) throw ReadFault{"written by another build"};
    format_known_ = true;
  }

  void take_tools(const Json& value) {
    if (any_tools_) cache_.tools = read_string(value);
    if (value != cache_.tools) throw ReadFault{"written with other tools"};
    tools_known_ = true;
  }

  ProbeCache& cache_;
  bool any_tools_;
  bool format_known_ = false, tools_known_ = false, entries_known_ = false;
};

// Fills `cache` from the document; throws ReadFault on anything unexpected,
// leaving the caller to start empty. With `any_tools`, entries made by any
// tools are taken (to drop some).
void read_document(const std::string& text, ProbeCache& cache, bool any_tools) {
  if (!is_valid_utf8(text)) throw ReadFault{"not a cache document"};
  StreamTarget document{[](const Json& value) { wrong_type(value, "a cache document"); },
                        [&](char bracket) -> std::unique_ptr<StreamFrame> {
                          if (bracket != '{') return nullptr;
                          return std::make_unique<DocumentFrame>(cache, any_tools);
                        }};
  if (auto fault = read_streamed(text, document)) throw ReadFault{*fault};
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
    read_document(*text, cache, any_tools);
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

void save_probe_cache(ProbeCache& cache) {
  if (cache.file.empty() || !cache.changed) return;
  JsonText out;
  try {
    out.begin_object().key("format").value(uint64_t{kFormat}).key("tools").value(cache.tools);
    out.key("entries").begin_array();
    for (const std::string* path : kept_paths(cache)) write_entry(out, *path, cache.entries.at(*path));
    out.end_array().end_object();
  } catch (const std::invalid_argument&) {
    return;  // a text that is not UTF-8 cannot be written; nothing is lost
  }
  write_file_atomically(cache.file, out.text());
  cache.changed = false;
}

void forget_probes(ProbeCache& cache, const std::vector<std::string>& paths) {
  for (const auto& path : paths) cache.changed |= cache.entries.erase(path) > 0;
}

void forget_probes(const std::vector<std::string>& paths) {
  try {
    auto file = probe_cache_file();
    std::error_code ec;
    if (!file || paths.empty() || !fs::exists(*file, ec)) return;
    ProbeCache cache = load(file, {}, true);
    if (cache.changed) return;  // unreadable: nothing in it will be trusted anyway
    forget_probes(cache, paths);
    save_probe_cache(cache);
  } catch (...) {
    // Housekeeping: the stamps still make these entries miss.
  }
}

}  // namespace tarnwick
