#pragma once
// JSON as the pages and the harness see it: member order is kept as written.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick {

using Json = nlohmann::ordered_json;

// A JSON array of the items, each turned into JSON by `to_json_of` (by
// default, the `to_json` found for the item's type).
template <class T, class ToJson>
Json json_array(const std::vector<T>& items, ToJson to_json_of) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json_of(item));
  return out;
}
template <class T>
Json json_array(const std::vector<T>& items) {
  return json_array(items, [](const T& item) { return to_json(item); });
}

// A value described the way the readers' fault texts name it: `integer \`5\``,
// `string "a"`, `boolean \`true\``, `null`, `sequence`, `map`, ... A long
// string is quoted by its first characters only.
std::string describe_json_value(const Json& value);

// A 32-bit float as the number with the fewest digits that reads back to it
// (100 / 3 gives 33.333336, not 33.33333587646484).
Json float32_json(float value);

// Text from outside (a page, the harness's input, a file) nested deeper than
// this is refused: a copy, a dump or a destructor of a deeper value recurses
// once per level and could exhaust the stack.
inline constexpr int kMaxJsonDepth = 128;

enum class JsonFault { not_utf8, too_deep, syntax, duplicate_key };

// "not valid UTF-8", "JSON nested deeper than 128 levels", "not valid JSON",
// "a key appears twice in one object".
std::string json_fault_text(JsonFault fault);

// What to do with an object that names one key twice: keep the last value,
// or refuse the text (a file whose writer never repeats a key).
enum class Duplicates { keep_last, refuse };

// Parses text that comes from outside: valid UTF-8, at most kMaxJsonDepth
// levels of arrays and objects, nothing after the value.
std::variant<Json, JsonFault> parse_external_json(std::string_view text,
                                                  Duplicates duplicates = Duplicates::keep_last);

}  // namespace tarnwick
