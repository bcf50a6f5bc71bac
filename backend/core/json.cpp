#include "core/json.hpp"

#include <charconv>

#include "core/text.hpp"

namespace tarnwick {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + Json(short_prefix(value.get_ref<const std::string&>())).dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unexpected value";
  }
}

Json float32_json(float value) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, value).ptr;
  double shortest = 0;
  std::from_chars(text, end, shortest);
  return Json(shortest);
}

std::string json_fault_text(JsonFault fault) {
  switch (fault) {
    case JsonFault::not_utf8: return "not valid UTF-8";
    case JsonFault::too_deep: return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    case JsonFault::syntax: break;
  }
  return "not valid JSON";
}

std::variant<Json, JsonFault> parse_external_json(std::string_view text) {
  if (!is_valid_utf8(text)) return JsonFault::not_utf8;
  // The parser itself keeps its levels on the heap; the callback sees each
  // opening bracket with the number of levels around it and drops a value
  // that goes too deep, so the tree built stays shallow.
  bool too_deep = false;
  auto limit_depth = [&](int depth, Json::parse_event_t event, Json&) {
    bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) too_deep = true;
    return !too_deep;
  };
  Json value = Json::parse(text.begin(), text.end(), limit_depth, false);
  if (too_deep) return JsonFault::too_deep;
  if (value.is_discarded()) return JsonFault::syntax;
  return value;
}

}  // namespace tarnwick
