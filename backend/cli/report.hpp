#pragma once
// What the verbs print for a person.
#include <string>

#include "cli/plan.hpp"
#include "process/process_run.hpp"

namespace tarnwick::cli {

// One identified file: its tracks, what needs sync, title, date and name.
std::string probe_report(const ProbedFile& file);

struct PlanReportOptions {
  bool commands = false;             // show the tool command lines
  bool allow_header_at_end = false;  // an in-place edit never falls back to a remux
};

// One planned file: what will happen and why, each track's change, the title
// and date, the output name and size; with `commands`, the tool command lines.
// `rules` say why a track goes.
std::string plan_report(const PlannedFile& planned, const TrackRules& rules, const ToolPaths& tools,
                        const PlanReportOptions& options);

// A warning for each output path more than one planned file would be
// written to (two episodes with one number, say); empty when there is none.
std::string clash_lines(const Plan& plan);

// "3 files to change: 2 remux, 1 in place" and the like, for the end of a plan.
std::string plan_summary(const Plan& plan);

// "ok      /tv/Show.S01E01.mkv → S01E01.mkv (note)": one processed file.
std::string result_line(const ProcessResult& result);

// "done 3 of 4, warnings 1, errors 0; 812.4 MB before, 640.1 MB after": a
// file the rules refused counts among the files and the warnings, one not
// identified among the files and the errors; `plan_warnings` (what the rules
// could not do) among the warnings.
std::string run_summary(const ProcessRunProduct& product, uint64_t probe_failures, uint64_t refused,
                        uint64_t plan_warnings = 0);

// "1 file", "3 files".
std::string counted(size_t count, std::string_view one, std::string_view many);

// "PATH: MESSAGE" for a plain line, each as a terminal may show it.
std::string shown(const FileMessage& message);

// A word for a shell: quoted unless it is plainly safe.
std::string shell_word(const std::string& word);

}  // namespace tarnwick::cli
