/*
 * Turns rule names and values into a TrackRules, driven by one static table whose rows pair an
 * option name with a function that sets one member. A caller finds the row with find_rule, checks
 * a language list with languages_fault, collects values in a RuleSettings and hands them to
 * track_rules. The apply functions rely on the value already having the type the row takes: with
 * the wrong one, std::get throws.
 */
#include "cli/rule_options.hpp"

#include <algorithm>

#include "core/json.hpp"
#include "core/text.hpp"
#include "probe/languages.hpp"

namespace tarnwick::cli {

namespace {

using Flag = bool TrackRules::*;
using Languages = std::optional<std::vector<std::string>> TrackRules::*;

// Captures the pointer to member by value, so the row stays usable after this function returns;
// the field itself is picked when the rule is applied.
RuleOption flag(std::string_view name, Flag member) {
  return {name, false, [member](TrackRules& rules, const RuleValue& value) { rules.*member = std::get<bool>(value); }};
}

RuleOption languages(std::string_view name, Languages member, std::vector<std::string_view> words) {
  return {name, true,
          [member](TrackRules& rules, const RuleValue& value) {
            rules.*member = std::get<std::vector<std::string>>(value);
          },
          std::move(words)};
}

// On alone for every language, or the languages given.
RuleOption flag_or_languages(std::string_view name, Languages member) {
  // Three outcomes share one optional: true sets an empty list, which stands for every language,
  // false clears it, and a list is stored as given. An empty list from the user would read as
  // true, so languages_fault has to turn it away first.
  return {name, true,
          [member](TrackRules& rules, const RuleValue& value) {
            if (const bool* on = std::get_if<bool>(&value))
              rules.*member = *on ? std::optional(std::vector<std::string>{}) : std::nullopt;
            else
              rules.*member = std::get<std::vector<std::string>>(value);
          },
          {},
          true};
}

bool takes_word(const RuleOption& rule, std::string_view text) {
  return std::find(rule.words.begin(), rule.words.end(), text) != rule.words.end();
}

std::string quoted_text(std::string_view text) { return "\"" + short_prefix(text) + "\""; }

// "default-audio and default-subs": the rules that take `word`.
std::string rules_taking(std::string_view word) {
  // For "none" this finds default-audio and default-subs, joined by " and "; "original" has six
  // takers, parted by commas up to the last. An empty result means that no rule takes the word,
  // which language_fault tests for.
  std::vector<std::string_view> names;
  for (const auto& rule : rule_options())
    if (takes_word(rule, word)) names.push_back(rule.name);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
  return out;
}

// Tries the most specific answer first: a word this rule takes, the same word in another case, a
// word of other rules, then language_tag_fault. For default-audio "None" gets "did you mean
// none?", while for keep-audio "none" is "only for default-audio and default-subs".
std::optional<std::string> language_fault(const RuleOption& rule, const std::string& text, size_t given) {
  if (takes_word(rule, text)) {
    // `given` is the length of the whole list, so ["none", "en"] fails at "none" while
    // ["original", "en"] passes.
    if (text != "original" && given > 1) return quoted_text(text) + " stands alone";
    return std::nullopt;
  }
  std::string lower = to_lower_ascii(text);
  if (takes_word(rule, lower)) return quoted_text(text) + " is not a language tag; did you mean " + lower + "?";
  if (std::string taking = rules_taking(lower); !taking.empty())
    return quoted_text(text) + " is only for " + taking;
  return language_tag_fault(text);
}

}  // namespace

const std::vector<RuleOption>& rule_options() {
  // Built on the first call and not changed afterwards, so the pointers find_rule hands out stay
  // valid while the program runs. The order of the rows is also the order in which rules are
  // listed to the user.
  static const std::vector<RuleOption> table = {
      languages("keep-audio", &TrackRules::keep_audio, {"original"}),
      languages("keep-subs", &TrackRules::keep_subs, {"original"}),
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
      languages("default-audio", &TrackRules::default_audio, {"original", "none"}),
      languages("default-subs", &TrackRules::default_subs, {"original", "none", "forced"}),
      languages("order-audio", &TrackRules::order_audio, {"original"}),
      languages("order-subs", &TrackRules::order_subs, {"original"}),
      flag("mark-original", &TrackRules::mark_original),
      flag("show-name", &TrackRules::keep_show_name),
      flag_or_languages("add-sidecars", &TrackRules::add_sidecars),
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
  // Settings come in name order, not table order; that makes no difference, because each row sets
  // a member of its own.
  for (const auto& [name, value] : settings)
    if (const RuleOption* rule = find_rule(name)) rule->apply(rules, value);
  return rules;
}

std::optional<std::string> languages_fault(const RuleOption& rule, const std::vector<std::string>& languages) {
  if (languages.empty()) return "needs at least one language";
  for (const auto& text : languages)
    if (auto fault = language_fault(rule, text, languages.size())) return fault;
  return std::nullopt;
}

std::vector<std::string> split_languages(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // "en,,pt-BR" has 9 characters: 0 to 2 gives "en", the empty piece at 3 is skipped, 4 to 9 gives
  // "pt-BR", and start becomes 10, which ends the loop. Empty text gives an empty list, which
  // languages_fault refuses.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// The replace handler puts a substitute character where a string is not valid UTF-8; the default
// handler would throw.
std::string rule_value_text(const RuleValue& value) {
  if (const bool* on = std::get_if<bool>(&value)) return *on ? "true" : "false";
  // A TOML array of basic strings reads as a JSON array of strings.
  return Json(std::get<std::vector<std::string>>(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarnwick::cli
