#pragma once
// What the language table needs beside ICU's locale data: the flag picker's
// rows, the codes the catalogue folds together, the regional flags, the
// ISO 639-2/B codes ICU lacks. Read from language_catalogue.json, which the
// build embeds; the pages get a copy written by tarnwick-contract.
#include <string>
#include <vector>

namespace tarnwick {

// One language of the flag picker.
struct CatalogueRow {
  std::string tag;    // written into files: "fr", "fr-CA"
  std::string flag;   // the flag-icons country: "ca"
  std::string label;  // English: "French (CA)"
};

// A two-letter code the catalogue knows by another: "no" and "nn" are "nb".
struct SameLanguage {
  std::string code;
  std::string catalogue_code;
};

// A regional tag outside the catalogue whose region names its flag.
struct RegionFlag {
  std::string tag;  // "en-AU"
  std::string flag;
};

struct BibliographicCode {
  std::string terminology;    // ISO 639-2/T: "fra"
  std::string bibliographic;  // ISO 639-2/B: "fre"
};

struct LanguageCatalogue {
  std::vector<CatalogueRow> rows;  // in the picker's order
  std::vector<SameLanguage> same_language;
  std::vector<RegionFlag> region_flags;
  std::vector<BibliographicCode> bibliographic;  // where B differs from T
  std::vector<std::string> folded_by_cldr;       // ISO 639 codes ICU's list leaves out: "tl"
};

// The embedded catalogue, read once. Its text is fixed at build time and
// every build reads it (tarnwick-contract), so a fault in it throws
// std::logic_error naming the field there rather than reaching a user.
const LanguageCatalogue& language_catalogue();

}  // namespace tarnwick
