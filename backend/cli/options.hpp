#pragma once
// Reading a verb's command line.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/rule_options.hpp"
#include "process/plan_rules.hpp"

namespace tarnwick::cli {

struct VerbOptions {
  std::string verb;  // probe, plan, apply, tidy, rules, watch or cache
  std::vector<std::string> paths;  // for cache, its action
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
  bool help = false;
  std::optional<std::string> plan_output;  // plan -o FILE
  bool force = false;                      // plan: -o may replace an earlier plan
};

// `args` are the words after the program's name, the verb first. A fault
// gives one line naming the word: "plan: unknown option --keep-audios".
std::variant<VerbOptions, std::string> read_options(const std::vector<std::string>& args);

}  // namespace tarnwick::cli
