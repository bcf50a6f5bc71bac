#pragma once
// The page contract stated once: the records the pages read and send, the
// commands with their arguments, results and channel events, and the calls
// refused before any command runs. The pages' TypeScript (ui/shared/types.ts,
// ui/shared/commands.ts, ui/shared/track-properties.ts) and the shared case
// table tests/cases/commands.json are written from here at build time, never
// by hand.
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One member of a record as the pages type it.
struct FieldDecl {
  std::string_view name;
  std::string_view type;  // TypeScript: "string | null", "ProbedTrack[]"
  std::string_view doc = {};
  bool may_be_left_out = false;  // "name?: type"
};

// A type the pages read or send: a record (fields), a union of object
// shapes (variants), or an alias for a TypeScript type (alias).
struct TypeDecl {
  std::string_view name;
  std::string_view doc;
  std::vector<FieldDecl> fields = {};
  std::vector<std::vector<FieldDecl>> variants = {};
  std::string_view alias = {};
};

const std::vector<TypeDecl>& page_types();

// A call the table refuses, with its arguments as JSON text; the refusal's
// words come from the command table itself.
struct RefusedCallExample {
  std::string_view label;
  std::string_view cmd;
  std::string_view args;
};
const std::vector<RefusedCallExample>& refused_call_examples();

// The generated files, as they are checked in.
std::string page_types_ts();
std::string page_commands_ts();
std::string commands_declaration_json();
// The pages' decoder of the probe rows, and the records it makes.
std::string probe_rows_ts();
// Every language the backend knows and the language catalogue, for the
// pages' labels, matching, picker and flags.
std::string language_table_ts();
// The page protocol around the commands (app/protocol.hpp).
std::string page_protocol_ts();
// The track flags of probe/track_properties, with the keys and words the
// pages know them by.
std::string track_flags_ts();

}  // namespace tarnwick
