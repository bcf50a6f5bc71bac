#include "core/json.hpp"

#include <vector>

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
    case JsonFault::duplicate_key: return "a key appears twice in one object";
    case JsonFault::syntax: break;
  }
  return "not valid JSON";
}

std::variant<Json, JsonFault> parse_external_json(std::string_view text, Duplicates duplicates) {
  if (!is_valid_utf8(text)) return JsonFault::not_utf8;
  // The parser itself keeps its levels on the heap; the callback sees each
  // opening bracket with the number of levels around it and drops a value
  // that goes too deep, so the tree built stays shallow. It also counts the
  // keys of each open object: an object that ends with fewer members than
  // keys had one of them twice.
  bool too_deep = false;
  bool repeated = false;
  std::vector<size_t> keys;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) too_deep = true;
    if (event == Json::parse_event_t::object_start) keys.push_back(0);
    if (event == Json::parse_event_t::key && !keys.empty()) ++keys.back();
    if (event == Json::parse_event_t::object_end && !keys.empty()) {
      if (parsed.size() != keys.back()) repeated = true;
      keys.pop_back();
    }
    return !too_deep && !(repeated && duplicates == Duplicates::refuse);
  };
  Json value = Json::parse(text.begin(), text.end(), watch, false);
  if (too_deep) return JsonFault::too_deep;
  if (repeated && duplicates == Duplicates::refuse) return JsonFault::duplicate_key;
  if (value.is_discarded()) return JsonFault::syntax;
  return value;
}

}  // namespace tarnwick
