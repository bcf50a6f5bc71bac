#pragma once
// Rewriting a file with mkvmerge into a temporary output beside it, which
// then takes the place of the output path.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/process_run.hpp"

namespace tarnwick {

// The mkvmerge arguments: output, the title when staged, kept tracks per type, the edits of
// kept tracks, the tags file when there is one, and the input.
std::vector<std::string> remux_arguments(const FileSelection& selection, const ProbedFile& file,
                                         const std::filesystem::path& temporary_output,
                                         const std::optional<std::filesystem::path>& tags_file);

// The percentage of a "Progress: 42%" piece of mkvmerge's output.
std::optional<float> progress_percent(std::string_view piece);

// The lines of a piece that report a problem ("Warning: ..." or
// "Error: ..."); mkvmerge prints them on standard output.
std::vector<std::string> problem_lines(std::string_view piece);

// Remuxes `job` to `temporary_output`, then moves that to `output`. The
// input is touched only once mkvmerge has succeeded; the temporary output
// and the tags file are gone afterwards whatever happened.
Outcome remux(const ProcessJob& job, const std::filesystem::path& output,
              const std::filesystem::path& temporary_output, const ToolPaths& tools,
              const std::shared_ptr<ChildJob>& child_job, const ProgressTarget& progress);

}  // namespace tarnwick
