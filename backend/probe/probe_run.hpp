#pragma once
// The probe run: identifies every scanned file on one worker thread, reports
// progress on the page's channel and stores the results and failures.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/commands.hpp"
#include "core/state.hpp"
#include "probe/identification.hpp"
#include "probe/records.hpp"
#include "process/tags.hpp"

namespace tarnwick {

struct ProbeTools {
  std::filesystem::path mkvmerge;
  std::filesystem::path mkvextract;
};

// Starts the run over the scanned files and returns at once. With no files
// it only sends "done".
void probe_files(const std::shared_ptr<AppState>& state, const ChannelPtr& channel);

// Runs `mkvmerge --identify` on one file and reads its document; the failure
// message names the file.
std::variant<MkvOutput, std::string> identify_file(const std::filesystem::path& path,
                                                   const std::filesystem::path& mkvmerge,
                                                   const std::shared_ptr<ChildJob>& job);

// Identifies one file: its record, or the failure message for it.
std::variant<ProbedFile, std::string> probe_file(const std::filesystem::path& path, const ProbeTools& tools,
                                                 const std::shared_ptr<ChildJob>& job);

// The record of an identified file; `tags` is none when they could not be read.
ProbedFile build_probed_file(const std::filesystem::path& path, const MkvOutput& identification,
                             const std::optional<TagsRead>& tags, double file_size_mb);

// Folder first (component by component), then file name, byte order; stable.
void sort_probe_results(std::vector<ProbedFile>& results);

// {"type":"file_done","done":..,"total":..,"pct":..} with pct worked out in
// 32-bit floats.
Json file_done_event(uint64_t done, uint64_t total);

}  // namespace tarnwick
