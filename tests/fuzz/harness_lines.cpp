// One line of the harness's input: read, its arguments decoded as the
// commands decode them (without running anything), and an answer written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/lines.hpp"
#include "core/args.hpp"
#include "process/selection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  cli::Line line = cli::read_line(std::string_view(reinterpret_cast<const char*>(data), size));
  auto* request = std::get_if<cli::CallLine>(&line);
  if (!request) return 0;
  Args args(request->command, request->args);
  auto decode = [&](auto&& decoder) {
    try {
      decoder();
    } catch (const ArgumentError& error) {
      Json{{"reply", request->command}, {"err", error.what()}}.dump();
    }
  };
  decode([&] { args.strings("paths"); });
  decode([&] { args.string("inputPath"); });
  decode([&] { args.int32("vlcIndex"); });
  decode([&] { read_selections(args.required("selections")); });
  Json{{"reply", request->command}, {"ok", request->args}}.dump();
  return 0;
}
