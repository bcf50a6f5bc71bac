#pragma once
// Rules that live with the library: a "tarnwick.toml" in a folder gives the
// rules of the files in it and below, a deeper one overriding the keys it
// names. The keys are the rule options' names ("keep-audio = ["original",
// "en"]", "drop-commentary = true"); the command line overrides them all.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/options.hpp"
#include "cli/plan.hpp"
#include "cli/rule_options.hpp"
#include "core/json.hpp"
#include "platform/files.hpp"

namespace tarnwick::cli {

inline constexpr std::string_view kRulesFileName = "tarnwick.toml";
inline constexpr std::string_view kFromCommandLine = "command line";

// One rule in force and where it was set: a rules file's path, or
// kFromCommandLine.
struct RuleSource {
  RuleValue value;
  std::string from;
};
using EffectiveRules = std::map<std::string, RuleSource>;

// A rules file's text read; `file_name` names it in a fault, which also gives
// the line and the key: "/srv/tv/tarnwick.toml:3: unknown key "keep-audios"".
std::variant<RuleSettings, std::string> read_rules_text(std::string_view text, const std::string& file_name);

// The rules files met so far, each read once while its stamp stays the same.
class RulesFiles {
 public:
  // The rules for the files in `folder` (an absolute path): every rules file
  // from the root down to it, deeper over shallower; or the fault of the
  // first one that cannot be read.
  std::variant<EffectiveRules, std::string> at(const std::filesystem::path& folder);
  // Looks at the files again on the next question (they may have changed).
  void refresh() { folders_.clear(); }

 private:
  struct Loaded {
    platform::FileStamp stamp;
    std::variant<RuleSettings, std::string> read;
  };
  const std::variant<RuleSettings, std::string>* own_rules(const std::filesystem::path& folder);

  std::map<std::filesystem::path, Loaded> files_;
  std::map<std::filesystem::path, std::variant<EffectiveRules, std::string>> folders_;
};

// What a verb's files are ruled by: the rules files (unless --no-rules-files)
// under the command line's rules.
class RulesLookup {
 public:
  explicit RulesLookup(const VerbOptions& options) : options_(options) {}
  // For the file or folder `path`; a fault names the broken rules file.
  std::variant<EffectiveRules, std::string> for_path(const std::string& path);
  void refresh() { files_.refresh(); }

 private:
  const VerbOptions& options_;
  RulesFiles files_;
};

TrackRules track_rules(const EffectiveRules& rules);

// The plan of `files`, each under its own rules; a file whose rules file is
// broken becomes a failure naming it.
Plan plan_with_rules_files(std::vector<ProbedFile> files, std::vector<FileMessage> failures, const VerbOptions& options);

// {"keep-audio": {"value": ["ja"], "from": "/srv/anime/tarnwick.toml"}, ...}
Json to_json(const EffectiveRules& rules);

// Lines of "  keep-audio = ["ja"]   /srv/anime/tarnwick.toml", in the order of
// the rule options; "  no rules" when none is in force.
std::string rules_table(const EffectiveRules& rules);

// What probe adds to a file's report: a line "  rules   keep-audio = ["ja"]
// (/srv/anime/tarnwick.toml)" per rule in force, or the fault.
std::string probe_rules_lines(const std::variant<EffectiveRules, std::string>& rules);
// probe --json: a file's record with "rules" (as to_json) or "rules_error".
Json with_rules(Json file, const std::variant<EffectiveRules, std::string>& rules);

// `tarnwick-cli rules PATH...`: the rules in force for each path and where
// each comes from. 0, or 2 when a path is not there or a rules file is broken.
int rules_verb(const VerbOptions& options);

}  // namespace tarnwick::cli
