#pragma once
// Records read from JSON through a typed table of fields: one place says
// what a field is and how it fails, whether the value is a tree already
// parsed or a document read as it streams by. A fault is thrown as ReadFault
// and caught where the whole value is read.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

inline int32_t read_i32(const Json& value) {
  if (!value.is_number_integer()) wrong_type(value, "i32");
  bool fits = value.is_number_unsigned() ? value.get<uint64_t>() <= uint64_t(INT32_MAX)
                                         : value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX;
  if (!fits) throw ReadFault{"invalid value: " + describe_json_value(value) + ", expected i32"};
  return static_cast<int32_t>(value.get<int64_t>());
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

class StreamFrame;

// One field of a record: its name, whether it may be left out (or null), and
// how its value lands in the record. A nested record or list also says how
// to read it as a document streams by (`open`: the frame its bracket starts,
// none when the bracket does not fit); `may_be_absent` lets a field that may
// not be null be left out.
template <class Record>
struct Field {
  std::string_view name;
  bool optional;
  std::function<void(Record&, const Json&)> read;
  std::function<std::unique_ptr<StreamFrame>(Record&, char bracket)> open = nullptr;
  bool may_be_absent = false;

  bool required() const { return !optional && !may_be_absent; }
};

// A record's fields under the name its faults give it ("MkvTrack" for
// "expected struct MkvTrack").
template <class Record>
struct RecordTable {
  std::string_view name;
  std::vector<Field<Record>> fields;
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
    if (!seen[i] && fields[i].required())
      throw ReadFault{"missing field `" + std::string(fields[i].name) + "`"};
  return record;
}

template <class Record>
Record read_record(const Json& value, const RecordTable<Record>& table) {
  return read_record(value, table.name, table.fields);
}

// ---- fields by their member's type ----

inline void read_into(uint64_t& member, const Json& value) { member = read_u64(value); }
inline void read_into(int32_t& member, const Json& value) { member = read_i32(value); }
inline void read_into(int64_t& member, const Json& value) { member = read_i64(value); }
inline void read_into(double& member, const Json& value) { member = read_f64(value); }
inline void read_into(bool& member, const Json& value) { member = read_bool(value); }
inline void read_into(std::string& member, const Json& value) { member = read_string(value); }
template <class T>
void read_into(std::vector<T>& member, const Json& value);
template <class T>
void read_into(std::optional<T>& member, const Json& value) {
  T read{};
  read_into(read, value);
  member = std::move(read);
}

template <class T>
void read_into(std::vector<T>& member, const Json& value) {
  member = read_sequence<T>(value, [](const Json& item) {
    T read{};
    read_into(read, item);
    return read;
  });
}

// A field read by its member's type; an optional member makes it optional.
template <class Record, class T>
Field<Record> field(std::string_view name, T Record::*member) {
  bool optional = false;
  if constexpr (requires(T t) { t.has_value(); }) optional = true;
  return {name, optional, [member](Record& record, const Json& value) { read_into(record.*member, value); }};
}

// A field that may be left out but, when given, is not null.
template <class Record, class T>
Field<Record> absent_or(std::string_view name, T Record::*member) {
  Field<Record> made = field(name, member);
  made.may_be_absent = true;
  return made;
}

// ---- records read as a document streams by ----

// Where one value of a streamed document goes: a whole value (a scalar, or
// the empty value of a bracket that does not fit, to name the fault), or the
// frame a fitting bracket starts. With `whole`, an object or array is built
// as a tree and taken whole once it closes. Both throw ReadFault.
struct StreamTarget {
  std::function<void(const Json&)> take;
  std::function<std::unique_ptr<StreamFrame>(char bracket)> open = nullptr;
  bool whole = false;
};

// An open object or array being read into a record or a list.
class StreamFrame {
 public:
  virtual ~StreamFrame() = default;
  // The target of the value after `key`, none to skip it; throws for a key
  // given twice.
  virtual std::optional<StreamTarget> member(const std::string& /*key*/) { return std::nullopt; }
  // The target of the next item of a list.
  virtual std::optional<StreamTarget> item() { return std::nullopt; }
  // Throws when the closed record lacks a required field.
  virtual void close() {}
};

template <class Record>
StreamTarget record_target(Record& record, const RecordTable<Record>& table);

template <class Record>
class RecordFrame : public StreamFrame {
 public:
  RecordFrame(Record& record, const RecordTable<Record>& table)
      : record_(record), table_(table), seen_(table.fields.size(), false) {}

  std::optional<StreamTarget> member(const std::string& key) override {
    const auto& fields = table_.fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i].name) continue;
      if (seen_[i]) throw ReadFault{"duplicate field `" + key + "`"};
      seen_[i] = true;
      const Field<Record>& field = fields[i];
      Record& record = record_;
      StreamTarget target{[&field, &record](const Json& value) {
                            if (!(field.optional && value.is_null())) field.read(record, value);
                          },
                          nullptr};
      if (field.open) target.open = [&field, &record](char bracket) { return field.open(record, bracket); };
      return target;
    }
    return std::nullopt;
  }

  void close() override {
    for (size_t i = 0; i < table_.fields.size(); ++i)
      if (table_.fields[i].required() && !seen_[i])
        throw ReadFault{"missing field `" + std::string(table_.fields[i].name) + "`"};
  }

 private:
  Record& record_;
  const RecordTable<Record>& table_;
  std::vector<bool> seen_;
};

template <class Item>
class ListFrame : public StreamFrame {
 public:
  ListFrame(std::vector<Item>& items, const RecordTable<Item>& table) : items_(items), table_(table) {}
  std::optional<StreamTarget> item() override { return record_target(items_.emplace_back(), table_); }

 private:
  std::vector<Item>& items_;
  const RecordTable<Item>& table_;
};

template <class Record>
StreamTarget record_target(Record& record, const RecordTable<Record>& table) {
  return {[&record, &table](const Json& value) { record = read_record(value, table); },
          [&record, &table](char bracket) -> std::unique_ptr<StreamFrame> {
            if (bracket != '{') return nullptr;
            return std::make_unique<RecordFrame<Record>>(record, table);
          }};
}

// A nested record, required.
template <class Record, class Nested>
Field<Record> record_field(std::string_view name, Nested Record::*member, const RecordTable<Nested>& table) {
  return {name, false,
          [member, &table](Record& record, const Json& value) { record.*member = read_record(value, table); },
          [member, &table](Record& record, char bracket) { return record_target(record.*member, table).open(bracket); }};
}

// A list of records, required.
template <class Record, class Item>
Field<Record> list_field(std::string_view name, std::vector<Item> Record::*member, const RecordTable<Item>& table) {
  return {name, false,
          [member, &table](Record& record, const Json& value) {
            record.*member = read_sequence<Item>(value, [&table](const Json& item) { return read_record(item, table); });
          },
          [member, &table](Record& record, char bracket) -> std::unique_ptr<StreamFrame> {
            if (bracket != '[') return nullptr;
            return std::make_unique<ListFrame<Item>>(record.*member, table);
          }};
}

// Reads `text` as one value into `root` as the parser delivers it, without a
// tree of the whole document; a fault names its line and column:
// "missing field `tracks` at line 1 column 20".
std::optional<std::string> read_streamed(std::string_view text, const StreamTarget& root);

template <class Record>
std::variant<Record, std::string> read_streamed(std::string_view text, const RecordTable<Record>& table) {
  Record record;
  if (auto fault = read_streamed(text, record_target(record, table))) return *fault;
  return record;
}

}  // namespace tarnwick
