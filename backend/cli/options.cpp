#include "cli/options.hpp"

#include <functional>
#include <map>
#include <set>

namespace tarnwick::cli {

namespace {

// Which verbs take which option.
const std::set<std::string> kRuleVerbs = {"plan", "tidy"};

std::vector<std::string> split_languages(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

using Flag = std::function<void(VerbOptions&)>;

// The rule options that take a list of languages, and the rule each sets.
using LanguageList = std::optional<std::vector<std::string>> TrackRules::*;
const std::map<std::string, LanguageList>& language_lists() {
  static const std::map<std::string, LanguageList> table = {
      {"--keep-audio", &TrackRules::keep_audio},     {"--keep-subs", &TrackRules::keep_subs},
      {"--default-audio", &TrackRules::default_audio}, {"--default-subs", &TrackRules::default_subs},
      {"--order-audio", &TrackRules::order_audio},   {"--order-subs", &TrackRules::order_subs},
  };
  return table;
}

const std::map<std::string, std::pair<std::set<std::string>, Flag>>& flags() {
  static const std::map<std::string, std::pair<std::set<std::string>, Flag>> table = {
      {"--json", {{"probe", "plan", "apply", "tidy"}, [](VerbOptions& o) { o.json = true; }}},
      {"--commands", {{"plan", "tidy"}, [](VerbOptions& o) { o.commands = true; }}},
      {"--dry-run", {{"tidy"}, [](VerbOptions& o) { o.dry_run = true; }}},
      {"--allow-header-at-end", {{"apply", "tidy"}, [](VerbOptions& o) { o.allow_header_at_end = true; }}},
      {"--drop-commentary", {kRuleVerbs, [](VerbOptions& o) { o.rules.drop_commentary = true; }}},
      {"--drop-audio-description", {kRuleVerbs, [](VerbOptions& o) { o.rules.drop_audio_description = true; }}},
      {"--drop-hearing-impaired", {kRuleVerbs, [](VerbOptions& o) { o.rules.drop_hearing_impaired = true; }}},
      {"--keep-forced", {kRuleVerbs, [](VerbOptions& o) { o.rules.keep_forced = true; }}},
      {"--sync", {kRuleVerbs, [](VerbOptions& o) { o.rules.sync = true; }}},
      {"--rename", {kRuleVerbs, [](VerbOptions& o) { o.rules.rename = true; }}},
      {"--title", {kRuleVerbs, [](VerbOptions& o) { o.rules.adopt_title = true; }}},
      {"--date", {kRuleVerbs, [](VerbOptions& o) { o.rules.adopt_date = true; }}},
      {"--allow-no-audio", {kRuleVerbs, [](VerbOptions& o) { o.rules.allow_no_audio = true; }}},
      {"--allow-no-video", {kRuleVerbs, [](VerbOptions& o) { o.rules.allow_no_video = true; }}},
      {"--mark-original", {kRuleVerbs, [](VerbOptions& o) { o.rules.mark_original = true; }}},
      {"--keep-time", {{"apply", "tidy"}, [](VerbOptions& o) { o.keep_time = true; }}},
  };
  return table;
}

// Options that take a value, as "--name VALUE" or "--name=VALUE".
std::optional<std::string> take_value(VerbOptions& o, const std::string& name, const std::string& value) {
  if (name == "-o" && o.verb == "plan") {
    o.plan_output = value;
    return std::nullopt;
  }
  auto list = language_lists().find(name);
  if (list != language_lists().end() && kRuleVerbs.count(o.verb)) {
    auto languages = split_languages(value);
    if (languages.empty()) return name + " needs at least one language";
    o.rules.*(list->second) = languages;
    return std::nullopt;
  }
  return "unknown option " + name;
}

bool takes_value(const std::string& name) { return name == "-o" || language_lists().contains(name); }

std::optional<std::string> check_counts(const VerbOptions& o) {
  if (o.help) return std::nullopt;
  if (o.paths.empty()) return o.verb == "apply" ? "give the plan file" : "give at least one file or folder";
  if (o.verb == "apply" && o.paths.size() != 1) return "give exactly one plan file";
  return std::nullopt;
}

}  // namespace

std::variant<VerbOptions, std::string> read_options(const std::vector<std::string>& args) {
  VerbOptions o;
  if (args.empty()) return std::string("no verb given");
  o.verb = args[0];
  if (o.verb != "probe" && o.verb != "plan" && o.verb != "apply" && o.verb != "tidy")
    return "unknown verb " + o.verb;
  bool only_paths = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (only_paths || word.empty() || word[0] != '-' || word == "-") {
      o.paths.push_back(word);
      continue;
    }
    if (word == "--") {
      only_paths = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      o.help = true;
      continue;
    }
    std::string name = word;
    size_t equals = word.find('=');
    if (equals != std::string::npos && word.starts_with("--")) name = word.substr(0, equals);
    if (takes_value(name)) {
      std::string value;
      if (equals != std::string::npos && word.starts_with("--")) value = word.substr(equals + 1);
      else if (i + 1 < args.size()) value = args[++i];
      else return o.verb + ": " + name + " needs a value";
      if (auto fault = take_value(o, name, value)) return o.verb + ": " + *fault;
      continue;
    }
    auto flag = flags().find(word);
    if (flag == flags().end() || !flag->second.first.count(o.verb)) return o.verb + ": unknown option " + word;
    flag->second.second(o);
  }
  if (auto fault = check_counts(o)) return o.verb + ": " + *fault;
  return o;
}

}  // namespace tarnwick::cli
