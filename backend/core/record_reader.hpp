#pragma once
// Records read from JSON through a typed table of fields: one place says
// what a field is and how it fails. A fault is thrown as ReadFault and
// caught where the whole value is read.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tarnwick {

// A reader fault; its text is the whole message.
struct ReadFault {
  std::string message;
};

[[noreturn]] inline void wrong_type(const Json& found, std::string_view expected) {
  throw ReadFault{"invalid type: " + describe_json_value(found) + ", expected " + std::string(expected)};
}

inline uint64_t read_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    if (value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
    throw ReadFault{"invalid value: " + describe_json_value(value) + ", expected u64"};
  }
  wrong_type(value, "u64");
}

inline std::string read_string(const Json& value) {
  if (!value.is_string()) wrong_type(value, "a string");
  return value.get<std::string>();
}

inline bool read_bool(const Json& value) {
  if (!value.is_boolean()) wrong_type(value, "a boolean");
  return value.get<bool>();
}

inline int64_t read_i64(const Json& value) {
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
    throw ReadFault{"invalid value: " + describe_json_value(value) + ", expected i64"};
  if (!value.is_number_integer()) wrong_type(value, "i64");
  return value.get<int64_t>();
}

inline double read_f64(const Json& value) {
  if (!value.is_number()) wrong_type(value, "f64");
  return value.get<double>();
}

template <class T, class ReadItem>
std::vector<T> read_sequence(const Json& value, ReadItem read_item) {
  if (!value.is_array()) wrong_type(value, "a sequence");
  std::vector<T> items;
  for (const Json& item : value) items.push_back(read_item(item));
  return items;
}

// One field of a record: its name, whether it may be left out (or null), and
// how its value lands in the record.
template <class Record>
struct Field {
  std::string_view name;
  bool optional;
  std::function<void(Record&, const Json&)> read;
};

// Reads `value` as a record, meeting faults in a fixed order the messages
// rely on: members in their order, a repeated field fails before its value is
// looked at, missing required fields are reported after the last member,
// first by declaration.
template <class Record>
Record read_record(const Json& value, std::string_view record_name,
                   const std::vector<Field<Record>>& fields) {
  if (!value.is_object()) wrong_type(value, "struct " + std::string(record_name));
  Record record;
  std::vector<bool> seen(fields.size(), false);
  for (const auto& item : value.items()) {
    // Named rather than bound: clang 14 cannot capture a structured binding.
    const std::string& key = item.key();
    const Json& member = item.value();
    auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.name == key; });
    if (field == fields.end()) continue;
    size_t index = static_cast<size_t>(field - fields.begin());
    if (seen[index]) throw ReadFault{"duplicate field `" + key + "`"};
    seen[index] = true;
    if (field->optional && member.is_null()) continue;
    field->read(record, member);
  }
  for (size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && !fields[i].optional)
      throw ReadFault{"missing field `" + std::string(fields[i].name) + "`"};
  return record;
}

}  // namespace tarnwick
