#include "core/args.hpp"

#include <limits>

namespace tarnwick {

const Json& Args::required(std::string_view key) const {
  if (object_.is_object()) {
    auto found = object_.find(std::string(key));
    if (found != object_.end()) return *found;
  }
  fail(key, "command " + command_ + " missing required key " + std::string(key));
}

void Args::fail(std::string_view key, std::string_view fault) const {
  throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + command_ +
                      "`: " + std::string(fault));
}

void Args::wrong_type(std::string_view key, const Json& found, std::string_view expected) const {
  fail(key, "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

std::string Args::string(std::string_view key) const {
  const Json& value = required(key);
  if (!value.is_string()) wrong_type(key, value, "a string");
  return value.get<std::string>();
}

int32_t Args::int32(std::string_view key) const {
  const Json& value = required(key);
  if (value.is_number_integer()) {
    bool fits = value.is_number_unsigned()
                    ? value.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                    : value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                          value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (fits) return static_cast<int32_t>(value.get<int64_t>());
    fail(key, "invalid value: " + describe_json_value(value) + ", expected i32");
  }
  wrong_type(key, value, "i32");
}

std::vector<std::string> Args::strings(std::string_view key) const {
  const Json& value = required(key);
  if (!value.is_array()) wrong_type(key, value, "a sequence");
  std::vector<std::string> out;
  for (const Json& item : value) {
    if (!item.is_string()) wrong_type(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace tarnwick
