// settings.json: the reader, and the written form of what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  settings_text(parse_settings(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
