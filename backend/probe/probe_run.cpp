#include "probe/probe_run.hpp"

#include <algorithm>

#include "core/file_names.hpp"
#include "core/text.hpp"
#include "core/tools.hpp"
#include "platform/files.hpp"
#include "probe/probe_cache.hpp"
#include "probe/track_analysis.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInternalFault = "Internal error: the probe thread panicked unexpectedly.";



std::optional<std::string> first_value(const DeliveredTag& tag, std::string_view name) {
  for (const auto& simple : tag.simple_tags)
    if (simple.name == name) return simple.value;
  return std::nullopt;
}

bool holds_title_or_date(const DeliveredTag& tag) {
  return std::any_of(tag.simple_tags.begin(), tag.simple_tags.end(), [](const SimpleTag& simple) {
    return simple.name == "TITLE" || simple.name == "DATE_RELEASED" || simple.name == "DATE_RECORDED";
  });
}

// One file's identification, and whether it follows from the file's
// contents alone and so holds until the file changes. A tool that could not
// start, failed or was ended at shutdown says nothing lasting.
struct FileProbe {
  ProbeOutcome outcome;
  bool lasting = false;
};

struct IdentifyFailure {
  std::string message;
  bool lasting;  // the document itself is faulty, not the tool's run
};

std::variant<MkvOutput, IdentifyFailure> identify(const fs::path& path, const fs::path& mkvmerge,
                                                  const std::shared_ptr<ChildJob>& job) {
  std::string shown = path_text(path);
  auto identified = run_tool(
      ToolCommand{mkvmerge, {"--identify", "--identification-format", "json", path_argument(path)}}, "mkvmerge", job);
  if (auto* failure = std::get_if<ToolFailure>(&identified))
    return IdentifyFailure{"mkvmerge --identify failed for " + shown + ": " + failure->message, false};
  auto read = read_identification(std::get<ToolOutput>(identified).text);
  if (auto* fault = std::get_if<std::string>(&read)) return IdentifyFailure{"parse error for " + shown + ": " + *fault, true};
  return std::get<MkvOutput>(std::move(read));
}

FileProbe probe_one(const fs::path& path, const ProbeTools& tools, const std::shared_ptr<ChildJob>& job,
                    const std::optional<platform::FileStamp>& stamp) {
  if (!is_valid_utf8(path.filename().native()))
    return {std::string("file name is not valid UTF-8: rename the file and try again")};
  if (!is_valid_utf8(path.native()))
    return {std::string("folder name is not valid UTF-8: rename the folder and try again")};
  auto read = identify(path, tools.mkvmerge, job);
  if (auto* failure = std::get_if<IdentifyFailure>(&read)) return {failure->message, failure->lasting};
  const MkvOutput& identification = std::get<MkvOutput>(read);

  // mkvextract reads Matroska only; any other container would only make it
  // fail, which leaves the tags empty just the same.
  std::optional<TagsRead> tags;
  bool tags_known = true;
  if (identification.container.type == "Matroska") {
    auto tags_read = read_tags(tools.mkvextract, path, job);
    if (auto* read_ok = std::get_if<TagsRead>(&tags_read)) tags = std::move(*read_ok);
    else tags_known = false;
  }
  ProbedFile file = build_probed_file(path, identification, tags, file_size_mb(path).value_or(0.0));
  file.stamp = stamp;
  return {std::move(file), tags_known};
}

// The outcome for one file: remembered when nothing has touched the file
// since, else found out with the tools and remembered when it lasts.
ProbeOutcome probe_with_cache(const fs::path& path, const ProbeTools& tools, const std::shared_ptr<ChildJob>& job,
                              const CancelFlag& cancel, ProbeCache& cache) {
  std::string key = path_text(path);
  // Taken before the tools read the file: a change while they run makes
  // the stamp stale, so the next run looks again.
  auto stamp = platform::file_stamp(path);
  if (stamp)
    if (auto hit = cached_probe(cache, key, *stamp)) return std::move(*hit);
  FileProbe probed = probe_one(path, tools, job, stamp);
  if (stamp && probed.lasting && !cancel->load()) remember_probe(cache, key, *stamp, probed.outcome);
  return std::move(probed.outcome);
}

ProbeRunOutcome probe_all(const std::vector<fs::path>& files, const ProbeTools& tools,
                     const std::shared_ptr<ChildJob>& job, const CancelFlag& cancel, const ChannelPtr& channel,
                     ProbeCache& cache) {
  ProbeRunOutcome outcome;
  outcome.results.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (cancel->load()) break;
    auto probed = probe_with_cache(files[i], tools, job, cancel, cache);
    if (auto* file = std::get_if<ProbedFile>(&probed)) outcome.results.push_back(std::move(*file));
    else outcome.failures.push_back(FileMessage{path_text(files[i]), std::get<std::string>(probed)});
    send_event(channel, file_done_event(i + 1, files.size()));
  }
  sort_probe_results(outcome.results);
  return outcome;
}

}  // namespace

Json file_done_event(uint64_t done, uint64_t total) {
  float pct = static_cast<float>(done) / static_cast<float>(total) * 100.0f;
  return Json{{"type", "file_done"}, {"done", done}, {"total", total}, {"pct", float32_json(pct)}};
}

ProbedFile build_probed_file(const fs::path& path, const MkvOutput& identification,
                             const std::optional<TagsRead>& tags, double size_mb) {
  ProbedFile file;
  file.path = path_text(path);
  file.episode_name = episode_name_of(path);
  file.file_size_mb = size_mb;
  file.duration_ns = identification.container.properties.duration;
  file.segment_title = identification.container.properties.title;

  const bool matroska = identification.container.type == "Matroska";
  std::optional<size_t> global = tags ? global_tag_index(tags->tags) : std::nullopt;
  if (global) {
    const DeliveredTag& tag = tags->tags[*global];
    file.title_tag = first_value(tag, "TITLE");
    file.date_released = first_value(tag, "DATE_RELEASED");
    file.date_recorded = first_value(tag, "DATE_RECORDED");
    for (size_t i = 0; i < tags->tags.size(); ++i)
      if (i != *global && holds_title_or_date(tags->tags[i])) file.tags_fragmented = true;
  }
  // Tags that all target something narrower than the file cannot be edited
  // in place as global tags.
  const bool only_targeted_tags = tags && !tags->tags.empty() && !global;
  file.metadata_editable = matroska && !only_targeted_tags;

  std::map<uint64_t, uint64_t> id_map;
  file.tracks.reserve(identification.tracks.size());
  for (const auto& track : identification.tracks) {
    id_map[track.id] = track.properties.uid;
    file.tracks.push_back(probed_track(track));
  }
  static const std::map<uint64_t, uint64_t> no_frames;
  estimate_forced_subtitles(file.tracks, file.duration_ns, id_map, tags ? tags->frames : no_frames);
  return file;
}

std::variant<MkvOutput, std::string> identify_file(const fs::path& path, const fs::path& mkvmerge,
                                                   const std::shared_ptr<ChildJob>& job) {
  auto read = identify(path, mkvmerge, job);
  if (auto* failure = std::get_if<IdentifyFailure>(&read)) return failure->message;
  return std::get<MkvOutput>(std::move(read));
}

std::variant<ProbedFile, std::string> probe_file(const fs::path& path, const ProbeTools& tools,
                                                 const std::shared_ptr<ChildJob>& job) {
  return probe_one(path, tools, job, platform::file_stamp(path)).outcome;
}

void sort_probe_results(std::vector<ProbedFile>& results) {
  struct Key {
    bool has_parent;
    std::vector<std::string> folder;
    std::string name;
  };
  auto key_of = [](const ProbedFile& file) {
    fs::path path(file.path);
    Key key{path.has_parent_path(), {}, path.filename().string()};
    for (const auto& part : path.parent_path()) key.folder.push_back(part.string());
    return key;
  };
  std::vector<std::pair<Key, size_t>> keyed;
  keyed.reserve(results.size());
  for (size_t i = 0; i < results.size(); ++i) keyed.emplace_back(key_of(results[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const Key& x = a.first;
    const Key& y = b.first;
    if (x.has_parent != y.has_parent) return !x.has_parent;
    if (x.folder != y.folder) return x.folder < y.folder;
    return x.name < y.name;
  });
  std::vector<ProbedFile> sorted;
  sorted.reserve(results.size());
  for (auto& [key, index] : keyed) sorted.push_back(std::move(results[index]));
  results = std::move(sorted);
}

ProbeRunOutcome run_probe(const std::vector<fs::path>& files, const ProbeTools& tools,
                          const std::shared_ptr<ChildJob>& job, const CancelFlag& cancel, const ChannelPtr& channel) {
  try {
    ProbeCache cache = open_probe_cache(probe_cache_file(), tool_builds_key({tools.mkvmerge, tools.mkvextract}));
    return run_probe(files, tools, job, cancel, channel, cache);
  } catch (...) {
    return ProbeRunOutcome{{}, {FileMessage{"", kInternalFault}}};
  }
}

ProbeRunOutcome run_probe(const std::vector<fs::path>& files, const ProbeTools& tools,
                          const std::shared_ptr<ChildJob>& job, const CancelFlag& cancel, const ChannelPtr& channel,
                          ProbeCache& cache) {
  try {
    return probe_all(files, tools, job, cancel, channel, cache);
  } catch (...) {
    return ProbeRunOutcome{{}, {FileMessage{"", kInternalFault}}};
  }
}

const Json& done_event() {
  static const Json done = {{"type", "done"}};
  return done;
}

void send_event(const ChannelPtr& channel, const Json& event) {
  try {
    channel->send(event);
  } catch (...) {
    // A window that has gone away swallows its events; the run goes on.
  }
}

ProbeTools installed_probe_tools() { return {find_tool("mkvmerge"), find_tool("mkvextract")}; }

}  // namespace tarnwick
