#pragma once
// A record the backend writes and reads, stated once: one row per member
// (its key, the member, the page type its C++ type gives). The JSON writer,
// both readers (a parsed tree, and a document read as it streams by: the
// rows are record_reader's Field rows), the pages' types and the columns
// of the file list with the pages' decoder of them all loop over that table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"

namespace tarnwick {

// ---- the page type of a member's C++ type ----

template <class T>
struct PageType;
template <>
struct PageType<uint64_t> {
  static std::string text() { return "number"; }
};
template <>
struct PageType<int64_t> {
  static std::string text() { return "number"; }
};
template <>
struct PageType<int32_t> {
  static std::string text() { return "number"; }
};
template <>
struct PageType<double> {
  static std::string text() { return "number"; }
};
template <>
struct PageType<bool> {
  static std::string text() { return "boolean"; }
};
template <>
struct PageType<std::string> {
  static std::string text() { return "string"; }
};
template <class T>
struct PageType<std::optional<T>> {
  static std::string text() { return PageType<T>::text() + " | null"; }
};
template <class T>
struct PageType<std::vector<T>> {
  static std::string text() {
    std::string item = PageType<T>::text();
    return (item.find(' ') == std::string::npos ? item : "(" + item + ")") + "[]";
  }
};

// ---- values written by their type ----

inline void write_value(JsonText& out, const std::string& value) { out.value(value); }
inline void write_value(JsonText& out, uint64_t value) { out.value(value); }
inline void write_value(JsonText& out, int64_t value) { out.value(value); }
inline void write_value(JsonText& out, int32_t value) { out.value(int64_t(value)); }
inline void write_value(JsonText& out, double value) { out.value(value); }
inline void write_value(JsonText& out, bool value) { out.value(value); }
template <class T>
void write_value(JsonText& out, const std::vector<T>& values);
template <class T>
void write_value(JsonText& out, const std::optional<T>& value) {
  if (value) write_value(out, *value);
  else out.null();
}
template <class T>
void write_value(JsonText& out, const std::vector<T>& values) {
  out.begin_array();
  for (const T& value : values) write_value(out, value);
  out.end_array();
}

// ---- the packed form: the values alone, in the table's order ----
//
// For records kept in bulk by this build alone (the probe cache): numbers as
// variable-length integers, text as its length and bytes, an optional value
// as a presence byte and the value, a list as its length and items. A
// change of a table changes the form, so its keeper versions it by the
// table's shape (packed_shape).

class PackedWriter {
 public:
  void number(uint64_t value) {
    while (value >= 0x80) {
      out_ += char((value & 0x7f) | 0x80);
      value >>= 7;
    }
    out_ += char(value);
  }
  void bytes(std::string_view text) {
    number(text.size());
    out_ += text;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Throws ReadFault for a form cut short or holding what no writer wrote.
class PackedReader {
 public:
  explicit PackedReader(std::string_view in) : in_(in) {}
  uint64_t number() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= in_.size()) fault();
      uint8_t byte = uint8_t(in_[at_++]);
      value |= uint64_t(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return value;
    }
    fault();
  }
  std::string_view bytes() {
    uint64_t size = number();
    if (size > in_.size() - at_) fault();
    std::string_view text = in_.substr(at_, size);
    at_ += size;
    return text;
  }
  bool done() const { return at_ == in_.size(); }
  size_t left() const { return in_.size() - at_; }
  [[noreturn]] static void fault() { throw ReadFault{"not a packed record"}; }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

inline void pack_value(PackedWriter& out, uint64_t value) { out.number(value); }
inline void pack_value(PackedWriter& out, int64_t value) {  // small magnitudes in few bytes, either sign
  out.number((uint64_t(value) << 1) ^ uint64_t(value >> 63));
}
inline void pack_value(PackedWriter& out, int32_t value) { pack_value(out, int64_t(value)); }
inline void pack_value(PackedWriter& out, bool value) { out.number(value ? 1 : 0); }
inline void pack_value(PackedWriter& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  out.number(bits);
}
inline void pack_value(PackedWriter& out, const std::string& value) { out.bytes(value); }
template <class T>
void pack_value(PackedWriter& out, const std::vector<T>& values);
template <class T>
void pack_value(PackedWriter& out, const std::optional<T>& value) {
  out.number(value ? 1 : 0);
  if (value) pack_value(out, *value);
}
template <class T>
void pack_value(PackedWriter& out, const std::vector<T>& values) {
  out.number(values.size());
  for (const T& value : values) pack_value(out, value);
}

inline void unpack_value(PackedReader& in, uint64_t& value) { value = in.number(); }
inline void unpack_value(PackedReader& in, int64_t& value) {
  uint64_t n = in.number();
  value = int64_t(n >> 1) ^ -int64_t(n & 1);
}
inline void unpack_value(PackedReader& in, int32_t& value) {
  int64_t wide = 0;
  unpack_value(in, wide);
  if (wide < INT32_MIN || wide > INT32_MAX) PackedReader::fault();
  value = int32_t(wide);
}
inline void unpack_value(PackedReader& in, bool& value) {
  uint64_t n = in.number();
  if (n > 1) PackedReader::fault();
  value = n == 1;
}
inline void unpack_value(PackedReader& in, double& value) {
  uint64_t bits = in.number();
  std::memcpy(&value, &bits, sizeof value);
}
// Text that is not UTF-8 was never written: the JSON form could not carry it.
inline void unpack_value(PackedReader& in, std::string& value) {
  std::string_view text = in.bytes();
  if (!is_valid_utf8(text)) PackedReader::fault();
  value.assign(text);
}
template <class T>
void unpack_value(PackedReader& in, std::vector<T>& values);
template <class T>
void unpack_value(PackedReader& in, std::optional<T>& value) {
  bool present = false;
  unpack_value(in, present);
  if (!present) return value.reset();
  T read{};
  unpack_value(in, read);
  value = std::move(read);
}
template <class T>
void unpack_value(PackedReader& in, std::vector<T>& values) {
  uint64_t count = in.number();
  values.clear();
  // Room made once; every item takes a byte at least, so a count beyond
  // the bytes left is a fault found below, not a reservation.
  values.reserve(size_t(std::min<uint64_t>(count, in.left())));
  for (uint64_t i = 0; i < count; ++i) unpack_value(in, values.emplace_back());
}

// The packed form of a type, named: "u64", "text?", "bool[]". A table's
// shape (packed_shape below) is made of these, so that its keeper can tell
// one form from another.
template <class T>
struct PackedType;
template <>
struct PackedType<uint64_t> {
  static std::string text() { return "u64"; }
};
template <>
struct PackedType<int64_t> {
  static std::string text() { return "i64"; }
};
template <>
struct PackedType<int32_t> {
  static std::string text() { return "i32"; }
};
template <>
struct PackedType<double> {
  static std::string text() { return "f64"; }
};
template <>
struct PackedType<bool> {
  static std::string text() { return "bool"; }
};
template <>
struct PackedType<std::string> {
  static std::string text() { return "text"; }
};
template <class T>
struct PackedType<std::optional<T>> {
  static std::string text() { return PackedType<T>::text() + "?"; }
};
template <class T>
struct PackedType<std::vector<T>> {
  static std::string text() { return PackedType<T>::text() + "[]"; }
};

// ---- the pages' view of a table, for the contract ----

// A member as the pages type it and decode it from rows.
struct PageMember {
  std::string_view key;
  std::string_view type;  // TypeScript: "string | null", "ProbedTrack[]"
  std::string_view doc;
  bool may_be_left_out = false;  // "key?: type"
  // Whether the records the pages decode from the file list keep it.
  bool on_page = true;
  // A nested record or list of records: the name of its table.
  std::string_view nested;
};

struct PageRecord {
  std::string_view name;
  std::string_view doc;
  std::vector<PageMember> members;
};

// ---- the table ----

template <class Record>
struct Member {
  Field<Record> field;  // how it is read; its name is the key
  std::function<void(JsonText&, const Record&)> write;
  std::string page_type;
  // Its type in the packed form; for a nested record, that record's shape.
  std::string packed_type = {};
  // The packed form; none for members of records never packed.
  std::function<void(PackedWriter&, const Record&)> pack = nullptr;
  std::function<void(PackedReader&, Record&)> unpack = nullptr;
  // For a member written only when it holds a value; none when always written.
  std::function<bool(const Record&)> has_value = nullptr;
  // A flag's value, for writers that pack flags; none for other members.
  std::function<bool(const Record&)> flag = nullptr;
  std::string doc = {};
  bool on_page = true;
  std::string_view nested = {};

  std::string_view key() const { return field.name; }

  // An older writer (a plan saved before it existed) may leave it out: the
  // record's start value stands.
  Member may_be_absent() && {
    field.may_be_absent = true;
    return std::move(*this);
  }
  // It may be left out or null.
  Member may_be_null() && {
    field.optional = true;
    return std::move(*this);
  }
  Member described(std::string_view text) && {
    doc = std::string(text);
    return std::move(*this);
  }
  // The pages type it more closely than its C++ type says ("ProcessStatus | string").
  Member typed_for_pages(std::string_view type) && {
    page_type = std::string(type);
    return std::move(*this);
  }
  // No page reads it: the records the pages decode from rows leave it out.
  Member off_page() && {
    on_page = false;
    return std::move(*this);
  }
};

// A member of a plain type: a number, text, a flag, an optional one (which
// may be null), a list of them.
template <class Record, class T>
Member<Record> member(std::string_view key, T Record::*pointer) {
  Member<Record> made{field(key, pointer), [pointer](JsonText& out, const Record& record) { write_value(out, record.*pointer); },
                      PageType<T>::text(), PackedType<T>::text(), [pointer](PackedWriter& out, const Record& record) { pack_value(out, record.*pointer); },
                      [pointer](PackedReader& in, Record& record) { unpack_value(in, record.*pointer); }};
  if constexpr (std::is_same_v<T, bool>) made.flag = [pointer](const Record& record) { return record.*pointer; };
  return made;
}

// An optional member written only when it holds a value.
template <class Record, class T>
Member<Record> member_when_set(std::string_view key, std::optional<T> Record::*pointer) {
  Member<Record> made = member(key, pointer);
  made.field.may_be_absent = true;
  made.has_value = [pointer](const Record& record) { return (record.*pointer).has_value(); };
  return made;
}

template <class Record>
struct RecordFields;
template <class Record>
void write_record(JsonText& out, const Record& record, const RecordFields<Record>& fields);
template <class Record>
void pack_record(PackedWriter& out, const Record& record, const RecordFields<Record>& fields);
template <class Record>
void unpack_record(PackedReader& in, Record& record, const RecordFields<Record>& fields);
template <class Record>
std::string packed_shape(const RecordFields<Record>& fields);

// A nested record, or a list of them, written and read by its own table.
template <class Record, class Nested>
Member<Record> member(std::string_view key, Nested Record::*pointer, const RecordFields<Nested>& nested) {
  Member<Record> made{record_field(key, pointer, nested.reader),
                      [pointer, &nested](JsonText& out, const Record& record) { write_record(out, record.*pointer, nested); },
                      std::string(nested.name),
                      packed_shape(nested),
                      [pointer, &nested](PackedWriter& out, const Record& record) { pack_record(out, record.*pointer, nested); },
                      [pointer, &nested](PackedReader& in, Record& record) { unpack_record(in, record.*pointer, nested); }};
  made.nested = nested.name;
  return made;
}
template <class Record, class Item>
Member<Record> member(std::string_view key, std::vector<Item> Record::*pointer, const RecordFields<Item>& nested) {
  Member<Record> made{list_field(key, pointer, nested.reader),
                      [pointer, &nested](JsonText& out, const Record& record) {
                        out.begin_array();
                        for (const Item& item : record.*pointer) write_record(out, item, nested);
                        out.end_array();
                      },
                      std::string(nested.name) + "[]",
                      packed_shape(nested) + "[]",
                      [pointer, &nested](PackedWriter& out, const Record& record) {
                        out.number((record.*pointer).size());
                        for (const Item& item : record.*pointer) pack_record(out, item, nested);
                      },
                      [pointer, &nested](PackedReader& in, Record& record) {
                        uint64_t count = in.number();
                        auto& items = record.*pointer;
                        items.clear();
                        items.reserve(size_t(std::min<uint64_t>(count, in.left())));  // as for a list of values
                        for (uint64_t i = 0; i < count; ++i) unpack_record(in, items.emplace_back(), nested);
                      }};
  made.nested = nested.name;
  return made;
}

// A record's table: its name (the pages' type, and "expected struct NAME"
// in the readers' faults), what the pages' type says of it, and its members
// in the order they are written.
template <class Record>
struct RecordFields {
  RecordFields(std::string_view record_name, std::string_view record_doc, std::vector<Member<Record>> record_members)
      : name(record_name), doc(record_doc), members(std::move(record_members)), reader{record_name, {}} {
    for (const Member<Record>& m : members) reader.fields.push_back(m.field);
  }
  RecordFields(const RecordFields&) = delete;
  RecordFields& operator=(const RecordFields&) = delete;

  std::string_view name;
  std::string_view doc;
  std::vector<Member<Record>> members;
  RecordTable<Record> reader;  // the members' Field rows
};

// The one JSON form of a record: its members in the table's order.
template <class Record>
void write_record(JsonText& out, const Record& record, const RecordFields<Record>& fields) {
  out.begin_object();
  for (const Member<Record>& m : fields.members) {
    if (m.has_value && !m.has_value(record)) continue;
    out.key(m.key());
    m.write(out, record);
  }
  out.end_object();
}

template <class Record>
void pack_record(PackedWriter& out, const Record& record, const RecordFields<Record>& fields) {
  for (const Member<Record>& m : fields.members) m.pack(out, record);
}

template <class Record>
void unpack_record(PackedReader& in, Record& record, const RecordFields<Record>& fields) {
  for (const Member<Record>& m : fields.members) m.unpack(in, record);
}

// What the packed form of a record holds, as text: each member's key and
// packed type in order, a nested record's own shape in place of its type
// ("ProbedFile{path:text,...,tracks:ProbedTrack{id:u64,...}[],...}"). A
// row added, removed, moved or retyped changes it.
template <class Record>
std::string packed_shape(const RecordFields<Record>& fields) {
  std::string shape = std::string(fields.name) + "{";
  for (const Member<Record>& m : fields.members)
    shape += std::string(m.key()) + ":" + m.packed_type + (&m == &fields.members.back() ? "" : ",");
  return shape + "}";
}

// A record's packed form, and the record back from it (ReadFault when the
// text is not such a form, whole).
template <class Record>
std::string packed(const Record& record, const RecordFields<Record>& fields) {
  PackedWriter out;
  pack_record(out, record, fields);
  return out.take();
}
template <class Record>
Record unpacked(std::string_view text, const RecordFields<Record>& fields) {
  PackedReader in(text);
  Record record;
  unpack_record(in, record, fields);
  if (!in.done()) PackedReader::fault();
  return record;
}

// The same form as a tree, for the places that build on one.
template <class Record>
Json record_json(const Record& record, const RecordFields<Record>& fields) {
  JsonText out;
  write_record(out, record, fields);
  return Json::parse(out.text());
}

template <class Record>
PageRecord page_record(const RecordFields<Record>& fields) {
  PageRecord out{fields.name, fields.doc, {}};
  for (const Member<Record>& m : fields.members)
    out.members.push_back(PageMember{m.key(), m.page_type, m.doc, m.has_value != nullptr, m.on_page, m.nested});
  return out;
}

}  // namespace tarnwick
