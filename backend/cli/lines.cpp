#include "cli/lines.hpp"

namespace tarnwick::cli {

Line read_line(std::string_view text) {
  auto parsed = parse_external_json(text);
  if (auto* fault = std::get_if<JsonFault>(&parsed)) {
    if (*fault == JsonFault::syntax) return LineFault{"not a JSON object"};
    return LineFault{json_fault_text(*fault)};
  }
  Json& line = std::get<Json>(parsed);
  if (!line.is_object()) return LineFault{"not a JSON object"};
  if (line.contains("wait")) {
    const Json& id = line["wait"];
    if (!id.is_number_unsigned()) return LineFault{"\"wait\" needs a channel number"};
    return WaitLine{id.get<uint64_t>()};
  }
  if (!line.contains("cmd") || !line["cmd"].is_string()) return LineFault{"missing \"cmd\""};
  auto args = line.find("args");
  return CallLine{line["cmd"].get<std::string>(), args == line.end() ? Json::object() : std::move(*args)};
}

}  // namespace tarnwick::cli
