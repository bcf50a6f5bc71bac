/*
 * Builds the table of languages from ICU and the catalogue, and answers the lookups and tag rules
 * from it. languages() makes the table on first use; index() then maps lower-case codes and names
 * to pointers into it. The lookups lower their text before they ask the index. known_tag joins
 * ICU's syntax check with such a lookup, and both written_tag and language_tag_fault rest on it.
 */
#include "probe/languages.hpp"

#include <array>
#include <cctype>
#include <map>
#include <set>

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include "core/text.hpp"
#include "probe/language_catalogue.hpp"

namespace tarnwick {

namespace {

// ISO 639-2 gives some languages a bibliographic code apart from the
// terminology one; ICU knows only the terminology code.
std::string bibliographic_code(const std::string& terminology) {
  // The catalogue lists only codes that differ, so "fra" gives "fre" and an unlisted "eng" gives
  // itself.
  for (const BibliographicCode& code : language_catalogue().bibliographic)
    if (code.terminology == terminology) return code.bibliographic;
  return terminology;
}

std::string english_name(const icu::Locale& locale, const std::string& code) {
  icu::UnicodeString name;
  locale.getDisplayLanguage(icu::Locale::getEnglish(), name);
  std::string text;
  name.toUTF8String(text);
  return text == code ? std::string() : text;  // ICU gives the code back when it has no name
}

// ICU's codes and the ISO 639 languages its list leaves out because CLDR
// folds them into another ("tl" into "fil").
std::vector<std::string> icu_codes() {
  std::vector<std::string> codes;
  for (const char* const* code = uloc_getISOLanguages(); *code; ++code) codes.emplace_back(*code);
  const std::vector<std::string>& folded = language_catalogue().folded_by_cldr;
  // The folded codes go last: read_icu_languages keeps the first tag of each terminology code, so
  // ICU's own entries win.
  codes.insert(codes.end(), folded.begin(), folded.end());
  return codes;
}

std::vector<Language> read_icu_languages() {
  std::vector<Language> out;
  std::set<std::string> terminology_seen;
  for (const std::string& tag : icu_codes()) {
    if (tag == "und") continue;
    icu::Locale locale(tag.c_str());
    std::string terminology = tag.size() == 3 ? tag : locale.getISO3Language();
    // ICU gives an empty text when it knows no three-letter code, and such a tag is dropped. The
    // insert both tests and records the code, so a second tag with the same code is dropped too.
    if (terminology.size() != 3 || !terminology_seen.insert(terminology).second) continue;
    out.push_back({tag, bibliographic_code(terminology), terminology, english_name(locale, tag)});
  }
  return out;
}

// The pointers lead into the static table of languages(), which must not change once this is
// built. Codes are entered as they stand, so the table's codes must be lower case to be found.
struct Index {
  std::map<std::string, const Language*, std::less<>> by_code;  // tag, B and T codes
  std::map<std::string, const Language*, std::less<>> by_name;  // lower case
};

const Index& index() {
  static const Index built = [] {
    Index made;
    for (const Language& language : languages()) {
      // emplace keeps the first entry of a key: a code shared by two languages stays with the
      // earlier one, and a language whose codes coincide is entered once.
      for (const std::string* code : {&language.tag, &language.bibliographic, &language.terminology})
        made.by_code.emplace(*code, &language);
      // An empty name as a key would make empty text name a language.
      if (!language.name.empty()) made.by_name.emplace(to_lower_full(language.name), &language);
    }
    return made;
  }();
  return built;
}

// The result is a view into `tag`, which must outlive it. Without a dash the whole text is
// returned.
std::string_view primary_subtag(std::string_view tag) { return tag.substr(0, tag.find('-')); }

// A well-formed BCP 47 tag, as ICU parses them: all of it read.
bool well_formed(std::string_view text) {
  if (text.empty() || text.size() > 200) return false;
  std::string tag(text);
  std::array<char, 256> locale{};
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), locale.data(), static_cast<int32_t>(locale.size()), &parsed, &status);
  // ICU can succeed after reading only the well-formed start of a text, so the length read is
  // compared as well. A locale too long for the buffer gives a failing status.
  return U_SUCCESS(status) && parsed == static_cast<int32_t>(tag.size());
}

bool known_tag(std::string_view text) {
  std::string primary = to_lower_ascii(primary_subtag(text));
  // "und" is not in the table and is let through by name, so a known tag does not always have a
  // Language.
  return well_formed(text) && (primary == "und" || find_language(primary));
}

std::string quoted_text(std::string_view text) { return "\"" + short_prefix(text) + "\""; }

// The language an old code stands for now: "iw" is "he", "in" is "id".
const Language* language_renamed(std::string_view code) {
  if (code.size() != 2) return nullptr;
  std::string old_code(code);
  // The way goes through the three-letter code, which old and new share: "iw" gives "heb", which
  // the index knows as "he".
  return find_language(icu::Locale(old_code.c_str()).getISO3Language());
}

// The tag `text` stands for when it is a language's name, a tag written with
// spaces or underscores, or one with an old code of its language; none
// otherwise.
std::optional<std::string> meant_tag(std::string_view text) {
  const auto& names = index().by_name;
  if (auto named = names.find(to_lower_full(text)); named != names.end()) return named->second->tag;
  std::string dashed(text);
  for (char& c : dashed)
    if (c == ' ' || c == '_') c = '-';
  if (dashed != text && known_tag(dashed)) return dashed;
  std::string_view primary = primary_subtag(dashed);
  if (const Language* renamed = language_renamed(to_lower_ascii(primary))) {
    // Only the language is replaced: "iw-IL" becomes "he" plus "-IL".
    std::string meant = renamed->tag + dashed.substr(primary.size());
    if (known_tag(meant)) return meant;
  }
  return std::nullopt;
}

}  // namespace

const std::vector<Language>& languages() {
  static const std::vector<Language> table = read_icu_languages();
  return table;
}

const Language* find_language(std::string_view code) {
  const auto& codes = index().by_code;
  auto found = codes.find(to_lower_ascii(code));
  return found == codes.end() ? nullptr : found->second;
}

const Language* language_named(std::string_view name) {
  const auto& names = index().by_name;
  auto found = names.find(to_lower_full(name));
  return found == names.end() ? nullptr : found->second;
}

std::optional<std::string> written_tag(std::string_view text) {
  // "und" passes known_tag but has no Language, so it must be refused before find_language is
  // dereferenced below.
  if (to_lower_ascii(text) == "und" || !known_tag(text)) return std::nullopt;
  std::string lower = to_lower_ascii(text);
  std::string_view primary = primary_subtag(lower);
  std::string tag = find_language(primary)->tag;
  // the subtags after the language: four letters a script, two a region
  for (size_t at = primary.size(); at < lower.size();) {
    // `at` stands on the dash before a subtag. For "zh-hant-tw" it is 2, then 7: "hant" becomes
    // "Hant", "tw" becomes "TW", and 10 ends the loop. A four-character subtag that starts with a
    // digit is left as it is.
    size_t end = lower.find('-', at + 1);
    std::string subtag = lower.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (subtag.size() == 4 && std::isalpha(static_cast<unsigned char>(subtag[0])))
      subtag[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(subtag[0])));
    else if (subtag.size() == 2)
      for (char& c : subtag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tag += "-" + subtag;
    at = end == std::string::npos ? lower.size() : end;
  }
  return tag;
}

const Language* language_of_three_letters(std::string_view code) {
  const Language* language = code.size() == 3 ? find_language(code) : nullptr;
  // find_language ignores letter case, so the code is compared again exactly as written.
  if (!language || (code != language->bibliographic && code != language->terminology)) return nullptr;
  return language;
}

std::string legacy_code(std::string_view tag) {
  const Language* language = find_language(primary_subtag(tag));
  return language ? language->bibliographic : "und";
}

// The result views either the catalogue or the argument itself, so it must not outlive the
// argument.
std::string_view catalogue_code(std::string_view two_letters) {
  for (const SameLanguage& same : language_catalogue().same_language)
    if (same.code == two_letters) return same.catalogue_code;
  return two_letters;
}

// The tag is not checked: an unknown language keeps its own lower-case code. "nn-NO" becomes
// "nn-no", then "nb" plus "-no".
std::string matching_form(std::string_view tag) {
  std::string lower = to_lower_ascii(tag);
  std::string_view primary = primary_subtag(lower);
  const Language* language = find_language(primary);
  std::string code = language ? language->tag : std::string(primary);
  return std::string(catalogue_code(code)) + lower.substr(primary.size());
}

bool range_takes(std::string_view range, std::string_view tag) {
  // The character after the range must be a dash, so "zh-han" does not take "zh-hant". An empty
  // range takes nothing.
  return !range.empty() && tag.starts_with(range) && (tag.size() == range.size() || tag[range.size()] == '-');
}

std::optional<std::string> language_tag_fault(std::string_view text) {
  if (known_tag(text)) return std::nullopt;
  // The meant tag is tried before the syntax, because a name such as "english" is itself well
  // formed and would otherwise be reported as an unknown language without a suggestion.
  if (auto meant = meant_tag(text)) return quoted_text(text) + " is not a language tag; did you mean " + *meant + "?";
  if (well_formed(text))
    return quoted_text(text) + " is not a known language (a tag such as en, pt-BR or zh-Hant, or a code such as fre)";
  return quoted_text(text) + " is not a language tag (such as en, pt-BR or zh-Hant)";
}

}  // namespace tarnwick
