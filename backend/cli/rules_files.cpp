/*
 * Works out which rules hold for a path and shows where each was set. RulesLookup::for_path turns
 * the path into a folder, RulesFiles::at gathers the settings from the root down to it, and the
 * command line's settings go on last. Results are either the rules or a fault as text, and a fault
 * ends the merging. plan_with_rules_files feeds the rules to the planner; the functions after it
 * show them as text or JSON.
 */
#include "cli/rules_files.hpp"

#include <iostream>

#include <toml++/toml.h>

#include "cli/progress.hpp"
#include "core/text.hpp"

namespace tarnwick::cli {

namespace fs = std::filesystem;

namespace {

// A few rules take a few lines; anything near this is not a rules file, and
// may have been put in the library by anyone.
constexpr uint64_t kMaxRulesFileBytes = 1 << 20;

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

std::string rule_names() {
  std::string names;
  for (const auto& rule : rule_options()) names += (names.empty() ? "" : ", ") + std::string(rule.name);
  return names;
}

// The value of `rule` in `node`, or what is wrong with it.
std::variant<RuleValue, std::string> rule_value(const RuleOption& rule, const toml::node& node) {
  // A boolean is accepted for flags and for rules whose languages are optional. For another list
  // rule, such as keep-audio, it falls through to the array check and is refused there.
  if (!rule.takes_languages || rule.languages_optional)
    if (const auto* on = node.as_boolean()) return RuleValue{on->get()};
  if (!rule.takes_languages) return "takes true or false";
  const std::string expected = rule.languages_optional
                                   ? "takes true, false or an array of languages, such as [\"en\"]"
                                   : "takes an array of languages, such as [\"original\", \"en\"]";
  const auto* array = node.as_array();
  if (!array) return expected;
  std::vector<std::string> languages;
  for (const auto& element : *array) {
    const auto* language = element.as_string();
    if (!language) return expected;
    languages.push_back(language->get());
  }
  // An empty array is refused here too, so "add-sidecars = []" is not mistaken for true, which is
  // stored as an empty list.
  if (auto fault = languages_fault(rule, languages)) return *fault;
  return RuleValue{std::move(languages)};
}

// A file that cannot be read gives a fault with its path but no line, since nothing has been
// parsed yet.
std::variant<RuleSettings, std::string> read_rules_file(const fs::path& file) {
  std::string text;
  if (auto fault = platform::read_small_file(file, kMaxRulesFileBytes, text)) return file.string() + ": " + *fault;
  return read_rules_text(text, file.string());
}

// A value is replaced whole, not merged: ["ja"] from a shallower folder and ["en"] here leave
// ["en"], with `from` naming the newer source. Names missing from `settings` keep their value and
// source.
EffectiveRules with_settings(EffectiveRules rules, const RuleSettings& settings, const std::string& from) {
  for (const auto& [name, value] : settings) rules[name] = {value, from};
  return rules;
}

}  // namespace

std::variant<RuleSettings, std::string> read_rules_text(std::string_view text, const std::string& file_name) {
  toml::table table;
  try {
    table = toml::parse(text, file_name);
  } catch (const toml::parse_error& fault) {
    return file_name + ":" + std::to_string(fault.source().begin.line) + ": " + std::string(fault.description());
  }
  RuleSettings settings;
  // The first bad key refuses the whole file, and settings read before it are dropped, so a file
  // is never half in force.
  for (auto&& [key, node] : table) {
    const std::string at = file_name + ":" + std::to_string(key.source().begin.line) + ": ";
    const RuleOption* rule = find_rule(key.str());
    if (!rule) return at + "unknown key " + quoted(key.str()) + " (the keys are " + rule_names() + ")";
    auto value = rule_value(*rule, node);
    if (auto* fault = std::get_if<std::string>(&value)) return at + quoted(key.str()) + " " + *fault;
    settings[std::string(rule->name)] = std::get<RuleValue>(std::move(value));
  }
  return settings;
}

// The pointer leads into files_ and holds until that entry is erased or replaced. Null means there
// is no stamp for the folder's rules file, and so no rules of its own.
const std::variant<RuleSettings, std::string>* RulesFiles::own_rules(const fs::path& folder) {
  fs::path file = folder / kRulesFileName;
  auto stamp = platform::file_stamp(file);
  if (!stamp) {
    files_.erase(file);
    return nullptr;
  }
  auto known = files_.find(file);
  // The stamp is taken before the read: if the file changes in between, the older stamp is kept
  // and the next comparison leads to another read. Faults are kept as well, so a broken file is
  // not parsed again until its stamp changes.
  if (known == files_.end() || !(known->second.stamp == *stamp))
    known = files_.insert_or_assign(file, Loaded{*stamp, read_rules_file(file)}).first;
  return &known->second.read;
}

// Solves the parent first: for "/srv/tv" that is "/", then "/srv", then "/srv/tv", each kept in
// folders_ so that neighbouring folders share the walk. A folder found there is not compared with
// the disk again until refresh() empties the map; files_ survives that, so unchanged files are not
// parsed twice.
std::variant<EffectiveRules, std::string> RulesFiles::at(const fs::path& folder) {
  if (auto known = folders_.find(folder); known != folders_.end()) return known->second;
  std::variant<EffectiveRules, std::string> rules = EffectiveRules{};
  if (folder.has_relative_path()) rules = at(folder.parent_path());
  // A fault from a parent passes down as it is, and this folder's own file is not looked at.
  if (auto* found = std::get_if<EffectiveRules>(&rules))
    if (const auto* own = own_rules(folder)) {
      if (auto* fault = std::get_if<std::string>(own)) rules = *fault;
      else rules = with_settings(std::move(*found), std::get<RuleSettings>(*own), (folder / kRulesFileName).string());
    }
  folders_.emplace(folder, rules);
  return rules;
}

std::variant<EffectiveRules, std::string> RulesLookup::for_path(const std::string& path) {
  fs::path absolute = fs::absolute(path).lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();  // "/srv/tv/" names the folder
  std::error_code ec;
  // A link to a file is processed as its target: the target's folder rules it.
  if (fs::is_symlink(fs::symlink_status(absolute, ec)) && fs::is_regular_file(absolute, ec)) {
    fs::path target = fs::canonical(absolute, ec);
    if (!ec) absolute = target;
  }
  // A path that is not a directory, or is not there, is ruled by its parent. A link to a directory
  // keeps its own path, since the step above follows links to regular files only.
  fs::path folder = fs::is_directory(absolute, ec) ? absolute : absolute.parent_path();
  std::variant<EffectiveRules, std::string> rules = EffectiveRules{};
  if (!options_.no_rules_files) rules = files_.at(folder);
  // The command line goes on last and so wins over the files. It cannot cover up a broken rules
  // file: a fault is returned without it.
  if (auto* found = std::get_if<EffectiveRules>(&rules))
    *found = with_settings(std::move(*found), options_.given_rules, std::string(kFromCommandLine));
  return rules;
}

TrackRules track_rules(const EffectiveRules& rules) {
  RuleSettings settings;
  // Drops where each value came from; the RuleSettings overload does the rest.
  for (const auto& [name, source] : rules) settings[name] = source.value;
  return track_rules(settings);
}

Plan plan_with_rules_files(std::vector<ProbedFile> files, std::vector<FileMessage> failures,
                           const VerbOptions& options) {
  RulesLookup lookup(options);
  std::vector<ProbedFile> ruled;
  std::map<std::string, TrackRules> rules_of;
  for (auto& file : files) {
    auto rules = lookup.for_path(file.path);
    if (auto* fault = std::get_if<std::string>(&rules)) {
      failures.push_back({file.path, "rules file: " + *fault});
      continue;
    }
    // Has to come before the move on the next line, which may empty file.path. The callback below
    // looks rules up with at(), which throws for a path not recorded here.
    rules_of[file.path] = track_rules(std::get<EffectiveRules>(rules));
    ruled.push_back(std::move(file));
  }
  return plan_files(std::move(ruled), std::move(failures),
                    [&](const ProbedFile& file) { return rules_of.at(file.path); });
}

Json to_json(const EffectiveRules& rules) {
  Json out = Json::object();
  for (const auto& [name, source] : rules) {
    // The visit keeps the type: a flag becomes a JSON boolean, a list an array of strings.
    Json value = std::visit([](const auto& v) { return Json(v); }, source.value);
    out[name] = Json{{"value", std::move(value)}, {"from", source.from}};
  }
  return out;
}

std::string rules_table(const EffectiveRules& rules) {
  std::string out;
  for (const auto& rule : rule_options()) {
    auto found = rules.find(std::string(rule.name));
    if (found == rules.end()) continue;
    std::string setting = "  " + std::string(rule.name) + " = " + rule_value_text(found->second.value);
    // Lines the sources up: "  sync = true" is 13 characters and gets 27 spaces, so with the space
    // added next its source starts after 41. A setting of 40 characters or more gets just that one
    // space.
    if (setting.size() < 40) setting.append(40 - setting.size(), ' ');
    out += setting + " " + found->second.from + "\n";
  }
  return out.empty() ? "  no rules\n" : out;
}

std::string probe_rules_lines(const std::variant<EffectiveRules, std::string>& rules) {
  if (const auto* fault = std::get_if<std::string>(&rules)) return "  rules   error: " + terminal_safe(*fault) + "\n";
  std::string out;
  for (const auto& rule : rule_options()) {
    const auto& found = std::get<EffectiveRules>(rules);
    auto setting = found.find(std::string(rule.name));
    if (setting == found.end()) continue;
    out += "  rules   " + std::string(rule.name) + " = " + rule_value_text(setting->second.value) + "  (" +
           setting->second.from + ")\n";
  }
  return out;
}

// Adds one of the two keys, not both; probe_verb looks for "rules_error" to set its exit status.
Json with_rules(Json file, const std::variant<EffectiveRules, std::string>& rules) {
  if (const auto* fault = std::get_if<std::string>(&rules)) file["rules_error"] = *fault;
  else file["rules"] = to_json(std::get<EffectiveRules>(rules));
  return file;
}

int rules_verb(const VerbOptions& options) {
  RulesLookup lookup(options);
  int status = 0;
  for (const auto& path : options.paths) {
    std::error_code ec;
    std::variant<EffectiveRules, std::string> rules = std::string("no such file or folder");
    // Existence is checked first because for_path would answer for a missing path with the rules
    // of its parent folder.
    if (fs::exists(path, ec)) rules = lookup.for_path(path);
    const std::string* fault = std::get_if<std::string>(&rules);
    // Stays 2 once set, while the remaining paths are still reported.
    if (fault) status = 2;
    if (options.json) {
      print_line(Json{{"path", path},
                      {"rules", fault ? Json(nullptr) : to_json(std::get<EffectiveRules>(rules))},
                      {"error", fault ? Json(*fault) : Json(nullptr)}}
                     .dump());
      continue;
    }
    std::string table = fault ? "  error: " + *fault + "\n" : rules_table(std::get<EffectiveRules>(rules));
    print_line(terminal_safe(path) + "\n" + table.substr(0, table.size() - 1));
  }
  return status;
}

}  // namespace tarnwick::cli
