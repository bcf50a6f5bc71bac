#pragma once
// The rules a verb can be given, one line of a table per rule: its long
// option name (also its key in a rules file), what it takes, and what it
// sets. The command line and the rules files both read rules through it.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "process/track_rules.hpp"

namespace tarnwick::cli {

// A rule's value: on or off for a flag, the languages for a list.
using RuleValue = std::variant<bool, std::vector<std::string>>;

struct RuleOption {
  std::string_view name;  // "keep-audio": the option is "--keep-audio"
  bool takes_languages;   // else a flag
  std::function<void(TrackRules&, const RuleValue&)> apply;
  // The words it takes besides languages: "original", "none", "forced"; all
  // but "original" stand alone.
  std::vector<std::string_view> words = {};
  // A rule that takes languages may also stand alone as a flag, for every
  // language: "--add-sidecars" or "--add-sidecars=en,fr"; true or ["en"] in
  // a rules file.
  bool languages_optional = false;
};

const std::vector<RuleOption>& rule_options();

// The rule named `name` (without dashes); none when there is no such rule.
const RuleOption* find_rule(std::string_view name);

// Rules by name, as a command line or a rules file gives them.
using RuleSettings = std::map<std::string, RuleValue>;

// The rules `settings` stand for; names that are not rules are ignored.
TrackRules track_rules(const RuleSettings& settings);

// What is wrong with the languages given to `rule`, before any file is
// touched: each must be a well-formed tag of a known language, "und", or a
// word the rule takes. ""english" is not a language tag; did you mean en?"
std::optional<std::string> languages_fault(const RuleOption& rule, const std::vector<std::string>& languages);

// "en,pt-BR" → {"en", "pt-BR"}; empty pieces are left out.
std::vector<std::string> split_languages(const std::string& text);

// A value as it would be written in a rules file: true, ["original", "en"].
std::string rule_value_text(const RuleValue& value);

}  // namespace tarnwick::cli
