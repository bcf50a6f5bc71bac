/*
 * Turns the JSON text embedded in the program into the one LanguageCatalogue that the language
 * code shares. The first call of language_catalogue() parses the text into a tree, then fills the
 * record by the tables below. A fault in either step leaves as std::logic_error.
 */
#include "probe/language_catalogue.hpp"

#include <stdexcept>
#include <string_view>

#include "core/record_reader.hpp"

namespace tarnwick {

// language_catalogue.json as the build embeds it (language_catalogue.cpp.in).
extern const std::string_view kLanguageCatalogueText;

namespace {

// Function-local, so that a reader running while statics are made finds them.
const RecordTable<LanguageCatalogue>& catalogue_table() {
  using C = LanguageCatalogue;
  static const RecordTable<CatalogueRow> rows{
      "CatalogueRow",
      {field("tag", &CatalogueRow::tag), field("flag", &CatalogueRow::flag), field("label", &CatalogueRow::label)}};
  static const RecordTable<SameLanguage> same{
      "SameLanguage", {field("code", &SameLanguage::code), field("catalogue_code", &SameLanguage::catalogue_code)}};
  static const RecordTable<RegionFlag> regions{"RegionFlag",
                                               {field("tag", &RegionFlag::tag), field("flag", &RegionFlag::flag)}};
  static const RecordTable<BibliographicCode> bibliographic{
      "BibliographicCode",
      {field("terminology", &BibliographicCode::terminology),
       field("bibliographic", &BibliographicCode::bibliographic)}};
  // The key "catalogue" fills the member `rows`. "folded_by_cldr" holds plain strings instead of
  // records, so it has no row table and its reader is written out.
  static const RecordTable<C> table{
      "LanguageCatalogue",
      {list_field("catalogue", &C::rows, rows), list_field("same_language", &C::same_language, same),
       list_field("region_flags", &C::region_flags, regions),
       list_field("bibliographic", &C::bibliographic, bibliographic),
       {"folded_by_cldr", false,
        [](C& c, const Json& v) { c.folded_by_cldr = read_sequence<std::string>(v, read_string); }}}};
  return table;
}

LanguageCatalogue read_language_catalogue(std::string_view text) {
  // A key given twice is a fault here, so a doubled entry cannot quietly replace another.
  auto parsed = parse_external_json(text, Duplicates::refuse);
  if (auto* fault = std::get_if<JsonFault>(&parsed))
    throw std::logic_error("the language catalogue is " + json_fault_text(*fault));
  // ReadFault is turned into std::logic_error, so that both kinds of fault reach the caller as one
  // exception type.
  try {
    return read_record(std::get<Json>(parsed), catalogue_table());
  } catch (const ReadFault& fault) {
    throw std::logic_error("the language catalogue: " + fault.message);
  }
}

}  // namespace

const LanguageCatalogue& language_catalogue() {
  // When the reading throws, the static stays unmade and the next call reads again.
  static const LanguageCatalogue catalogue = read_language_catalogue(kLanguageCatalogueText);
  return catalogue;
}

}  // namespace tarnwick
