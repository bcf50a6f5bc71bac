#pragma once
// Reading a verb's command line.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "process/plan_rules.hpp"

namespace tarnwick::cli {

struct VerbOptions {
  std::string verb;  // probe, plan, apply or tidy
  std::vector<std::string> paths;
  TrackRules rules;
  bool json = false;
  bool commands = false;
  bool dry_run = false;
  bool allow_header_at_end = false;
  bool keep_time = false;
  bool help = false;
  std::optional<std::string> plan_output;  // plan -o FILE
};

// `args` are the words after the program's name, the verb first. A fault
// gives one line naming the word: "plan: unknown option --keep-audios".
std::variant<VerbOptions, std::string> read_options(const std::vector<std::string>& args);

}  // namespace tarnwick::cli
