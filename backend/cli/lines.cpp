/*
 * Turns one line of text into a call, a wait or a fault: read_record fills LineMembers, and
 * read_line then decides from the members it finds.
 */
#include "cli/lines.hpp"

#include "core/record_reader.hpp"

namespace tarnwick::cli {

namespace {

// A line's members as read; what a line lacks is told by read_line.
struct LineMembers {
  std::optional<Json> wait;
  std::optional<std::string> cmd;
  Json args = Json::object();
};

const std::vector<Field<LineMembers>>& line_fields() {
  using L = LineMembers;
  // A "cmd" that is not a string is left unset, so {"cmd": 5} is answered as a missing "cmd".
  static const std::vector<Field<L>> fields = {
      {"wait", false, [](L& line, const Json& value) { line.wait = value; }, nullptr, true},
      {"cmd", true, [](L& line, const Json& value) { if (value.is_string()) line.cmd = value.get<std::string>(); }},
      {"args", false, [](L& line, const Json& value) { line.args = value; }, nullptr, true},
  };
  return fields;
}

}  // namespace

Line read_line(std::string_view text) {
  auto parsed = parse_external_json(text);
  if (auto* fault = std::get_if<JsonFault>(&parsed)) {
    if (*fault == JsonFault::syntax) return LineFault{"not a JSON object"};
    return LineFault{json_fault_text(*fault)};
  }
  Json& value = std::get<Json>(parsed);
  if (!value.is_object()) return LineFault{"not a JSON object"};
  LineMembers line = read_record(value, "Line", line_fields());
  // "wait" is looked at first, so a line with both members waits and its "cmd" is dropped.
  // {"wait": 3} gives channel 3, while -1, 1.5 and "3" are faults.
  if (line.wait) {
    if (!line.wait->is_number_unsigned()) return LineFault{"\"wait\" needs a channel number"};
    return WaitLine{line.wait->get<uint64_t>()};
  }
  if (!line.cmd) return LineFault{"missing \"cmd\""};
  return CallLine{*line.cmd, std::move(line.args)};
}

}  // namespace tarnwick::cli
