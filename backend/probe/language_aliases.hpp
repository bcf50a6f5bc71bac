#pragma once
// The language alias table: two-letter codes and the three-letter codes that
// stand for them, looked up in table order.
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// "eng" -> "en", "fra" -> "fr"; exact, letter case included.
std::optional<std::string> two_letter_code(std::string_view three_letters);

// "en" -> "eng", "de" -> "ger": the first three-letter code of the row.
std::optional<std::string> legacy_code_for(std::string_view two_letters);

// The two-letter code the pages' catalogue knows a language by: Norwegian is
// "nb" there, also when written "no" or "nn". Lower case in, lower case out;
// other codes are themselves.
std::string_view catalogue_code(std::string_view two_letters);

}  // namespace tarnwick
