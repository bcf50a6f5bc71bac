/*
 * Translates between two-letter and three-letter language codes by scanning one constant table,
 * stopping at the first match and giving none when no row fits. The Norwegian folding works
 * without the table and has to run first if "no" or "nn" is to find a row.
 */
#include "probe/language_aliases.hpp"

#include <array>

namespace tarnwick {

namespace {

struct Alias {
  const char* two_letters;
  // The first slot is what legacy_code_for gives back, so swapping the two changes its answer; an
  // unused second slot is null and must be tested before it is compared.
  std::array<const char*, 2> three_letters;
};

constexpr std::array<Alias, 28> kLanguageAliases = {{
    {"en", {"eng", nullptr}}, {"fr", {"fre", "fra"}}, {"de", {"ger", "deu"}}, {"ja", {"jpn", nullptr}},
    {"es", {"spa", nullptr}}, {"it", {"ita", nullptr}}, {"pt", {"por", nullptr}}, {"ru", {"rus", nullptr}},
    {"zh", {"chi", "zho"}},   {"ko", {"kor", nullptr}}, {"ar", {"ara", nullptr}}, {"nl", {"dut", "nld"}},
    {"pl", {"pol", nullptr}}, {"cs", {"cze", "ces"}},   {"hu", {"hun", nullptr}}, {"ro", {"rum", "ron"}},
    {"sv", {"swe", nullptr}}, {"nb", {"nor", nullptr}}, {"da", {"dan", nullptr}}, {"fi", {"fin", nullptr}},
    {"tr", {"tur", nullptr}}, {"he", {"heb", nullptr}}, {"hi", {"hin", nullptr}}, {"vi", {"vie", nullptr}},
    {"th", {"tha", nullptr}}, {"id", {"ind", nullptr}}, {"el", {"gre", "ell"}},   {"uk", {"ukr", nullptr}},
}};

}  // namespace

std::optional<std::string> two_letter_code(std::string_view three_letters) {
  for (const auto& alias : kLanguageAliases)
    for (const char* code : alias.three_letters)
      if (code && three_letters == code) return alias.two_letters;
  return std::nullopt;
}

std::string_view catalogue_code(std::string_view two_letters) {
  // The result may view the caller's own text, so it must not outlive that.
  return two_letters == "no" || two_letters == "nn" ? "nb" : two_letters;
}

std::optional<std::string> legacy_code_for(std::string_view two_letters) {
  for (const auto& alias : kLanguageAliases)
    if (two_letters == alias.two_letters) return alias.three_letters[0];
  return std::nullopt;
}

}  // namespace tarnwick
