/*
 * Looks up a command's named arguments and decodes them: the typed getters find the member through
 * `required`, then run a value reader inside `read`, which turns a ReadFault into an ArgumentError
 * naming the key and the command.
 */
#include "core/args.hpp"

namespace tarnwick {

const Json& Args::required(std::string_view key) const {
  // Arguments that are not an object hold no members, so they end in the missing-key fault below.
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
  read(key, found, [&](const Json& value) { tarnwick::wrong_type(value, expected); });
}

std::string Args::string(std::string_view key) const { return read(key, required(key), read_string); }

int32_t Args::int32(std::string_view key) const { return read(key, required(key), read_i32); }

std::vector<std::string> Args::strings(std::string_view key) const {
  return read(key, required(key), [](const Json& value) { return read_sequence<std::string>(value, read_string); });
}

}  // namespace tarnwick
