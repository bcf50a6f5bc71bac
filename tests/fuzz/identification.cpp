// mkvmerge's identification document: the reader, then the record the
// windows get from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "probe/identification.hpp"
#include "probe/probe_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  auto read = read_identification(std::string_view(reinterpret_cast<const char*>(data), size));
  if (auto* output = std::get_if<MkvOutput>(&read)) {
    JsonText text;
    write_json(text, build_probed_file("/m/a.mkv", *output, std::nullopt, 1.0));
    // The record's text is exactly what a tree of it gives.
    if (Json::parse(text.text()).dump() != text.text()) __builtin_trap();
  }
  return 0;
}
