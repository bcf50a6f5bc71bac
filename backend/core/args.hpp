#pragma once
// Decoding a command's named arguments with the record reader's value
// readers. A missing or mistyped argument stops the command with one text
// naming the argument and the command.
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/record_reader.hpp"

namespace tarnwick {

struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Args {
 public:
  Args(std::string_view command, const Json& object) : command_(command), object_(object) {}

  // The member `key`, required.
  const Json& required(std::string_view key) const;

  // Fails naming `key`, with the reader's own description of the fault.
  [[noreturn]] void fail(std::string_view key, std::string_view fault) const;

  // A type fault in the texts pages match: "invalid type: string \"a\", expected i32".
  [[noreturn]] void wrong_type(std::string_view key, const Json& found,
                               std::string_view expected) const;

  std::string string(std::string_view key) const;
  int32_t int32(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;

 private:
  // `reader`'s value of `value`; its fault, named after `key`.
  template <class Reader>
  auto read(std::string_view key, const Json& value, Reader reader) const {
    try {
      return reader(value);
    } catch (const ReadFault& fault) {
      fail(key, fault.message);
    }
  }

  std::string command_;
  const Json& object_;
};

}  // namespace tarnwick
