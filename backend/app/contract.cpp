#include "app/contract.hpp"

#include <cctype>
#include <deque>
#include <regex>
#include <set>
#include <sstream>

#include "app/commands.hpp"
#include "app/protocol.hpp"
#include "core/json.hpp"
#include "core/record_columns.hpp"
#include "core/settings.hpp"
#include "core/run_events.hpp"
#include "core/text.hpp"
#include "probe/language_catalogue.hpp"
#include "probe/languages.hpp"
#include "probe/probed_files.hpp"
#include "probe/track_properties.hpp"
#include "process/choices_and_results.hpp"

namespace tarnwick {

namespace {

// A record the backend writes and reads, typed from its table.
template <class Record>
TypeDecl record_type(const RecordFields<Record>& fields) {
  PageRecord record = page_record(fields);
  TypeDecl type{record.name, record.doc};
  for (const PageMember& m : record.members) type.fields.push_back({m.key, m.type, m.doc, m.may_be_left_out});
  return type;
}

// An event as the pages type it, from its table: its "type", then its
// members, every one a number.
template <class E>
std::vector<FieldDecl> event_shape() {
  static const std::string tag = Json(std::string(EventTable<E>::type)).dump();
  std::vector<FieldDecl> shape = {{"type", tag}};
  for (const EventMember<E>& member : EventTable<E>::members) shape.push_back({member.key, "number"});
  return shape;
}

// What a run's channel carries: one shape per event.
template <class... E>
std::vector<std::vector<FieldDecl>> event_shapes() {
  return {event_shape<E>()...};
}

// A column's page type: a text travels as its place, a nested list as its
// count of items.
std::string column_type(const PageMember& m) {
  if (!m.nested.empty()) return "number[]";
  std::string type = std::regex_replace(std::string(m.type), std::regex("\\bstring\\b"), "number");
  return (type.find(' ') == std::string::npos ? type : "(" + type + ")") + "[]";
}

// A record's columns (core/record_columns.hpp), typed from its table.
template <class Record>
TypeDecl columns_type(const RecordFields<Record>& fields) {
  static std::deque<std::string> held;  // the names and types the declaration views
  PageRecord record = page_record(fields);
  TypeDecl type{held.emplace_back(std::string(record.name) + "Columns"),
                "One column per member the pages read, a value per record; the flags one number per record."};
  type.fields.push_back({kFlagsColumn, "number[]"});
  for (const PageMember& m : record.members)
    if (m.on_page && !is_flag_type(m.type)) type.fields.push_back({m.key, held.emplace_back(column_type(m))});
  return type;
}

}  // namespace

const std::vector<TypeDecl>& page_types() {
  static const std::vector<TypeDecl> types = {
      record_type(probed_track_fields()),
      record_type(probed_file_fields()),
      {"ProbeRows",
       "The identified files asked for, of `total`, in a fraction of the text: the members the pages read in "
       "columns, every text a place in `texts`, the flags of each record one number.",
       {{"file_flags", "string[]", "The files' flags in the order of their bits, the lowest first."},
        {"track_flags", "string[]", "The tracks' flags in the order of their bits, the lowest first."},
        {"files", "ProbedFileColumns"},
        {"tracks", "ProbedTrackColumns", "Every track of the files, in order; a file's `tracks` says how many are its."},
        {"total", "number"},
        {"texts", "string[]", "Each text of these records once."}}},
      columns_type(probed_file_fields()),
      columns_type(probed_track_fields()),
      record_type(file_message_fields()),
      record_type(retained_track_fields()),
      {"ProcessStatus", "", {}, {}, "\"ok\" | \"warning\" | \"error\""},
      record_type(process_result_fields()),
      record_type(message_lists_fields()),
      {"ProbeEvent", "What a probe run's channel carries.", {}, event_shapes<FileDone, ProbeDone>()},
      {"ProcessEvent", "What a processing run's channel carries.", {}, event_shapes<Progress, ProcessDone>()},
      {"ScanResult", "", {{"count", "number"}}},
      {"LastRun",
       "The last run that changed a file: its record's id, its files, and how many an undo would restore now.",
       {{"id", "string"}, {"files", "number"}, {"restorable", "number"}}},
      {"UndoResult",
       "What an undo came to: the files restored, and those restored with a warning or left as they were.",
       {{"restored", "number"}, {"warnings", "FileMessage[]"}, {"refused", "FileMessage[]"}}},
      {"RenameResult", "A renamed file's new path and name.", {{"path", "string"}, {"episode_name", "string"}}},
      {"StreamsProcess", "Payload of \"streams:process\".", {{"total", "number"}}},
      record_type(track_edit_fields()),
      record_type(preferences_fields()),
      record_type(file_selection_fields()),
  };
  return types;
}

const std::vector<RefusedCallExample>& refused_call_examples() {
  static const std::vector<RefusedCallExample> examples = {
      {"a name in other letter case", "Scan", R"({"paths": []})"},
      {"an unknown name", "no_such_command", "{}"},
      {"a missing argument", "rename_file", R"({"oldPath": "/tv/a.mkv"})"},
      {"no arguments: the first one is named", "preview_track", "{}"},
      {"null for a string", "rename_file", R"({"oldPath": null, "newStem": "x"})"},
      {"a number as text", "preview_track", R"({"inputPath": "x", "trackType": "audio", "vlcIndex": "1"})"},
      {"an integer beyond 32 bits", "preview_track",
       R"({"inputPath": "x", "trackType": "audio", "vlcIndex": 3000000000})"},
      {"a fraction", "preview_track", R"({"inputPath": "x", "trackType": "audio", "vlcIndex": 1.5})"},
      {"text for a list", "scan", R"({"paths": "not a list"})"},
      {"a list holding a number", "scan", R"({"paths": ["/tv", 1]})"},
      {"a flag for a list", "scan", R"({"paths": true})"},
      {"no channel", "probe_files", "{}"},
      {"a number for a channel", "process", R"({"onEvent": 5})"},
      {"a map for the selections", "set_selections", R"({"selections": {}})"},
      {"a flag for the preferences", "set_preferences", R"({"preferences": true})"},
  };
  return examples;
}

namespace {

constexpr std::string_view kGeneratedNote =
    "// Written by tarnwick-contract from the backend's page contract; do not edit.\n"
    "// Change backend/app/contract.cpp or the command table, then run scripts/contract.\n";

struct ArgKindText {
  ArgKind kind;
  std::string_view ts_type;
  std::string_view doc;
};

constexpr ArgKindText kArgKinds[] = {
    {ArgKind::string, "string", "a JSON string"},
    {ArgKind::i32, "number", "a JSON integer that fits 32 signed bits"},
    {ArgKind::strings, "string[]", "an array of JSON strings"},
    {ArgKind::channel, "ChannelArg<never>", "a channel made by the page ({\"$channel\": id} on the wire)"},
    {ArgKind::selections, "FileSelection[]", "an array of FileSelection records"},
    {ArgKind::preferences, "Preferences", "a Preferences record"},
};

void write_doc(std::ostream& out, std::string_view doc, std::string_view indent) {
  if (!doc.empty()) out << indent << "/** " << doc << " */\n";
}

void write_shape(std::ostream& out, const std::vector<FieldDecl>& fields) {
  out << "{";
  for (size_t i = 0; i < fields.size(); ++i) out << (i ? "; " : " ") << fields[i].name << ": " << fields[i].type;
  out << " }";
}

void write_type(std::ostream& out, const TypeDecl& type) {
  write_doc(out, type.doc, "");
  if (!type.alias.empty()) {
    out << "export type " << type.name << " = " << type.alias << ";\n";
  } else if (!type.variants.empty()) {
    out << "export type " << type.name << " =";
    for (const auto& variant : type.variants) {
      out << "\n  | ";
      write_shape(out, variant);
    }
    out << ";\n";
  } else {
    out << "export interface " << type.name << " {\n";
    for (const FieldDecl& field : type.fields) {
      write_doc(out, field.doc, "  ");
      out << "  " << field.name << (field.may_be_left_out ? "?: " : ": ") << field.type << ";\n";
    }
    out << "}\n";
  }
}

std::string json_string(std::string_view text) { return Json(std::string(text)).dump(); }

}  // namespace

std::string page_types_ts() {
  std::ostringstream out;
  out << kGeneratedNote
      << "//\n// Records the backend sends to the pages and takes from them, as they\n"
         "// travel over JSON. Optional values travel as null; track UIDs as decimal strings.\n";
  for (const TypeDecl& type : page_types()) {
    out << "\n";
    write_type(out, type);
  }
  return out.str();
}

std::string page_commands_ts() {
  std::ostringstream out;
  // The page types a command's argument, result or events name.
  std::string named;
  for (const ArgKindText& kind : kArgKinds) named += std::string(kind.ts_type) + " ";
  for (const CommandSignature& command : command_signatures())
    named += std::string(command.result_type) + " " + std::string(command.events) + " ";
  std::set<std::string_view> imported;
  for (const TypeDecl& type : page_types())
    if (std::regex_search(named, std::regex("\\b" + std::string(type.name) + "\\b"))) imported.insert(type.name);
  out << kGeneratedNote
      << "//\n// The backend's commands: each one's arguments, in the order the backend\n"
         "// reads them, the kind and type of its result, and its channel's events.\n"
         "// `Commands` types `invoke` from them.\n"
         "import type {\n";
  for (std::string_view name : imported) out << "  " << name << ",\n";
  out << "} from \"./types\";\n\n"
         "/** A channel as a command argument: the page's own channel, whose messages are `T`. */\n"
         "export interface ChannelArg<T> {\n  readonly id: number;\n  onmessage: (message: T) => void;\n"
         "  toJSON(): { $channel: number };\n}\n\n"
         "export const COMMANDS = {\n";
  for (const CommandSignature& command : command_signatures()) {
    out << "  " << command.name << ": { args: [";
    for (size_t i = 0; i < command.args.size(); ++i)
      out << (i ? ", " : "") << "[" << json_string(command.args[i].name) << ", " << json_string(arg_kind_name(command.args[i].kind))
          << "]";
    out << "], result: " << json_string(command.result) << " },\n";
  }
  out << "} as const;\n\n"
         "type Table = typeof COMMANDS;\n"
         "export type CommandName = keyof Table;\n\n"
         "/** What a page passes for each kind of argument; a channel's messages are typed per command below. */\n"
         "interface ArgTypes {\n";
  for (const ArgKindText& kind : kArgKinds) out << "  " << arg_kind_name(kind.kind) << ": " << kind.ts_type << ";\n";
  out << "}\n\n"
         "interface ResultKinds {\n  null: null;\n  boolean: boolean;\n  object: object;\n  array: unknown[];\n"
         "  \"array or null\": unknown[] | null;\n  \"object or null\": object | null;\n}\n\n"
         "/** Each command's result; each must be of the kind the table states. */\n"
         "interface Results {\n";
  for (const CommandSignature& command : command_signatures())
    out << "  " << command.name << ": " << command.result_type << ";\n";
  out << "}\n\n/** The events a command's channel carries. */\nexport interface ChannelEvents {\n";
  for (const CommandSignature& command : command_signatures())
    if (!command.events.empty()) out << "  " << command.name << ": " << command.events << ";\n";
  out << "}\n\n"
         "type ArgsOf<K extends CommandName> = {\n"
         "  [Pair in Table[K][\"args\"][number] as Pair[0]]: Pair[1] extends \"channel\"\n"
         "    ? ChannelArg<K extends keyof ChannelEvents ? ChannelEvents[K] : never>\n"
         "    : ArgTypes[Pair[1]];\n"
         "};\n\n"
         "/** Command name → {args, result}, as `invoke` takes and answers them. */\n"
         "export type Commands = { [K in CommandName]: { args: ArgsOf<K>; result: Results[K] } };\n\n"
         "type Assert<Holds extends true> = Holds;\n"
         "type EveryResultOfItsKind = {\n"
         "  [K in CommandName]: Results[K] extends ResultKinds[Table[K][\"result\"]] ? true : false;\n"
         "}[CommandName];\n"
         "/** Fails to compile when a result type is not of the kind the table states. */\n"
         "export type ResultsHaveTheirKinds = Assert<EveryResultOfItsKind>;\n";
  return out.str();
}

std::string commands_declaration_json() {
  Json kinds = Json::object();
  for (const ArgKindText& kind : kArgKinds) kinds[std::string(arg_kind_name(kind.kind))] = kind.doc;
  Json commands = Json::array();
  for (const CommandSignature& command : command_signatures()) {
    Json args = Json::array();
    for (const ArgumentSignature& arg : command.args) args.push_back(Json::array({arg.name, arg_kind_name(arg.kind)}));
    commands.push_back({{"name", command.name}, {"args", args}, {"result", command.result}});
  }
  // Every call is refused before a command would run, so no state is needed
  // and nothing runs.
  Json refused = Json::array();
  for (const RefusedCallExample& example : refused_call_examples()) {
    Json args = Json::parse(example.args);
    auto words = refusal(example.cmd, args, [](const Json&) -> ChannelPtr { return nullptr; });
    refused.push_back({{"label", example.label}, {"cmd", example.cmd}, {"args", args}, {"error", words.value_or("")}});
  }
  Json declaration = {
      {"about",
       "Written by tarnwick-contract from the backend's command table; do not edit. The commands the pages may "
       "call: each one's arguments in the order they are read (name and kind) and the kind of its result. Below, "
       "calls that fail before the command runs, with the error value exactly as the page receives it: refused "
       "calls fail with a plain string, as the shell's own refusals do. The page tests' stand-in shell answers "
       "from this file, and both test suites check their tables against it."},
      {"argument_kinds", kinds},
      {"commands", commands},
      {"refused_calls", refused}};
  // One line per command and per refused call, as a reader scans them.
  std::string text = "{\n";
  for (const auto& [key, value] : declaration.items()) {
    text += "  " + json_string(key) + ": ";
    if (value.is_array()) {
      text += "[\n";
      for (size_t i = 0; i < value.size(); ++i) text += "    " + value[i].dump() + (i + 1 < value.size() ? ",\n" : "\n");
      text += "  ]";
    } else if (value.is_object()) {
      text += "{\n";
      size_t left = value.size();
      for (const auto& [name, member] : value.items())
        text += "    " + json_string(name) + ": " + member.dump() + (--left ? ",\n" : "\n");
      text += "  }";
    } else {
      text += value.dump();
    }
    text += key == "refused_calls" ? "\n" : ",\n";
  }
  return text + "}\n";
}

namespace {

// ---- the pages' decoder of probe rows ----

// How the decoder reads one member of the record at `i` from its columns
// `c`, whose flags' bits are `bits`; a nested list from `nested_decoder`.
std::string column_value(const PageMember& m, std::string_view c, std::string_view bits, std::string_view nested_decoder) {
  std::string at = std::string(c) + "." + std::string(m.key) + "[i]";
  if (!m.nested.empty() && nested_decoder.empty()) throw std::logic_error("no columns for the list " + std::string(m.key));
  if (!m.nested.empty()) return std::string(nested_decoder) + "(" + at + ")";
  if (is_flag_type(m.type)) return "(" + std::string(c) + ".flags[i] & " + std::string(bits) + "." + std::string(m.key) + ") !== 0";
  if (m.type == "number" || m.type == "number | null") return at;
  if (m.type == "string") return "texts[" + at + "]";
  if (m.type == "string | null") return "textAt(" + at + ")";
  if (m.type == "string[]") return at + ".map((place) => texts[place])";
  throw std::logic_error("no column decoder for " + std::string(m.key) + " of type " + std::string(m.type));
}

// The record as the page holds it: the members a page reads.
void write_page_interface(std::ostream& out, const PageRecord& record, std::string_view name, std::string_view nested_type) {
  out << "/** " << record.name << " as the page holds it" << (record.doc.empty() ? "." : ": ") << record.doc << " */\n"
      << "export interface " << name << " {\n";
  for (const PageMember& m : record.members) {
    if (!m.on_page) continue;
    write_doc(out, m.doc, "  ");
    out << "  " << m.key << ": " << (m.nested.empty() ? m.type : std::string(nested_type) + "[]") << ";\n";
  }
  out << "}\n";
}

// The tracks as the page holds them: the members a page reads, the flags
// together in one number (an object of a member per flag takes twice the
// memory, and tens of thousands are held), each flag read and set by its name.
void write_held_track(std::ostream& out, const PageRecord& track) {
  std::vector<std::string_view> flags;
  for (const PageMember& m : track.members)
    if (m.on_page && is_flag_type(m.type)) flags.push_back(m.key);
  out << "\n/** The tracks' flags in the order of their bits in a `HeldTrack`. */\nconst HELD_TRACK_FLAGS = [";
  for (size_t n = 0; n < flags.size(); ++n) out << (n ? ", " : "") << json_string(flags[n]);
  out << "];\n\n/** " << track.name << " as the page holds it: its flags in one number, each read and set by its name. */\n"
      << "class HeldTrack implements PageTrack {\n  constructor(\n";
  for (const PageMember& m : track.members)
    if (m.on_page && !is_flag_type(m.type)) out << "    public " << m.key << ": " << m.type << ",\n";
  out << "    private " << kFlagsColumn << ": number,\n  ) {}\n";
  for (size_t n = 0; n < flags.size(); ++n) {
    std::string bit = std::to_string(1u << n), held = "this." + std::string(kFlagsColumn);
    out << "  get " << flags[n] << "(): boolean {\n    return (" << held << " & " << bit << ") !== 0;\n  }\n"
        << "  set " << flags[n] << "(on: boolean) {\n    " << held << " = on ? " << held << " | " << bit << " : " << held
        << " & ~" << bit << ";\n  }\n";
  }
  out << "}\n";
}

// The arguments of a HeldTrack made from the columns, its flags last.
void write_held_track_arguments(std::ostream& out, const PageRecord& track, std::string_view indent) {
  for (const PageMember& m : track.members)
    if (m.on_page && !is_flag_type(m.type)) out << indent << column_value(m, "tracks", "", "") << ",\n";
  out << indent << "heldBits(tracks.flags[i]),\n";
}

void write_column_members(std::ostream& out, const PageRecord& record, std::string_view c, std::string_view bits,
                          std::string_view nested_decoder, std::string_view indent) {
  for (const PageMember& m : record.members)
    if (m.on_page) out << indent << m.key << ": " << column_value(m, c, bits, nested_decoder) << ",\n";
}

// Rows of strings as a TypeScript constant of tuples.
void write_rows(std::ostream& out, std::string_view doc, std::string_view name,
                const std::vector<std::vector<std::string>>& rows) {
  size_t width = rows.empty() ? 0 : rows.front().size();
  std::string tuple = "readonly [";
  for (size_t i = 0; i < width; ++i) tuple += i ? ", string" : "string";
  out << "\n/** " << doc << " */\nexport const " << name << ": readonly (" << tuple << "])[] = [\n";
  for (const auto& row : rows) {
    out << "  [";
    for (size_t i = 0; i < row.size(); ++i) out << (i ? ", " : "") << json_string(row[i]);
    out << "],\n";
  }
  out << "];\n";
}

const CatalogueRow* primary_row(std::string_view tag) {
  for (const CatalogueRow& row : language_catalogue().rows)
    if (row.tag == tag) return &row;
  return nullptr;
}

// Every code of a language the catalogue labels, with the flag of its row:
// Norwegian's flag for "nor", "nno" and "nb" alike.
std::vector<std::vector<std::string>> code_flags() {
  std::vector<std::vector<std::string>> rows;
  for (const Language& language : languages()) {
    const CatalogueRow* row = primary_row(catalogue_code(language.tag));
    if (!row) continue;
    std::set<std::string> codes = {language.tag, language.bibliographic, language.terminology};
    for (const std::string& code : codes) rows.push_back({code, row->flag});
  }
  return rows;
}

// The regional tags whose region names their flag: the catalogue's rows
// with a flag other than their language's, and the tags the catalogue names
// for their flag alone.
std::vector<std::vector<std::string>> region_flags() {
  std::vector<std::vector<std::string>> rows;
  for (const CatalogueRow& row : language_catalogue().rows) {
    size_t dash = row.tag.find('-');
    if (dash == std::string::npos) continue;
    const CatalogueRow* language = primary_row(row.tag.substr(0, dash));
    if (!language || language->flag != row.flag) rows.push_back({to_lower_ascii(row.tag), row.flag});
  }
  for (const RegionFlag& region : language_catalogue().region_flags) rows.push_back({to_lower_ascii(region.tag), region.flag});
  return rows;
}

}  // namespace

std::string probe_rows_ts() {
  const PageRecord file = page_record(probed_file_fields());
  const PageRecord track = page_record(probed_track_fields());
  std::ostringstream out;
  out << "// Written by tarnwick-contract from the backend's record tables; do not edit.\n"
         "// Change the table in backend/probe/probed_files.cpp, then run scripts/contract.\n"
         "//\n// The pages' decoder of `get_probe_rows`. The records it makes leave out the\n"
         "// members no page reads: tens of thousands of them are held at once.\n\n"
         "import type { ProbeRows } from \"../shared/types\";\n\n";
  write_page_interface(out, track, "PageTrack", "");
  out << "\n";
  write_page_interface(out, file, "PageFile", "PageTrack");
  write_held_track(out, track);
  out << "\n/** Each flag's bit in the numbers that came with it. */\n"
         "const bitsOf = (keys: string[]): Record<string, number> => Object.fromEntries(keys.map((key, place) => [key, 1 << place]));\n\n"
         "/**\n * The records of `get_probe_rows`, as the page holds them: made straight from the\n"
         " * columns, each text the one copy in `texts`. A file is made as an object literal of\n"
         " * one shape, which is several times faster, and smaller, than naming each value\n"
         " * by its key in turn; the compiler holds them to the types.\n */\n"
         "export function filesFromRows({ texts, file_flags, track_flags, files, tracks }: ProbeRows): PageFile[] {\n"
         "  const fileBits = bitsOf(file_flags);\n"
         "  const trackBits = bitsOf(track_flags);\n"
         "  // the sender's bits in the order a HeldTrack keeps them\n"
         "  const sameOrder = track_flags.join() === HELD_TRACK_FLAGS.join();\n"
         "  const heldBits = (sent: number): number =>\n"
         "    sameOrder ? sent : HELD_TRACK_FLAGS.reduce((bits, key, n) => ((sent & (trackBits[key] ?? 0)) !== 0 ? bits | (1 << n) : bits), 0);\n"
         "  const textAt = (place: number | null): string | null => (place === null ? null : texts[place]);\n"
         "  const trackAt = (i: number): PageTrack =>\n"
         "    new HeldTrack(\n";
  write_held_track_arguments(out, track, "      ");
  out << "    );\n"
         "  let nextTrack = 0;\n"
         "  const tracksOf = (count: number): PageTrack[] => {\n"
         "    const list: PageTrack[] = [];\n"
         "    for (const end = nextTrack + count; nextTrack < end; nextTrack++) list.push(trackAt(nextTrack));\n"
         "    return list;\n"
         "  };\n"
         "  const made: PageFile[] = [];\n"
         "  for (let i = 0; i < files.flags.length; i++)\n"
         "    made.push({\n";
  write_column_members(out, file, "files", "fileBits", "tracksOf", "      ");
  out << "    });\n"
         "  return made;\n}\n";
  return out.str();
}

std::string language_table_ts() {
  std::ostringstream out;
  out << "// Written by tarnwick-contract from the backend's language table (ICU's\n"
         "// locale data and backend/probe/language_catalogue.json); do not edit. Run\n"
         "// scripts/contract after a change of either.\n";
  std::vector<std::vector<std::string>> languages_rows, catalogue_rows, same_rows;
  for (const Language& language : languages())
    languages_rows.push_back({language.tag, language.bibliographic, language.terminology, language.name});
  for (const CatalogueRow& row : language_catalogue().rows) catalogue_rows.push_back({row.tag, row.flag, row.label});
  for (const SameLanguage& same : language_catalogue().same_language) same_rows.push_back({same.code, same.catalogue_code});
  write_rows(out, "Every language: [tag code, ISO 639-2/B, ISO 639-2/T, English name or \"\"].", "LANGUAGE_ROWS",
             languages_rows);
  write_rows(out, "The flag picker's languages in its order: [tag, flag country, English label].", "CATALOGUE_ROWS",
             catalogue_rows);
  write_rows(out, "Two-letter codes the catalogue knows by another: [code, the catalogue's code].",
             "SAME_LANGUAGE_ROWS", same_rows);
  write_rows(out, "Lower-case language code (two or three letters) to flag country.", "CODE_FLAG_ROWS", code_flags());
  write_rows(out, "Lower-case full tag with a region to flag country; wins over the code.", "REGION_FLAG_ROWS",
             region_flags());
  return out.str();
}

// ---- the page protocol ----

namespace {

// A wire name as a TypeScript key: "streams:process" gives streamsProcess.
std::string ts_key(std::string_view name) {
  std::string key;
  bool upper = false;
  for (char c : name) {
    if (c == ':' || c == '-') {
      upper = true;
      continue;
    }
    key += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return key;
}

// `const_name` = {key: "name", ...} and the type of its names, `type_name`.
template <class E>
void write_words(std::ostream& out, std::string_view const_name, std::string_view type_name, std::string_view doc,
                 bool docs_are_members = true) {
  out << "\n/** " << doc << " */\nexport const " << const_name << " = {\n";
  for (const ProtocolWord<E>& word : protocol_words<E>()) {
    if (docs_are_members) write_doc(out, word.doc, "  ");
    out << "  " << ts_key(word.name) << ": " << json_string(word.name) << ",\n";
  }
  out << "} as const;\nexport type " << type_name << " = (typeof " << const_name << ")[keyof typeof " << const_name
      << "];\n";
}

}  // namespace

std::string page_protocol_ts() {
  std::ostringstream out;
  out << kGeneratedNote
      << "//\n// The page protocol around the commands, from backend/app/protocol.cpp: what a\n"
         "// page asks besides a command, what comes back unasked, and the events the\n"
         "// pages send each other. bridge.ts speaks it to the desktop shell,\n"
         "// browser-transport.ts to the server.\n"
         "import type { ProbeEvent, ProcessEvent, StreamsProcess } from \"./types\";\n";
  write_words<RequestKind>(out, "REQUEST", "RequestKind", "A request's `kind`, with the members that go with it.");
  write_words<WindowOp>(out, "WINDOW_OP", "WindowOp", "A window request's `op`.");
  write_words<AutomationOp>(out, "AUTOMATION_OP", "AutomationOp", "An automation request's `op`.");
  write_words<PushKind>(out, "PUSH", "PushKind", "What the shell sends a page unasked: a push's `kind`.");
  write_words<DragType>(out, "DRAG", "DragType", "A drag push's `type`.");
  write_words<WindowNews>(out, "WINDOW_NEWS", "WindowNews", "A window push's `event`.");
  write_words<AppEvent>(out, "APP_EVENT", "AppEvent", "The application events the pages send each other.", false);
  out << "\n/** Each application event's payload. */\nexport interface AppEventPayloads {\n";
  for (const ProtocolWord<AppEvent>& word : protocol_words<AppEvent>())
    out << "  " << json_string(word.name) << ": " << word.doc << ";\n";
  out << "}\n\n/** How a channel travels inside a command's arguments: {\"" << kChannelMarker << "\": id}. */\n"
      << "export const CHANNEL_MARKER = " << json_string(kChannelMarker) << ";\n";
  return out.str();
}

// ---- the track flags ----

namespace {

// `{ video: "...", audio: "..." }`: the types that show the flag, with its words.
std::string tooltip_words(const TrackProperty::ShownOn& shown) {
  const std::pair<std::string_view, std::string_view> types[] = {
      {"video", shown.video}, {"audio", shown.audio}, {"subtitles", shown.subtitles}};
  std::string text;
  for (const auto& [type, words] : types)
    if (!words.empty()) text += (text.empty() ? " " : ", ") + std::string(type) + ": " + json_string(words);
  return "{" + text + (text.empty() ? "}" : " }");
}

void write_flag(std::ostream& out, const TrackProperty& flag) {
  out << "  {\n    name: " << json_string(flag.name) << ",\n    role: " << (flag.is_role() ? "true" : "false")
      << ",\n    proposed: " << json_string(flag.proposed_key) << ",\n    stored: " << json_string(flag.stored_key)
      << ",\n    edit: " << json_string(flag.edit_key) << ",\n    label: " << json_string(flag.label)
      << ",\n    subtitleLabel: " << json_string(label_for(flag, "subtitles"))
      << ",\n    tooltip: " << tooltip_words(flag.tooltip) << ",\n    picker: " << json_string(flag.picker_label)
      << ",\n    shownOrder: " << flag.shown_order << ",\n  },\n";
}

}  // namespace

std::string track_flags_ts() {
  std::ostringstream out;
  out << kGeneratedNote.substr(0, kGeneratedNote.find('\n') + 1)
      << "// Change backend/probe/track_flags.hpp, then run scripts/contract.\n"
         "//\n// The flags of a track, one row each, as the pages know and show them.\n"
         "import type { ProbedTrack, TrackEdit } from \"./types\";\n\n"
         "/** A key of `R` that holds a flag (in a track edit, one that may be left out). */\n"
         "type FlagKey<R> = { [K in keyof R]-?: NonNullable<R[K]> extends boolean ? K : never }[keyof R];\n\n"
         "export interface TrackFlag {\n"
         "  /** As Matroska names it: \"hearing_impaired\". */\n"
         "  readonly name: string;\n"
         "  /** A role: the probe also reads it from the track's name, and every edit writes it; an edit\n"
         "   * writes another flag only when it changes. */\n"
         "  readonly role: boolean;\n"
         "  /** The probe record's keys: the value proposed, and the value as the file stores it. */\n"
         "  readonly proposed: FlagKey<ProbedTrack>;\n"
         "  readonly stored: FlagKey<ProbedTrack>;\n"
         "  /** The track edit's key. */\n"
         "  readonly edit: FlagKey<TrackEdit>;\n"
         "  /** In what Remux writes: \"hearing impaired\"; on a subtitle track, `subtitleLabel`. */\n"
         "  readonly label: string;\n"
         "  readonly subtitleLabel: string;\n"
         "  /** In a chip's tooltip, by the track's type; a type left out does not show it. */\n"
         "  readonly tooltip: { readonly video?: string; readonly audio?: string; readonly subtitles?: string };\n"
         "  /** Its button among a subtitle track's roles in the picker; \"\" when it has none. */\n"
         "  readonly picker: string;\n"
         "  /** Where it goes in `SHOWN_FLAGS`. */\n"
         "  readonly shownOrder: number;\n"
         "}\n\n"
         "/** Every flag, in the order the tools write them. */\n"
         "export const TRACK_FLAGS: readonly TrackFlag[] = [\n";
  for (const TrackProperty* flag : track_flags()) write_flag(out, *flag);
  out << "];\n\n"
         "/**\n"
         " * The flags in the order a chip's tooltip lists them. Where a track holds\n"
         " * several roles, the first of them gives its chip its mark and is its role in the picker.\n"
         " */\n"
         "export const SHOWN_FLAGS: readonly TrackFlag[] = [...TRACK_FLAGS].sort(\n"
         "  (a, b) => a.shownOrder - b.shownOrder,\n);\n\n"
         "/** The roles the picker offers a subtitle track, besides none. */\n"
         "export type PickerRole =";
  std::string roles;
  for (const TrackProperty* flag : track_flags())
    if (!flag->picker_label.empty()) roles += "\n  | " + json_string(flag->name);
  out << (roles.empty() ? " never" : roles) << ";\n";
  return out.str();
}

}  // namespace tarnwick
