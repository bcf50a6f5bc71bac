#pragma once
// Reading one line of the harness's input:
//
//   {"cmd": NAME, "args": {...}}   a call; {"$channel": K} in args is a channel
//   {"wait": K}                    blocks until channel K has sent "done"
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"

namespace tarnwick::cli {

struct CallLine {
  std::string command;
  Json args;
};
struct WaitLine {
  uint64_t channel;
};
// What the harness answers with {"error": ...}.
struct LineFault {
  std::string message;
};
using Line = std::variant<CallLine, WaitLine, LineFault>;

Line read_line(std::string_view text);

}  // namespace tarnwick::cli
