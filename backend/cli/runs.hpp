#pragma once
// The runs and undo verbs: the recorded runs listed and shown, and a run
// taken back.
#include <string>

#include "cli/options.hpp"
#include "process/run_record.hpp"

namespace tarnwick::cli {

// `runs [--json]`, `runs show RUN [--json]`; the exit status.
int runs_verb(const VerbOptions& options);

// `undo [RUN] [--json]` (the last run when none is named); the exit status:
// 0 every file restored, 1 with warnings, 2 a file refused or no such run.
int undo_verb(const VerbOptions& options);

// Each file's changes as before → after, for a person.
std::string run_report(const RunRecord& run);

}  // namespace tarnwick::cli
