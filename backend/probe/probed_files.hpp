#pragma once
// What the identification run produces and the windows show.
#include <cstdint>
#include <optional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/record_fields.hpp"
#include "platform/files.hpp"
#include "probe/track_flags.hpp"

namespace tarnwick {

struct ProbedTrack {
  uint64_t id = 0;
  std::string uid = "0";
  std::string track_type;
  std::string language;
  std::optional<std::string> language_ietf;
  std::optional<std::string> language_ietf_stored;
  std::string codec;
  std::optional<std::string> name;
  // Each flag of track_flags.hpp: a role as the probe proposes it and as
  // the file stores it (`bool forced, forced_stored`), any other flag as
  // stored (`bool default_track`).
#define TARNWICK_PROBED_ROLE(identified, proposed, proposed_key, stored, ...) bool proposed = false, stored = false;
#define TARNWICK_PROBED_FLAG(identified, member, ...) bool member = false;
  TARNWICK_TRACK_ROLES(TARNWICK_PROBED_ROLE)
  TARNWICK_TRACK_OTHER_FLAGS(TARNWICK_PROBED_FLAG)
#undef TARNWICK_PROBED_ROLE
#undef TARNWICK_PROBED_FLAG
  std::optional<uint64_t> bitrate_bps;
  // A track of a file beside the video ("Movie.en.srt"), which a remux adds:
  // that file's path, and the text encoding mkvmerge must be told when it is
  // not one mkvmerge finds itself (UTF-8, or marked by a byte order mark).
  std::optional<std::string> sidecar;
  std::optional<std::string> sidecar_charset;
};

// A track's language as the file stores it, and as the probe proposes it:
// the language tag where there is one, else the code.
inline std::string stored_language(const ProbedTrack& t) {
  return t.language_ietf_stored && !t.language_ietf_stored->empty() ? *t.language_ietf_stored : t.language;
}
inline std::string proposed_language(const ProbedTrack& t) {
  return t.language_ietf && !t.language_ietf->empty() ? *t.language_ietf : t.language;
}

// The properties one track is to have once processed, as the user chose
// them: the language and the name when present, the roles always, the
// other flags when set.
struct TrackEdit {
  uint64_t track_id = 0;
  std::string track_uid;
  std::optional<std::string> language_ietf;
  std::optional<std::string> name;
  // Each flag of track_flags.hpp: a role (`bool forced`), and any other
  // flag, where none leaves it as stored (`std::optional<bool> original`).
#define TARNWICK_EDITED_ROLE(identified, proposed, proposed_key, stored, stored_key, edit, ...) bool edit = false;
#define TARNWICK_EDITED_FLAG(identified, member, key, edit, ...) std::optional<bool> edit;
  TARNWICK_TRACK_ROLES(TARNWICK_EDITED_ROLE)
  TARNWICK_TRACK_OTHER_FLAGS(TARNWICK_EDITED_FLAG)
#undef TARNWICK_EDITED_ROLE
#undef TARNWICK_EDITED_FLAG
};

struct ProbedFile {
  std::string path;
  std::string episode_name;
  double file_size_mb = 0;
  std::optional<uint64_t> duration_ns;
  std::vector<ProbedTrack> tracks;
  std::optional<std::string> title_tag;
  std::optional<std::string> segment_title;
  std::optional<std::string> date_released;
  std::optional<std::string> date_recorded;
  bool metadata_editable = false;
  bool tags_fragmented = false;
  // How many names the file has (hard links): more than one, and an edit
  // would change the others too. Looked at each time the file is identified.
  uint64_t hard_links = 1;
  // The file as it was when the tools began to read it: processing replaces,
  // edits or renames only that file. Not part of the JSON form: it holds for
  // this process alone (a plan read back takes the file's stamp once it
  // finds the file as planned).
  std::optional<platform::FileStamp> stamp;
  // What identifying it found wrong that does not stop it being processed
  // (a sidecar that could not be read).
  std::vector<std::string> warnings;
};

// A path with a message: identification failures, processing warnings and errors.
struct FileMessage {
  std::string path;
  std::string message;
  bool operator==(const FileMessage&) const = default;
};

// The records' tables: their JSON writer, readers, page types, the file
// list's columns and the pages' decoder of them all follow them.
const RecordFields<ProbedTrack>& probed_track_fields();
const RecordFields<ProbedFile>& probed_file_fields();
const RecordFields<FileMessage>& file_message_fields();

// The one JSON form of a record, written as text (replies, plans); members
// in the order of its table.
void write_json(JsonText& out, const ProbedFile& file);
// A JSON array of the records.
std::string probed_files_json(const std::vector<ProbedFile>& files);
// The same records in a fraction of the text, for the Stream Selector, in
// columns (core/record_columns.hpp) of the members the pages read:
// {"file_flags": [...], "track_flags": [...], "files": {columns},
// "tracks": {columns of every track of those files, in order; a file's
// "tracks" column says how many are its}, "total": n, "texts": [...]}, every
// text value a place in "texts". Only the `count` files from `from` on, so a
// long list can come in pieces; `total` counts them all.
std::string probed_files_rows_json(const std::vector<ProbedFile>& files, size_t from = 0,
                                   size_t count = std::numeric_limits<size_t>::max());
// The same form as a tree, for the few places that need one.
Json to_json(const ProbedFile& file);
// Reads back what to_json wrote; gives the fault text when `value` is not
// such a record.
std::variant<ProbedFile, std::string> read_probed_file(const Json& value);

Json to_json(const FileMessage& message);
Json to_json(const std::vector<FileMessage>& messages);

}  // namespace tarnwick
