#pragma once
// The probe run: identifies files one after another, reporting progress on a
// channel, and gives the sorted results and the failures.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "core/tools.hpp"
#include "probe/identification.hpp"
#include "probe/probe_cache.hpp"
#include "probe/probed_files.hpp"
#include "probe/tags.hpp"

namespace tarnwick {

struct ProbeTools {
  std::filesystem::path mkvmerge;
  std::filesystem::path mkvextract;
};

// The tools beside the executable.
ProbeTools installed_probe_tools();

// The files of a run as the scan gives them: each path in the system's own
// form, so that a run of many files makes no path object of each.
using ProbeFiles = std::vector<std::filesystem::path::string_type>;

struct ProbeRunOutcome {
  std::vector<ProbedFile> results;  // sorted
  std::vector<FileMessage> failures;
};

// Identifies `files` in order, one tool at a time, sending "file_done" after
// each; files the probe cache remembers unchanged need no tool. Stops early
// when `cancel` is set. Never throws: an internal fault becomes the one
// failure of the run. Sends no "done" (see done_event).
ProbeRunOutcome run_probe(const ProbeFiles& files, const ProbeTools& tools, const std::shared_ptr<ChildJob>& job,
                          const CancelFlag& cancel, const ChannelPtr& channel);

// The same with a cache the caller has opened: a long-lived caller
// identifying one file at a time opens it once.
ProbeRunOutcome run_probe(const ProbeFiles& files, const ProbeTools& tools, const std::shared_ptr<ChildJob>& job,
                          const CancelFlag& cancel, const ChannelPtr& channel, ProbeCache& cache);

// The end of a probe run.
RunEvent done_event();

// Sends `event`, ignoring a page that has gone.
void send_event(const ChannelPtr& channel, const RunEvent& event);

// Runs `mkvmerge --identify` on one file and reads its document; the failure
// message names the file.
std::variant<MkvOutput, std::string> identify_file(const std::filesystem::path& path,
                                                   const std::filesystem::path& mkvmerge,
                                                   const std::shared_ptr<ChildJob>& job);

// Identifies one file: its record, or the failure message for it.
std::variant<ProbedFile, std::string> probe_file(const std::filesystem::path& path, const ProbeTools& tools,
                                                 const std::shared_ptr<ChildJob>& job);

// The names of a folder that bear on its videos' sidecars: the videos (a
// closer video takes a sidecar from a farther one) and the names with a
// sidecar's extension. A folder with none of the latter gives its videos
// nothing, and costs them nothing.
struct SidecarCandidates {
  std::vector<std::string> names;
  bool any_sidecar = false;
};

// Found by a folder's text without making a string of it.
struct FolderTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Each folder a run of files has met, by its text, listed once: a folder of
// many videos is read once, not once per video. A fresh one sees the
// folders as they are now.
using SidecarFolders = std::unordered_map<std::string, SidecarCandidates, FolderTextHash, std::equal_to<>>;

// Adds to `file` the tracks of the subtitle and audio files beside it
// ("Movie.en.srt"), identified with mkvmerge; one that cannot be read is a
// warning on the file. Every probe run does this after the cache, which keeps
// only what the video holds; a caller holding a remembered record does it too.
void add_sidecar_tracks(ProbedFile& file, SidecarFolders& folders, const ProbeTools& tools,
                        const std::shared_ptr<ChildJob>& job);

// The record of an identified file; `tags` is none when they could not be read.
ProbedFile build_probed_file(const std::filesystem::path& path, const MkvOutput& identification,
                             const std::optional<TagsRead>& tags, double file_size_mb);

// Folder first (component by component), then file name, byte order; stable.
void sort_probe_results(std::vector<ProbedFile>& results);

// "file_done" of `done` files of `total`, with pct worked out in 32-bit floats.
RunEvent file_done_event(uint64_t done, uint64_t total);

}  // namespace tarnwick
