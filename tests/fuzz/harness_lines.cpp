// One line of the harness's input: read, its arguments decoded as every
// command of the table decodes them (without running anything), and an
// answer written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "cli/lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  cli::Line line = cli::read_line(std::string_view(reinterpret_cast<const char*>(data), size));
  auto* request = std::get_if<cli::CallLine>(&line);
  if (!request) return 0;
  // Channels are the transport's own; every other kind is decoded here.
  ChannelDecoder no_channels;
  std::vector<std::string> names{request->command};
  for (const auto& signature : command_signatures()) names.emplace_back(signature.name);
  for (const auto& name : names)
    if (auto refused = refusal(name, request->args, no_channels))
      Json{{"reply", request->command}, {"err", *refused}}.dump();
  Json{{"reply", request->command}, {"ok", request->args}}.dump();
  return 0;
}
