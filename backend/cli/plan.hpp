#pragma once
// A plan: per identified file, the selection the rules made and the state of
// the file when they made it. Saved by `plan -o`, carried out by `apply`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "probe/probed_files.hpp"
#include "process/track_rules.hpp"
#include "process/choices_and_results.hpp"

namespace tarnwick::cli {

struct PlannedFile {
  ProbedFile file;
  FileSelection selection;  // probe_index is the position in the plan
  std::optional<std::string> refused;  // why the rules may not go ahead; then nothing is done
  std::vector<std::string> warnings;   // what the rules asked for that the file cannot give
  uint64_t size = 0;                   // of the input when planned
  int64_t modified_ns = 0;
  TrackRules rules;  // what the plan was made under (not saved: only reports read it)
};

struct Plan {
  std::vector<PlannedFile> files;
  std::vector<FileMessage> failures;  // files that could not be identified
  // The folders given to `plan` (and those of the files given), resolved:
  // apply touches nothing outside them.
  std::vector<std::string> folders;
};

// The plan of identified `files` under `rules`, each with its stamp now.
Plan plan_files(std::vector<ProbedFile> files, std::vector<FileMessage> failures, const TrackRules& rules);
// The same, each file under the rules `rules_of` gives for it.
Plan plan_files(std::vector<ProbedFile> files, std::vector<FileMessage> failures,
                const std::function<TrackRules(const ProbedFile&)>& rules_of);

// The most a saved plan may take: read whole and parsed in memory, it holds
// some 13,000 files of seven tracks. `plan -o` writes no bigger one.
inline constexpr uint64_t kMaxPlanBytes = 64u << 20;

Json to_json(const Plan& plan);
// Gives the fault when `value` is not a plan: "not a plan: missing field `files`".
// A plan may have been edited by hand: an entry whose selection does not fit
// its file, sets a language that is no tag, or a title, track name, date or
// new name holding a control character or longer than any real one, is
// refused (`refused` says why) and nothing is done to its file; the others
// stand.
std::variant<Plan, std::string> read_plan(const Json& value);

// Whether `value` is a plan an earlier build wrote, which this one reads no more.
bool is_earlier_plan(const Json& value);

// Refuses each entry of `plan` whose file or sidecar, links and ".."
// resolved, lies outside the plan's folders.
void refuse_entries_outside_folders(Plan& plan);

// The first planned file that is no longer as it was planned: "<path> changed
// since the plan was made" (or is gone). Each file found as planned takes its
// stamp now: the run that follows acts on that file alone.
std::optional<std::string> changed_since_planned(Plan& plan);

}  // namespace tarnwick::cli
