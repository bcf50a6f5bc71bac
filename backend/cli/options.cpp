/*
 * Turns the words of a command line into one VerbOptions, or into a single line saying what is
 * wrong with them. read_options settles the verb first, because it decides which options are
 * allowed, then goes through the words once from left to right. A word is tried as a path, then as
 * an option with a value, then as a flag from the table, and last as a rule without languages.
 * Rules are gathered as given and become TrackRules after the last word; the number of paths is
 * checked at the very end.
 */
#include "cli/options.hpp"

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "core/text.hpp"

namespace tarnwick::cli {

namespace {

// Which verbs take which option.
const std::set<std::string> kRuleVerbs = {"plan", "tidy", "rules", "watch"};
const std::set<std::string> kProcessingVerbs = {"apply", "tidy", "watch"};

using Flag = std::function<void(VerbOptions&)>;

// Each entry pairs the verbs that accept a flag with the change it makes to the options, so a new
// flag needs no branch in read_options. The table is built on the first call and shared by later
// ones.
const std::map<std::string, std::pair<std::set<std::string>, Flag>>& flags() {
  static const std::map<std::string, std::pair<std::set<std::string>, Flag>> table = {
      {"--json", {{"probe", "plan", "apply", "tidy", "rules", "watch", "cache", "runs", "undo"}, [](VerbOptions& o) { o.json = true; }}},
      {"--commands", {{"plan", "tidy"}, [](VerbOptions& o) { o.commands = true; }}},
      {"--dry-run", {{"tidy"}, [](VerbOptions& o) { o.dry_run = true; }}},
      {"--allow-header-at-end", {{"apply", "tidy", "watch"}, [](VerbOptions& o) { o.allow_header_at_end = true; }}},
      {"--no-rules-files", {{"probe", "plan", "tidy", "watch"}, [](VerbOptions& o) { o.no_rules_files = true; }}},
      {"--initial", {{"watch"}, [](VerbOptions& o) { o.initial = true; }}},
      {"--keep-time", {{"apply", "tidy", "watch"}, [](VerbOptions& o) { o.keep_time = true; }}},
      {"--force", {{"plan"}, [](VerbOptions& o) { o.force = true; }}},
  };
  return table;
}

// Options that take a value, as "--name VALUE" or "--name=VALUE".
std::optional<std::string> take_value(VerbOptions& o, const std::string& name, const std::string& value) {
  // The verb is tested along with the name, so "apply -o x" passes this branch by and ends as an
  // unknown option.
  if (name == "-o" && o.verb == "plan") {
    o.plan_output = value;
    return std::nullopt;
  }
  if ((name == "--poll" || name == "--settle") && o.verb == "watch") {
    char* end = nullptr;
    double seconds = std::strtod(value.c_str(), &end);
    // Polling faster than twice a second only loads the disk; a settle time
    // may be short, but a day is the longest either makes sense.
    const double shortest = name == "--poll" ? 0.5 : 0.1;
    // strtod stops at the first character it cannot use, so "5s" leaves `end` at the "s" and is
    // turned down. The lower bound is a negated >= so that "nan", which strtod reads as a number,
    // fails it too. "--poll 0.5" passes, "--poll 0.4" does not.
    if (value.empty() || *end != '\0' || !(seconds >= shortest) || seconds > 86400)
      return name + (name == "--poll" ? " takes 0.5 to 86400 seconds (a day)" : " takes 0.1 to 86400 seconds (a day)");
    if (name == "--poll") o.poll_seconds = seconds;
    else o.settle_seconds = seconds;
    return std::nullopt;
  }
  // No verb is tested here, since main prunes old run records before whichever verb it runs.
  if (name == "--keep-runs") {
    auto days = read_unsigned<uint32_t>(value);
    if (!days || *days < 1 || *days > kMaxKeepRunsDays)
      return name + " takes a number of days from 1 to " + std::to_string(kMaxKeepRunsDays);
    o.keep_runs_days = *days;
    return std::nullopt;
  }
  if (name == "--hardlinks" && kProcessingVerbs.count(o.verb)) {
    auto choice = read_hard_links(value);
    if (!choice) return name + " takes skip, separate or edit";
    o.hard_links = *choice;
    return std::nullopt;
  }
  if (name == "--sidecars" && kProcessingVerbs.count(o.verb)) {
    auto choice = read_sidecars(value);
    if (!choice) return name + " takes keep or trash";
    o.sidecars = *choice;
    return std::nullopt;
  }
  if (name == "--originals" && kProcessingVerbs.count(o.verb)) {
    auto choice = read_originals(value);
    if (!choice) return name + " takes trash or delete";
    o.originals = *choice;
    return std::nullopt;
  }
  const RuleOption* rule = name.starts_with("--") ? find_rule(name.substr(2)) : nullptr;
  if (rule && kRuleVerbs.count(o.verb)) {
    auto languages = split_languages(value);
    if (languages.empty()) return name + " needs at least one language";
    if (auto fault = languages_fault(*rule, languages)) return name + ": " + *fault;
    // Assigning replaces what an earlier mention of the same rule stored, so the last one counts.
    o.given_rules[std::string(rule->name)] = languages;
    return std::nullopt;
  }
  // Also the answer for an option given to the wrong verb, such as "probe --poll 2", because
  // takes_value does not look at the verb.
  return "unknown option " + name;
}

// Whether `name` takes a value; one whose languages may be left out takes
// them only after "=".
bool takes_value(const std::string& name, bool with_equals) {
  // Without "=", the word after a rule with optional languages could just as well be a path, so it
  // is left for read_options to judge by itself.
  const RuleOption* rule = name.starts_with("--") ? find_rule(name.substr(2)) : nullptr;
  return name == "-o" || name == "--poll" || name == "--settle" || name == "--hardlinks" || name == "--keep-runs" ||
         name == "--originals" || name == "--sidecars" ||
         (rule && rule->takes_languages && (with_equals || !rule->languages_optional));
}

std::optional<std::string> check_counts(const VerbOptions& o) {
  // Help needs no paths, so "plan --help" passes although it names nothing to plan.
  if (o.help) return std::nullopt;
  if (o.verb == "cache") {
    static const std::set<std::string> actions = {"stats", "prune", "clear"};
    if (o.paths.size() != 1 || !actions.count(o.paths[0])) return "give one of stats, prune or clear";
    return std::nullopt;
  }
  if (o.verb == "runs") {
    if (o.paths.empty() || (o.paths.size() == 2 && o.paths[0] == "show")) return std::nullopt;
    return "give nothing to list the runs, or show RUN";
  }
  if (o.verb == "undo") return o.paths.size() > 1 ? std::optional<std::string>("give at most one run") : std::nullopt;
  if (o.paths.empty()) return o.verb == "apply" ? "give the plan file" : "give at least one file or folder";
  if (o.verb == "apply" && o.paths.size() != 1) return "give exactly one plan file";
  return std::nullopt;
}

}  // namespace

std::variant<VerbOptions, std::string> read_options(const std::vector<std::string>& args) {
  VerbOptions o;
  if (args.empty()) return std::string("no verb given");
  o.verb = args[0];
  if (o.verb != "probe" && o.verb != "plan" && o.verb != "apply" && o.verb != "tidy" && o.verb != "rules" &&
      o.verb != "watch" && o.verb != "cache" && o.verb != "runs" && o.verb != "undo")
    return "unknown verb: " + o.verb;
  bool only_paths = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    // The test for an empty word must come before word[0] is looked at. A lone "-" counts as a
    // path, and after "--" so does everything, which lets main's serve pass on a file name that
    // starts with a dash.
    if (only_paths || word.empty() || word[0] != '-' || word == "-") {
      o.paths.push_back(word);
      continue;
    }
    if (word == "--") {
      only_paths = true;
      continue;
    }
    // Reading goes on after --help, so a faulty word later in the line is still reported in place
    // of the help.
    if (word == "--help" || word == "-h") {
      o.help = true;
      continue;
    }
    std::string name = word;
    size_t equals = word.find('=');
    // "--poll=2" gives the name "--poll". "-o=x" is not split, so it does not count as -o.
    if (equals != std::string::npos && word.starts_with("--")) name = word.substr(0, equals);
    if (takes_value(name, equals != std::string::npos && word.starts_with("--"))) {
      std::string value;
      // The word is cut at its first "=", so a value may hold further ones or be empty. Without
      // "=", the next word is used up here, even if it starts with a dash.
      if (equals != std::string::npos && word.starts_with("--")) value = word.substr(equals + 1);
      else if (i + 1 < args.size()) value = args[++i];
      else return o.verb + ": " + name + " needs a value";
      if (auto fault = take_value(o, name, value)) return o.verb + ": " + *fault;
      continue;
    }
    // Looked up by the whole word, not by `name`, so "--json=1" does not count as --json.
    auto flag = flags().find(word);
    if (flag != flags().end() && flag->second.first.count(o.verb)) {
      flag->second.second(o);
      continue;
    }
    const RuleOption* rule = word.starts_with("--") ? find_rule(word.substr(2)) : nullptr;
    if (!rule || (rule->takes_languages && !rule->languages_optional) || !kRuleVerbs.count(o.verb))
      return o.verb + ": unknown option " + word;
    // Plain true marks a rule given without languages; take_value stores the list instead.
    o.given_rules[std::string(rule->name)] = true;
  }
  o.rules = track_rules(o.given_rules);
  if (auto fault = check_counts(o)) return o.verb + ": " + *fault;
  return o;
}

}  // namespace tarnwick::cli
