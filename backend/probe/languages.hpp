#pragma once
// Every language ICU's locale data knows: the code a language tag starts
// with, the two ISO 639-2 codes and the English name, with what ICU lacks
// taken from the language catalogue (probe/language_catalogue.*). The tags'
// matching and checking rules live here too, so that each is written once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct Language {
  std::string tag;            // "fr", "fil": two letters where the language has them
  std::string bibliographic;  // ISO 639-2/B, the legacy Matroska code: "fre"
  std::string terminology;    // ISO 639-2/T: "fra"
  std::string name;           // English: "French"; empty when ICU has none
};

// In the order of ICU's codes; "und" is not a language and not in it.
const std::vector<Language>& languages();

// The language whose tag code, B or T code is `code`, in any letter case;
// none for "und" and for codes of no language.
const Language* find_language(std::string_view code);

// The language whose English name is `name`, in any letter case ("english",
// "Portuguese"); none for other text.
const Language* language_named(std::string_view name);

// `text` as a tag of a known language written the usual way ("pt-br" ->
// "pt-BR", "ENG" -> "en", "zh-hant" -> "zh-Hant"); none when it is not one.
std::optional<std::string> written_tag(std::string_view text);

// As find_language, for a three-letter code exactly as written ("fre",
// "hrv"; "ENG" is not found).
const Language* language_of_three_letters(std::string_view code);

// The legacy code of a language tag: the B code of its language, "und" when
// the tag is undetermined or its language unknown. "sr-Latn" -> "srp".
std::string legacy_code(std::string_view tag);

// The two-letter code the language catalogue knows a language by: Norwegian
// is "nb" there, also when written "no" or "nn". Lower case in, lower case
// out; other codes are themselves.
std::string_view catalogue_code(std::string_view two_letters);

// `tag` with its language written by its tag code and the whole in lower
// case, as matching compares tags: "fre-CA" -> "fr-ca", "no" -> "nb".
std::string matching_form(std::string_view tag);

// Whether the language range `range` takes `tag` (both in matching form):
// the same tag, or one that only adds subtags ("zh-hant" takes
// "zh-hant-tw", not "zh-hans").
bool range_takes(std::string_view range, std::string_view tag);

// What is wrong with `text` as a language a user gives: none for a
// well-formed tag of a known language or "und"; else a phrase that names
// the text and, when it is a language's name or a tag badly written, the tag
// meant: ""english" is not a language tag; did you mean en?".
std::optional<std::string> language_tag_fault(std::string_view text);

}  // namespace tarnwick
