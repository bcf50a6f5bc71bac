#pragma once
// Long lists of records of one shape written column by column, for the
// pages: a reader makes its records straight from the columns, without an
// object or an array per record in between, and with texts written by place
// (TextPlaces) it holds one copy of each text.
//
// {"flags": [bits of each record], "KEY": [value of each record], ...}: the
// members the pages read, in the table's order. The flags travel together as
// one number per record, bit n the n-th flag of `flag_keys` (the lowest
// first); a list of nested records as the number of each record's items,
// whose own columns its writer writes apart.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "core/record_fields.hpp"

namespace tarnwick {

// Where the flags go: no member may take their name.
inline constexpr std::string_view kFlagsColumn = "flags";

// A member of this page type travels among the flags.
inline bool is_flag_type(std::string_view page_type) { return page_type == "boolean"; }

template <class Record>
bool is_flag_member(const Member<Record>& m) {
  return is_flag_type(m.page_type);
}

// The keys of the flags the pages read, in the order of their bits: as many
// as a page's 32-bit arithmetic holds.
template <class Record>
std::vector<std::string_view> flag_keys(const RecordFields<Record>& fields) {
  std::vector<std::string_view> keys;
  for (const Member<Record>& m : fields.members)
    if (m.on_page && is_flag_member(m)) keys.push_back(m.key());
  if (keys.size() > 31) throw std::logic_error(std::string(fields.name) + " has more flags than one number carries");
  return keys;
}

// Texts by place in `places`; `items_of(record)`: how many items a nested
// list of the record holds. One pass over the records, each column in a text
// of its own: a pass per column would read every record once per member.
template <class Record, class ItemsOf>
void write_columns(JsonText& out, TextPlaces& places, const std::vector<const Record*>& records,
                   const RecordFields<Record>& fields, ItemsOf items_of) {
  std::vector<const Member<Record>*> flags, members;
  for (const Member<Record>& m : fields.members) {
    if (!m.on_page) continue;
    if (m.key() == kFlagsColumn) throw std::logic_error("a member of " + std::string(fields.name) + " is named as the flags");
    if (is_flag_member(m) && !m.flag) throw std::logic_error(std::string(m.key()) + " is typed as a flag but holds none");
    (is_flag_member(m) ? flags : members).push_back(&m);
  }
  JsonText flag_column;
  std::vector<JsonText> columns;
  columns.reserve(members.size());
  for (size_t n = 0; n < members.size(); ++n) columns.emplace_back(places).begin_array();
  flag_column.begin_array();
  for (const Record* record : records) {
    uint64_t bits = 0;
    for (size_t n = 0; n < flags.size(); ++n)
      if (flags[n]->flag(*record)) bits |= uint64_t(1) << n;
    flag_column.value(bits);
    for (size_t n = 0; n < members.size(); ++n) {
      if (members[n]->nested.empty()) members[n]->write(columns[n], *record);
      else columns[n].value(uint64_t(items_of(*record)));
    }
  }
  out.begin_object().key(kFlagsColumn).raw(flag_column.end_array().text());
  for (size_t n = 0; n < members.size(); ++n) out.key(members[n]->key()).raw(columns[n].end_array().text());
  out.end_object();
}

}  // namespace tarnwick
