#include "probe/probe_run.hpp"

#include <algorithm>
#include <fstream>
#include <unordered_map>

#include "core/file_names.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/tools.hpp"
#include "platform/files.hpp"
#include "probe/probe_cache.hpp"
#include "probe/sidecar_names.hpp"
#include "probe/sidecars.hpp"
#include "probe/track_analysis.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Reported with an empty path, since the fault belongs to no single file.
constexpr const char* kInternalFault = "Internal error: the probe thread panicked unexpectedly.";



// When a name is given twice the first one wins, and later ones are not looked at.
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

// "not a readable Matroska file", after the kind the file's name promises;
// a sidecar's message names it, as it is told on its video.
std::string not_readable(const fs::path& path) {
  const std::string extension = to_lower_ascii(extension_of(path).value_or(""));
  if (extension == "mkv") return "not a readable Matroska file";
  if (extension == "mp4") return "not a readable MP4 file";
  return path_text(path.filename()) + " is not a readable ." + extension + " file";  // a sidecar
}

// What a user is told of a file mkvmerge does not recognize (junk, or cut
// off before its header ends), in mkvmerge's words where it has some; none
// when the document says something else.
std::optional<std::string> unreadable_media(const fs::path& path, const std::string& document) {
  auto parsed = parse_external_json(document);
  const Json* value = std::get_if<Json>(&parsed);
  if (!value || !value->is_object()) return std::nullopt;
  auto container = value->find("container");
  if (container == value->end() || !container->is_object() || container->value("recognized", true) != false)
    return std::nullopt;
  std::string told = "mkvmerge does not recognize it";
  auto errors = value->find("errors");
  if (errors != value->end() && errors->is_array() && !errors->empty() && errors->front().is_string())
    told = "mkvmerge: " + short_prefix(errors->front().get<std::string>(), 200);
  return not_readable(path) + " (" + told + ")";
}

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
  const std::string& text = std::get<ToolOutput>(identified).text;
  auto read = read_identification(text);
  if (auto* fault = std::get_if<std::string>(&read)) {
    if (auto unreadable = unreadable_media(path, text)) return IdentifyFailure{*unreadable, true};
    return IdentifyFailure{"parse error for " + shown + ": " + *fault, true};
  }
  if (std::get<MkvOutput>(read).tracks.empty())
    return IdentifyFailure{not_readable(path) + " (mkvmerge finds no tracks in it: damaged or cut off)", true};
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
// `stamp` is taken before the tools read the file: a change while they run
// makes it stale, so the next run looks again.
ProbeOutcome probe_with_cache(const fs::path::string_type& path, const std::optional<platform::FileStamp>& stamp,
                              const ProbeTools& tools, const std::shared_ptr<ChildJob>& job, const CancelFlag& cancel,
                              ProbeCache& cache) {
  std::string key = native_path_text(path);
  if (stamp)
    if (auto hit = cached_probe(cache, key, *stamp)) return std::move(*hit);
  FileProbe probed = probe_one(fs::path(path), tools, job, stamp);
  if (stamp && probed.lasting && !cancel->load()) remember_probe(cache, key, *stamp, probed.outcome);
  return std::move(probed.outcome);
}

bool is_separator(char c) { return c == '/' || c == char(fs::path::preferred_separator); }

// A video's folder as text and its name, split at the last separator with
// nothing made (a run meets every file); a path that holds no separator or
// ends in one is split as its parent_path and filename, kept in `odd`.
std::pair<std::string_view, std::string_view> folder_and_name(const std::string& path,
                                                              std::pair<std::string, std::string>& odd) {
  size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1])) --cut;
  if (cut == 0 || cut == path.size()) {
    fs::path split(path);
    odd = {split.parent_path().string(), split.filename().string()};
    return {odd.first, odd.second};
  }
  std::string_view text(path);
  return {text.substr(0, cut), text.substr(cut)};
}

bool has_sidecar_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && sidecar_track_type(name.substr(dot + 1)).has_value();
}

const SidecarCandidates& names_in(SidecarFolders& folders, std::string_view folder) {
  if (auto known = folders.find(folder); known != folders.end()) return known->second;
  SidecarCandidates& found = folders[std::string(folder)];
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    const bool sidecar = has_sidecar_extension(name);
    found.any_sidecar = found.any_sidecar || sidecar;
    if (sidecar || is_wanted_media_name(name)) found.names.push_back(std::move(name));
  }
  std::sort(found.names.begin(), found.names.end());
  return found;
}

// The first bytes of a text file, up to the limit; none when unreadable.
std::optional<std::string> text_of(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) return std::nullopt;
  std::string bytes(std::min<uintmax_t>(size, kMaxSidecarTextBytes), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

uint64_t next_track_id(const ProbedFile& file) {
  uint64_t next = 0;
  for (const auto& track : file.tracks) next = std::max(next, track.id + 1);
  return next;
}

// One sidecar's track, with its encoding and its number of events; the
// warning for its video when it cannot be read.
std::variant<ProbedTrack, std::string> identify_sidecar(const fs::path& path, const SidecarName& name, uint64_t id,
                                                        const ProbeTools& tools, const std::shared_ptr<ChildJob>& job,
                                                        std::map<uint64_t, uint64_t>& events) {
  auto identified = identify_file(path, tools.mkvmerge, job);
  if (auto* failure = std::get_if<std::string>(&identified)) return "sidecar not added: " + *failure;
  auto made = sidecar_track(std::get<MkvOutput>(identified), name, path_text(path), id);
  if (auto* fault = std::get_if<std::string>(&made)) return *fault;
  ProbedTrack track = std::get<ProbedTrack>(std::move(made));
  std::string extension = extension_of(path).value_or("");
  if (!is_text_subtitle(extension)) return track;
  auto text = text_of(path);
  if (!text) return "sidecar not added: " + path_text(path) + " could not be read";
  if (takes_sub_charset(extension)) track.sidecar_charset = subtitle_charset(*text);
  events[id] = subtitle_entries(*text, extension);
  return track;
}

// Adds the tracks of the files beside `file` that belong to it; a sidecar
// that cannot be read is a warning on the file. Never remembered with the
// file: sidecars come and go while the video stays as it is.
void add_sidecars(ProbedFile& file, SidecarFolders& folders, const ProbeTools& tools,
                  const std::shared_ptr<ChildJob>& job) {
  std::pair<std::string, std::string> odd;
  const auto [folder_text, video_name] = folder_and_name(file.path, odd);
  const SidecarCandidates& candidates = names_in(folders, folder_text);
  if (!candidates.any_sidecar) return;
  const fs::path folder(folder_text);
  std::vector<ProbedTrack> found;
  std::map<uint64_t, uint64_t> events;
  uint64_t id = next_track_id(file);
  for (const auto& name : sidecars_among(video_name, candidates.names)) {
    if (!is_valid_utf8(name)) {
      file.warnings.push_back("sidecar not added: its file name is not valid UTF-8; rename it and try again");
      continue;
    }
    auto read = read_sidecar_name(name_stem(video_name), name);
    auto identified = identify_sidecar(folder / name, *read, id, tools, job, events);
    if (auto* warning = std::get_if<std::string>(&identified)) {
      file.warnings.push_back(std::move(*warning));
      continue;
    }
    found.push_back(std::get<ProbedTrack>(std::move(identified)));
    ++id;
  }
  // The estimate weighs a sidecar against the other sidecars of its
  // language: the video's own tracks were weighed when it was identified.
  std::map<uint64_t, uint64_t> same_ids;
  for (const auto& [track_id, count] : events) same_ids[track_id] = track_id;
  estimate_forced_subtitles(found, file.duration_ns, same_ids, events);
  file.tracks.insert(file.tracks.end(), found.begin(), found.end());
}

ProbeRunOutcome probe_all(const ProbeFiles& files, const ProbeTools& tools,
                     const std::shared_ptr<ChildJob>& job, const CancelFlag& cancel, const ChannelPtr& channel,
                     ProbeCache& cache) {
  ProbeRunOutcome outcome;
  outcome.results.reserve(files.size());
  SidecarFolders folders;
  ProbeCacheBatch batch(cache);
  for (size_t i = 0; i < files.size(); ++i) {
    if (cancel->load()) break;
    // One look at the file gives its stamp and its links.
    const auto status = platform::file_status(files[i].c_str());
    std::optional<platform::FileStamp> stamp;
    if (status) stamp = status->stamp;
    auto probed = probe_with_cache(files[i], stamp, tools, job, cancel, cache);
    if (auto* file = std::get_if<ProbedFile>(&probed)) {
      add_sidecars(*file, folders, tools, job);
      // Counted afresh: the cache may hold a record from before links were
      // counted.
      file->hard_links = status ? status->hard_links : 1;
      outcome.results.push_back(std::move(*file));
    } else {
      outcome.failures.push_back(FileMessage{native_path_text(files[i]), std::get<std::string>(probed)});
    }
    send_event(channel, file_done_event(i + 1, files.size()));
  }
  sort_probe_results(outcome.results);
  return outcome;
}

}  // namespace

RunEvent file_done_event(uint64_t done, uint64_t total) {
  float pct = static_cast<float>(done) / static_cast<float>(total) * 100.0f;
  return FileDone{done, total, pct};
}

ProbedFile build_probed_file(const fs::path& path, const MkvOutput& identification,
                             const std::optional<TagsRead>& tags, double size_mb) {
  ProbedFile file;
  file.path = path_text(path);
  file.episode_name = episode_name_of(path);
  file.file_size_mb = size_mb;
  file.duration_ns = identification.container.properties.duration;
  file.segment_title = identification.container.properties.title;

  // A container without a type compares unequal here and so counts as not Matroska.
  const bool matroska = identification.container.type == "Matroska";
  std::optional<size_t> global = tags ? global_tag_index(tags->tags) : std::nullopt;
  if (global) {
    const DeliveredTag& tag = tags->tags[*global];
    file.title_tag = first_value(tag, "TITLE");
    file.date_released = first_value(tag, "DATE_RELEASED");
    file.date_recorded = first_value(tag, "DATE_RECORDED");
    // Titles or dates found in a tag other than the global one mark the file as fragmented; this
    // is looked for only when there is a global tag.
    for (size_t i = 0; i < tags->tags.size(); ++i)
      if (i != *global && holds_title_or_date(tags->tags[i])) file.tags_fragmented = true;
  }
  // Tags that all target something narrower than the file cannot be edited
  // in place as global tags.
  const bool only_targeted_tags = tags && !tags->tags.empty() && !global;
  // Tags that are none or an empty list leave a Matroska file editable. Two tags of which neither
  // is global make it not editable.
  file.metadata_editable = matroska && !only_targeted_tags;

  std::map<uint64_t, uint64_t> id_map;
  file.tracks.reserve(identification.tracks.size());
  for (const auto& track : identification.tracks) {
    id_map[track.id] = track.properties.uid;
    file.tracks.push_back(probed_track(track));
  }
  static const std::map<uint64_t, uint64_t> no_frames;
  // Has to follow the loop, which fills both the tracks and the map from track id to uid. Without
  // tags the empty map takes the place of the frames, and the call is made all the same.
  estimate_forced_subtitles(file.tracks, file.duration_ns, id_map, tags ? tags->frames : no_frames);
  return file;
}

void add_sidecar_tracks(ProbedFile& file, SidecarFolders& folders, const ProbeTools& tools,
                        const std::shared_ptr<ChildJob>& job) {
  add_sidecars(file, folders, tools, job);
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

namespace {

// A folder as the sort compares it: component by component, a path
// without one first.
struct FolderKey {
  bool has_parent;
  std::vector<std::string> components;
  bool operator<(const FolderKey& other) const {
    if (has_parent != other.has_parent) return !has_parent;
    return components < other.components;
  }
  bool operator==(const FolderKey&) const = default;
};

FolderKey folder_key(const fs::path& path) {
  FolderKey key{path.has_parent_path(), {}};
  for (const auto& part : path.parent_path()) key.components.push_back(part.string());
  return key;
}

}  // namespace

// The files of one folder share its text up to their names: each folder's
// key is made once, the folders are ranked, and the files sorted by rank
// and name (a library of many files in few folders sorts at the cost of
// comparing numbers and names).
void sort_probe_results(std::vector<ProbedFile>& results) {
  std::vector<FolderKey> folders;
  std::unordered_map<std::string_view, size_t> folder_of_prefix;
  std::vector<std::string> odd_names;  // of paths that end in a separator or hold none
  odd_names.reserve(results.size());   // never moved: the names below point into them
  struct Entry {
    size_t folder;
    std::string_view name;
    size_t index;
  };
  std::vector<Entry> entries;
  entries.reserve(results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    std::string_view text = results[i].path;
    size_t cut = text.size();
    while (cut > 0 && !is_separator(text[cut - 1])) --cut;
    if (cut == 0 || cut == text.size()) {
      fs::path path(results[i].path);
      folders.push_back(folder_key(path));
      odd_names.push_back(path.filename().string());
      entries.push_back({folders.size() - 1, odd_names.back(), i});
      continue;
    }
    auto [at, added] = folder_of_prefix.try_emplace(text.substr(0, cut), folders.size());
    if (added) folders.push_back(folder_key(fs::path(results[i].path)));
    entries.push_back({at->second, text.substr(cut), i});
  }
  // Folders of equal keys (the same folder written two ways) share a rank.
  std::vector<size_t> by_key(folders.size());
  for (size_t f = 0; f < by_key.size(); ++f) by_key[f] = f;
  std::sort(by_key.begin(), by_key.end(), [&](size_t a, size_t b) { return folders[a] < folders[b]; });
  std::vector<size_t> rank(folders.size());
  for (size_t r = 0; r < by_key.size(); ++r)
    rank[by_key[r]] = r > 0 && folders[by_key[r]] == folders[by_key[r - 1]] ? rank[by_key[r - 1]] : r;
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (rank[a.folder] != rank[b.folder]) return rank[a.folder] < rank[b.folder];
    return a.name < b.name;
  });
  // Each record is moved into its place within the list, cycle by cycle: a
  // second list of every record would cost its memory and its page faults.
  std::vector<bool> placed(results.size());
  for (size_t start = 0; start < results.size(); ++start) {
    if (placed[start]) continue;
    ProbedFile held = std::move(results[start]);
    for (size_t at = start;;) {
      placed[at] = true;
      const size_t from = entries[at].index;
      if (from == start) {
        results[at] = std::move(held);
        break;
      }
      results[at] = std::move(results[from]);
      at = from;
    }
  }
}

ProbeRunOutcome run_probe(const ProbeFiles& files, const ProbeTools& tools, const std::shared_ptr<ChildJob>& job,
                          const CancelFlag& cancel, const ChannelPtr& channel) {
  try {
    ProbeCache cache = open_probe_cache(probe_cache_file(), tool_builds_key({tools.mkvmerge, tools.mkvextract}));
    return run_probe(files, tools, job, cancel, channel, cache);
  } catch (...) {
    return ProbeRunOutcome{{}, {FileMessage{"", kInternalFault}}};
  }
}

ProbeRunOutcome run_probe(const ProbeFiles& files, const ProbeTools& tools, const std::shared_ptr<ChildJob>& job,
                          const CancelFlag& cancel, const ChannelPtr& channel, ProbeCache& cache) {
  try {
    return probe_all(files, tools, job, cancel, channel, cache);
  } catch (...) {
    return ProbeRunOutcome{{}, {FileMessage{"", kInternalFault}}};
  }
}

RunEvent done_event() { return ProbeDone{}; }

void send_event(const ChannelPtr& channel, const RunEvent& event) {
  try {
    channel->send(event);
  } catch (...) {
    // A window that has gone away swallows its events; the run goes on.
  }
}

ProbeTools installed_probe_tools() { return {find_tool("mkvmerge"), find_tool("mkvextract")}; }

}  // namespace tarnwick
