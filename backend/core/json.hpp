#pragma once
// JSON as the pages and the harness see it: member order is kept as written.
#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick {

using Json = nlohmann::ordered_json;

// A value described the way the readers' fault texts name it: `integer \`5\``,
// `string "a"`, `boolean \`true\``, `null`, `sequence`, `map`, ...
std::string describe_json_value(const Json& value);

// A 32-bit float as the number with the fewest digits that reads back to it
// (100 / 3 gives 33.333336, not 33.33333587646484).
Json float32_json(float value);

}  // namespace tarnwick
