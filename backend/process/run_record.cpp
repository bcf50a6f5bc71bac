/*
 * Turns the changes of one processing run into a text record in the runs folder, reads such
 * records back, and removes old ones. A table per record type names its JSON members, and the same
 * tables drive both writing and reading. RunRecorder gathers the changes: the first writes the
 * record whole, later ones append a line, and the bytes an edit overwrote go to a journal file
 * before the line that names them. Loading runs the other way, from id to path to text to lines to
 * fields, and a fault at any step comes back as a text. Pruning builds on the listing, which
 * builds on loading.
 */
#include "process/run_record.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <fstream>
#include <functional>

#include "core/record_fields.hpp"
#include "core/sweep.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "platform/process.hpp"
#include "probe/track_properties.hpp"
#include "process/selection.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// A run of some thousand files, each with its tracks twice over.
constexpr uint64_t kMaxRecordBytes = 64u << 20;
// The saved bytes with room for the rest, as a journal holds them.
constexpr uint64_t kMaxSavedBytes = kMaxJournalBytes + (1u << 20);
// record_path adds this to an id and list_run_records cuts it off again, so both must agree on it.
constexpr std::string_view kRecordSuffix = ".jsonl";

// ---- one table per record ----

// A member of a type of this record's own, written and read as given.
template <class R, class T>
Member<R> own_member(std::string_view key, T R::*pointer, std::function<void(JsonText&, const T&)> write,
                     std::function<T(const Json&)> read, bool may_be_null = false) {
  // Both closures copy the member pointer and the functions they need, because the tables that
  // hold them are static and outlive this call.
  return {Field<R>{key, may_be_null, [pointer, read](R& r, const Json& v) { r.*pointer = read(v); }},
          [pointer, write](JsonText& out, const R& r) { write(out, r.*pointer); }, "unknown"};
}

// One member for each flag of the property table, under its name.
Member<RecordedTrack> flag_member(std::string_view name) {
  // The closures keep `name` as a view, not a copy, so its characters must live as long as the
  // static table does.
  return {Field<RecordedTrack>{name, false,
                               [name](RecordedTrack& t, const Json& v) { t.flags[std::string(name)] = read_bool(v); }},
          [name](JsonText& out, const RecordedTrack& t) {
            // A flag that is not in the map is written as false, so a track's line carries every
            // flag of the property table. The lookup by string_view without building a string
            // works because the map compares with std::less<>.
            auto found = t.flags.find(name);
            out.value(found != t.flags.end() && found->second);
          },
          "boolean"};
}

const RecordFields<RecordedTrack>& track_fields() {
  using T = RecordedTrack;
  // Built once, on the first call. As a local static it is ready whenever change_fields asks for
  // it, whatever order other statics are set up in.
  static const RecordFields<T> fields{"RecordedTrack", "", [] {
                                        std::vector<Member<T>> made = {
                                            member("id", &T::id),
                                            member("type", &T::type),
                                            member("language", &T::language),
                                            member("name", &T::name),
                                        };
                                        // The flags follow the property table, so a new property
                                        // gets its member here without further code, and renaming
                                        // one changes the key that records are written with.
                                        for (const TrackProperty* flag : track_flags())
                                          made.push_back(flag_member(flag->name));
                                        return made;
                                      }()};
  return fields;
}

const RecordFields<platform::FileStamp>& stamp_fields() {
  using S = platform::FileStamp;
  static const RecordFields<S> fields{"FileStamp",
                                      "",
                                      {member("device", &S::device), member("inode", &S::inode),
                                       member("size", &S::size), member("modified_ns", &S::modified_ns),
                                       member("changed_ns", &S::changed_ns)}};
  return fields;
}

const RecordFields<platform::FileIdentity>& identity_fields() {
  using I = platform::FileIdentity;
  static const RecordFields<I> fields{
      "FileIdentity", "", {member("device", &I::device), member("inode", &I::inode), member("size", &I::size)}};
  return fields;
}

void write_trashed(JsonText& out, const std::optional<platform::TrashedFile>& trashed) {
  // A change without a trashed original is written as null, which is why change_fields declares
  // this member with may_be_null set to true.
  if (!trashed) {
    out.null();
    return;
  }
  out.begin_object();
  out.key("file").value(trashed->file.string());
  out.key("info").value(trashed->info.string());
  out.end_object();
}

std::optional<platform::TrashedFile> read_trashed(const Json& value) {
  static const std::vector<Field<platform::TrashedFile>> fields = {
      {"file", false, [](platform::TrashedFile& t, const Json& v) { t.file = read_string(v); }},
      {"info", false, [](platform::TrashedFile& t, const Json& v) { t.info = read_string(v); }},
  };
  return read_record(value, "TrashedFile", fields);
}

// The words of UndoNeeds, in the order of its values.
constexpr std::array<std::string_view, 4> kUndoWords = {"from_trash", "saved_bytes", "rename_back", "nothing"};

// The position of the word is the value: "rename_back" is found at 2, and UndoNeeds(2) is
// rename_back. A new value therefore needs its word at the same position in kUndoWords, and in the
// message below. Another word throws, which read_record_text turns into its error text.
UndoNeeds read_undo(const Json& value) {
  std::string word = read_string(value);
  for (size_t i = 0; i < kUndoWords.size(); ++i)
    if (kUndoWords[i] == word) return UndoNeeds(i);
  throw ReadFault{"expected one of from_trash, saved_bytes, rename_back, nothing"};
}

const RecordFields<FileChange>& change_fields() {
  using C = FileChange;
  // The nested tables are passed in for tracks, identity and stamp. The trashed file and the undo
  // value go through own_member instead, with their own write and read functions.
  static const RecordFields<C> fields{
      "FileChange",
      "",
      {member("action", &C::action), member("path_before", &C::path_before), member("path_after", &C::path_after),
       member("tracks_before", &C::tracks_before, track_fields()),
       member("tracks_after", &C::tracks_after, track_fields()), member("size_before", &C::size_before),
       member("size_after", &C::size_after), member("original", &C::original),
       own_member<C, std::optional<platform::TrashedFile>>("trashed", &C::trashed, write_trashed, read_trashed, true),
       member("original_identity", &C::original_identity, identity_fields()),
       member("stamp_after", &C::stamp_after, stamp_fields()),
       own_member<C, UndoNeeds>(
           "undo", &C::undo, [](JsonText& out, const UndoNeeds& u) { out.value(kUndoWords[size_t(u)]); }, read_undo),
       member("undo_refusal", &C::undo_refusal), member("saved_bytes", &C::saved_bytes)}};
  return fields;
}

// The record's first line: the run itself. Each further line is one file.
const RecordFields<RunRecord>& run_fields() {
  using R = RunRecord;
  // The run's `files` have no member here: record_text adds them as lines of their own, and
  // to_json as a list.
  static const RecordFields<R> fields{"RunRecord",
                                      "",
                                      {member("id", &R::id), member("started_ms", &R::started_ms),
                                       member("verb", &R::verb), member("undoes", &R::undoes)}};
  return fields;
}

// The newline is part of the format: read_record_text takes a line as complete only when it finds
// one. The JSON itself must hold no raw newline, or one record would be read as two.
template <class R>
std::string line_of(const R& record, const RecordFields<R>& fields) {
  JsonText out;
  write_record(out, record, fields);
  return out.take() + "\n";
}

// ---- the tracks ----


RecordedTrack as_stored(const ProbedTrack& t) {
  RecordedTrack out{t.id, t.track_type, stored_language(t), t.name, {}};
  // `t.*flag->stored` groups as `t.*(flag->stored)`: the table entry holds a pointer to the member
  // of the track that keeps this flag.
  for (const TrackProperty* flag : track_flags()) out.flags[std::string(flag->name)] = t.*flag->stored;
  return out;
}

// A file beside the video brings the roles it was found with.
RecordedTrack as_proposed(const ProbedTrack& t) {
  RecordedTrack out = as_stored(t);
  // Id, type and name stay as as_stored gave them. The language changes only when a non-empty IETF
  // one is there, while every flag is replaced by its proposed value.
  if (t.language_ietf && !t.language_ietf->empty()) out.language = *t.language_ietf;
  for (const TrackProperty* flag : track_flags()) out.flags[std::string(flag->name)] = t.*flag->proposed;
  return out;
}

// Works on its own copy of the track, so what the caller passed is unchanged.
RecordedTrack with_edit(RecordedTrack track, const TrackEdit& edit) {
  if (edit.language_ietf) track.language = *edit.language_ietf;
  for (const TrackProperty* flag : track_flags()) {
    auto& value = track.flags[std::string(flag->name)];
    // Two kinds of flag: one with `edit_flag` takes the edit's value in every case, the other
    // changes only when the edit has set its optional, and otherwise keeps the value the track
    // came with.
    if (flag->edit_flag) value = edit.*flag->edit_flag;
    else if (edit.*flag->edit_flag_when_set) value = *(edit.*flag->edit_flag_when_set);
  }
  // An unset name leaves the track's name alone, while an empty one removes it: "" becomes no
  // name, not a name of length zero.
  if (edit.name) track.name = edit.name->empty() ? std::nullopt : edit.name;
  return track;
}

std::optional<fs::path> record_path(const std::string& id) {
  auto folder = runs_folder();
  if (!folder) return std::nullopt;
  return *folder / (id + std::string(kRecordSuffix));
}

// An id names a file of the runs folder and nothing outside it.
bool plain_id(const std::string& id) {
  // Ids from new_run_id hold only these characters, so "20270102-152103-4711-0" passes. An empty
  // id or one with a dot or a slash does not.
  return !id.empty() && id.find_first_not_of("0123456789-") == std::string::npos;
}

// Sets apart runs that one process starts within the same second, whose time and process id are
// equal. Atomic, so that two threads cannot draw the same number.
std::atomic<uint64_t> next_run_number{0};

}  // namespace

std::vector<RecordedTrack> tracks_before(const ProbedFile& file) {
  std::vector<RecordedTrack> tracks;
  for (const auto& track : file.tracks)
    if (!is_sidecar(track)) tracks.push_back(as_stored(track));
  return tracks;
}

std::vector<RecordedTrack> tracks_after(const FileSelection& selection, const ProbedFile& file) {
  std::vector<RecordedTrack> tracks;
  // The order comes from the selection, not from the file. A track from a file beside the video
  // starts from its proposed values, any other from its stored ones, and the edit, if there is
  // one, is laid over either.
  for (const ProbedTrack* kept : kept_tracks_in_order(selection, file)) {
    RecordedTrack track = is_sidecar(*kept) ? as_proposed(*kept) : as_stored(*kept);
    const TrackEdit* edit = edit_of(selection, kept->id);
    tracks.push_back(edit ? with_edit(track, *edit) : track);
  }
  return tracks;
}

std::optional<fs::path> runs_folder() { return work_list_folder("runs"); }

// Wall-clock time, so it can jump when the system clock is set; it suits dating a run, not
// measuring one.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string new_run_id(int64_t started_ms) {
  using namespace std::chrono;
  // Split into a day and the time within it, both in UTC. For 90061000 ms that is one day and 3661
  // seconds, which gives "19700102-010101".
  const sys_time<milliseconds> time{milliseconds(started_ms)};
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{floor<seconds>(time - day)};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                int(clock.seconds().count()));
  return std::string(stamp) + "-" + std::to_string(platform::current_process_id()) + "-" +
         std::to_string(next_run_number++);
}

std::string record_text(const RunRecord& record) {
  std::string text = line_of(record, run_fields());
  for (const auto& change : record.files) text += line_of(change, change_fields());
  return text;
}

// Uses the same tables as record_text, so both forms have the same members; only the place of the
// files differs.
Json to_json(const RunRecord& record) {
  Json out = record_json(record, run_fields());
  out["files"] = Json::array();
  for (const auto& change : record.files) out["files"].push_back(record_json(change, change_fields()));
  return out;
}

std::variant<RunRecord, std::string> read_record_text(std::string_view text) {
  // A last line without its end was cut short by a kill: the files before it
  // are the run's.
  std::vector<std::string_view> lines;
  // Each pass takes the text up to the next newline and goes on behind it. "a\nb\nc" gives "a" and
  // "b"; the search from "c" finds no newline and ends the loop. The lines are views into `text`.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  if (lines.empty()) return std::string("is empty");
  try {
    // A JSON fault is rethrown as a ReadFault so that one catch covers both bad JSON and bad
    // fields. One faulty line fails the whole record, not just its file.
    auto parse = [](std::string_view line) {
      auto parsed = parse_external_json(line, Duplicates::refuse);
      if (auto* fault = std::get_if<JsonFault>(&parsed)) throw ReadFault{json_fault_text(*fault)};
      return std::get<Json>(std::move(parsed));
    };
    RunRecord record = read_record(parse(lines.front()), run_fields().reader);
    for (size_t i = 1; i < lines.size(); ++i)
      record.files.push_back(read_record(parse(lines[i]), change_fields().reader));
    return record;
  } catch (const ReadFault& fault) {
    // The texts begin with "is" so that load_run_record can put "the record of run <id>" in front.
    return "is " + fault.message;
  }
}

std::optional<std::string> store_run_record(const RunRecord& record) {
  auto path = record_path(record.id);
  if (!path) return "there is no local state folder";
  std::error_code ec;
  // The error is not looked at here: without the folder the write below fails, and its error is
  // returned. No value means the record is stored.
  fs::create_directories(path->parent_path(), ec);
  return write_file_atomically(*path, record_text(record));
}

std::variant<RunRecord, std::string> load_run_record(const std::string& id) {
  // Checked before the id becomes part of a path.
  if (!plain_id(id)) return "no run " + id;
  auto path = record_path(id);
  if (!path) return "there is no local state folder";
  std::error_code ec;
  if (!fs::exists(*path, ec)) return "no run " + id;
  std::string text;
  if (auto fault = platform::read_small_file(*path, kMaxRecordBytes, text)) return "the record of run " + id + " " + *fault;
  auto read = read_record_text(text);
  if (auto* fault = std::get_if<std::string>(&read)) return "the record of run " + id + " " + *fault;
  return read;
}

std::vector<RunRecord> list_run_records() {
  std::vector<RunRecord> records;
  auto folder = runs_folder();
  if (!folder) return records;
  std::error_code ec;
  // With an error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, so a user without any runs gets an empty list.
  for (const auto& entry : fs::directory_iterator(*folder, ec)) {
    std::string name = entry.path().filename().string();
    if (!name.ends_with(kRecordSuffix)) continue;
    // A record that cannot be read, or whose name is not a plain id, is left out without notice.
    auto loaded = load_run_record(name.substr(0, name.size() - kRecordSuffix.size()));
    if (auto* record = std::get_if<RunRecord>(&loaded)) records.push_back(std::move(*record));
  }
  std::sort(records.begin(), records.end(), [](const RunRecord& a, const RunRecord& b) {
    // Runs started in the same millisecond are ordered by id, so that the order does not depend on
    // how the folder is listed.
    return a.started_ms != b.started_ms ? a.started_ms < b.started_ms : a.id < b.id;
  });
  return records;
}

std::variant<std::string, std::string> store_saved_bytes(const std::string& run_id, size_t index,
                                                         const Journal& journal) {
  auto folder = runs_folder();
  // Both alternatives are strings, so only the index tells them apart: 0 is the name, 1 the error.
  // Callers must test index(), since the type says nothing.
  if (!folder) return std::variant<std::string, std::string>(std::in_place_index<1>, "there is no local state folder");
  std::error_code ec;
  fs::create_directories(*folder, ec);
  std::string name = run_id + "." + std::to_string(index) + ".journal";
  if (auto error = write_file_atomically(*folder / name, encode_journal(journal)))
    return std::variant<std::string, std::string>(std::in_place_index<1>, *error);
  return std::variant<std::string, std::string>(std::in_place_index<0>, name);
}

std::variant<Journal, std::string> load_saved_bytes(const std::string& name) {
  auto folder = runs_folder();
  if (!folder) return std::string("there is no local state folder");
  // Only a bare name with the ending that store_saved_bytes gives is accepted, since it is joined
  // to the runs folder below.
  if (name.find('/') != std::string::npos || !name.ends_with(".journal")) return "not saved bytes: " + name;
  std::string bytes;
  if (auto fault = platform::read_small_file(*folder / name, kMaxSavedBytes, bytes)) return "the saved bytes " + *fault;
  auto journal = decode_journal(bytes);
  if (!journal) return std::string("the saved bytes are damaged");
  return *journal;
}

RunRecorder::RunRecorder(std::string verb, std::optional<std::string> undoes) {
  // The start time must be set first, as the id is made from it. Nothing is written to disk until
  // the first add.
  record_.started_ms = now_ms();
  record_.id = new_run_id(record_.started_ms);
  record_.verb = std::move(verb);
  record_.undoes = std::move(undoes);
}

bool RunRecorder::add(FileChange change, const std::optional<Journal>& saved) {
  if (saved) {
    // The number of files so far is this change's index, so this must run before the change is
    // added to the list: the first file gets 0. Storing the bytes ahead of the record line means
    // that a line does not name bytes still to be written.
    auto stored = store_saved_bytes(record_.id, record_.files.size(), *saved);
    if (stored.index() == 0) {
      change.saved_bytes = std::get<0>(stored);
    } else {
      // The edit has already been made, so the change is still recorded, but as one that cannot be
      // undone and with the reason.
      change.undo = UndoNeeds::nothing;
      change.undo_refusal = "the bytes the edit overwrote could not be kept: " + std::get<1>(stored);
    }
  }
  // The first file writes the record whole; each further one adds its line,
  // so a long run costs what it changes and not that many times over.
  bool first = record_.files.empty();
  record_.files.push_back(std::move(change));
  // store_run_record returns an error text or nothing, hence the negation: true means written.
  if (first) return !store_run_record(record_);
  auto path = record_path(record_.id);
  if (!path) return false;
  std::ofstream out(*path, std::ios::binary | std::ios::app);
  out << line_of(record_.files.back(), change_fields());
  // Flushed before the state is tested, so that a failed write shows in the result and is not
  // found only when the stream closes.
  out.flush();
  return bool(out);
}

void prune_run_records(uint32_t keep_days, int64_t now) {
  auto folder = runs_folder();
  if (!folder) return;
  // Widened before multiplying: 50 days are 4320000000 ms, more than 32 bits hold. A run started
  // exactly at the limit is kept.
  const int64_t oldest_kept = now - int64_t(keep_days) * 24 * 3600 * 1000;
  auto records = list_run_records();
  // A file in the Trash that a kept run still names stays there.
  std::set<fs::path> still_named;
  // A pass of its own, because every kept run must be known before anything is deleted.
  for (const auto& record : records)
    if (record.started_ms >= oldest_kept)
      for (const auto& change : record.files)
        if (change.trashed) still_named.insert(change.trashed->file);
  for (const auto& record : records) {
    if (record.started_ms >= oldest_kept) continue;
    std::error_code ignored;
    for (const auto& change : record.files) {
      const auto& id = change.original_identity;
      // Device and inode are compared as well as the path, so that another file now at that place
      // in the Trash is not deleted for the original.
      if (change.trashed && !still_named.count(change.trashed->file) &&
          platform::still_in_trash(*change.trashed, id.device, id.inode))
        platform::delete_from_trash(*change.trashed);
      if (change.saved_bytes) fs::remove(*folder / *change.saved_bytes, ignored);
    }
    // The record goes last: if the process ends before this, the next prune still finds it and
    // what it names.
    if (auto path = record_path(record.id)) fs::remove(*path, ignored);
  }
}

}  // namespace tarnwick
