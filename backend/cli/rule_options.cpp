#include "cli/rule_options.hpp"

#include "core/json.hpp"

namespace tarnwick::cli {

namespace {

using Flag = bool TrackRules::*;
using Languages = std::optional<std::vector<std::string>> TrackRules::*;

RuleOption flag(std::string_view name, Flag member) {
  return {name, false, [member](TrackRules& rules, const RuleValue& value) { rules.*member = std::get<bool>(value); }};
}

RuleOption languages(std::string_view name, Languages member) {
  return {name, true, [member](TrackRules& rules, const RuleValue& value) {
            rules.*member = std::get<std::vector<std::string>>(value);
          }};
}

}  // namespace

const std::vector<RuleOption>& rule_options() {
  static const std::vector<RuleOption> table = {
      languages("keep-audio", &TrackRules::keep_audio),
      languages("keep-subs", &TrackRules::keep_subs),
      flag("keep-forced", &TrackRules::keep_forced),
      flag("drop-commentary", &TrackRules::drop_commentary),
      flag("drop-audio-description", &TrackRules::drop_audio_description),
      flag("drop-hearing-impaired", &TrackRules::drop_hearing_impaired),
      flag("sync", &TrackRules::sync),
      flag("rename", &TrackRules::rename),
      flag("title", &TrackRules::adopt_title),
      flag("date", &TrackRules::adopt_date),
      flag("allow-no-audio", &TrackRules::allow_no_audio),
      flag("allow-no-video", &TrackRules::allow_no_video),
      languages("default-audio", &TrackRules::default_audio),
      languages("default-subs", &TrackRules::default_subs),
      languages("order-audio", &TrackRules::order_audio),
      languages("order-subs", &TrackRules::order_subs),
      flag("mark-original", &TrackRules::mark_original),
      flag("show-name", &TrackRules::keep_show_name),
  };
  return table;
}

const RuleOption* find_rule(std::string_view name) {
  for (const auto& rule : rule_options())
    if (rule.name == name) return &rule;
  return nullptr;
}

TrackRules track_rules(const RuleSettings& settings) {
  TrackRules rules;
  for (const auto& [name, value] : settings)
    if (const RuleOption* rule = find_rule(name)) rule->apply(rules, value);
  return rules;
}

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

std::string rule_value_text(const RuleValue& value) {
  if (const bool* on = std::get_if<bool>(&value)) return *on ? "true" : "false";
  // A TOML array of basic strings reads as a JSON array of strings.
  return Json(std::get<std::vector<std::string>>(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarnwick::cli
