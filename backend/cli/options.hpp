#pragma once
// Reading a verb's command line.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/rule_options.hpp"
#include "core/settings.hpp"
#include "process/track_rules.hpp"
#include "process/run_record.hpp"

namespace tarnwick::cli {

struct VerbOptions {
  std::string verb;  // probe, plan, apply, tidy, rules, watch, cache, runs or undo
  std::vector<std::string> paths;  // for cache, its action; for runs and undo, "show" and the run
  TrackRules rules;         // what `given_rules` stand for
  RuleSettings given_rules;  // the rules the command line names
  bool no_rules_files = false;
  bool initial = false;                 // watch: tidy what is there at start too
  std::optional<double> poll_seconds;   // watch: look every so often instead of being told
  double settle_seconds = 5;            // watch: how long a file is left alone before it is taken
  bool json = false;
  bool commands = false;
  bool dry_run = false;
  bool allow_header_at_end = false;
  bool keep_time = false;
  HardLinks hard_links = HardLinks::skip;  // apply, tidy, watch: --hardlinks
  Originals originals = Originals::trash;  // apply, tidy, watch: --originals
  Sidecars sidecars = Sidecars::keep;      // apply, tidy, watch: --sidecars
  bool help = false;
  std::optional<std::string> plan_output;  // plan -o FILE
  bool force = false;                      // plan: -o may replace an earlier plan
  uint32_t keep_runs_days = kDefaultKeepRunsDays;  // --keep-runs: how long run records are kept
};

// `args` are the words after the program's name, the verb first. A fault
// gives one line naming the word: "plan: unknown option --keep-audios".
std::variant<VerbOptions, std::string> read_options(const std::vector<std::string>& args);

}  // namespace tarnwick::cli
