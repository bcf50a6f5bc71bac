/*
 * Writes probed files as JSON text and reads such records back from parsed JSON. The full list,
 * the window of rows and the single-file form share one writer, write_json, which hands each track
 * to write_track. Reading runs a table of named fields per record type through read_record, and a
 * ReadFault raised on the way comes out of read_probed_file as its message. The two directions
 * agree only through their key strings, so a key renamed in a writer must be renamed in the
 * matching table too.
 */
#include "probe/records.hpp"

#include <algorithm>

#include "core/record_reader.hpp"

namespace tarnwick {

namespace {

// Two keys differ from the members behind them: audio_description and audio_description_stored
// carry text_descriptions and text_descriptions_stored. read_probed_track maps them back the same
// way, so the members can be renamed freely but the keys cannot.
void write_track(JsonText& out, const ProbedTrack& t) {
  out.begin_object()
      .key("id").value(t.id)
      .key("uid").value(t.uid)
      .key("track_type").value(t.track_type)
      .key("language").value(t.language)
      .key("language_ietf").value(t.language_ietf)
      .key("language_ietf_stored").value(t.language_ietf_stored)
      .key("codec").value(t.codec)
      .key("name").value(t.name)
      .key("hearing_impaired").value(t.hearing_impaired)
      .key("hearing_impaired_stored").value(t.hearing_impaired_stored)
      .key("audio_description").value(t.text_descriptions)
      .key("audio_description_stored").value(t.text_descriptions_stored)
      .key("commentary").value(t.commentary)
      .key("commentary_stored").value(t.commentary_stored)
      .key("forced").value(t.forced)
      .key("forced_stored").value(t.forced_stored)
      .key("default_track").value(t.default_track)
      .key("original").value(t.original)
      .key("bitrate_bps").value(t.bitrate_bps)
      .key("sidecar").value(t.sidecar)
      .key("sidecar_charset").value(t.sidecar_charset)
      .end_object();
}

}  // namespace

void write_json(JsonText& out, const ProbedFile& f) {
  out.begin_object()
      .key("path").value(f.path)
      .key("episode_name").value(f.episode_name)
      .key("file_size_mb").value(f.file_size_mb)
      .key("duration_ns").value(f.duration_ns)
      .key("tracks").begin_array();
  // The array is opened and closed outside the loop, so a file without tracks still gets an empty
  // list rather than a missing key. The same goes for the warnings below.
  for (const auto& track : f.tracks) write_track(out, track);
  out.end_array()
      .key("title_tag").value(f.title_tag)
      .key("segment_title").value(f.segment_title)
      .key("date_released").value(f.date_released)
      .key("date_recorded").value(f.date_recorded)
      .key("metadata_editable").value(f.metadata_editable)
      .key("tags_fragmented").value(f.tags_fragmented)
      .key("warnings").begin_array();
  for (const auto& warning : f.warnings) out.value(warning);
  out.end_array().key("hard_links").value(f.hard_links).end_object();
}

std::string probed_files_json(const std::vector<ProbedFile>& files) {
  JsonText out;
  out.begin_array();
  // The text of many thousand records runs to tens of MB: it grows once, by
  // what the first records took, instead of doubling (a copy and a half of
  // it held at each step).
  constexpr size_t kSample = 64;
  for (size_t i = 0; i < files.size(); ++i) {
    // Reached once, when 64 records are written and the 65th is next, so a list of 64 files or
    // fewer reserves nothing. If those 64 took 640,000 bytes and there are 10,000 files, this
    // gives 10,000 bytes a record, 100,000,000 for the list and 112,500,000 with the extra eighth,
    // which leaves room for later records that run longer than the first ones.
    if (i == kSample) out.reserve(out.text().size() / kSample * files.size() * 9 / 8);
    write_json(out, files[i]);
  }
  out.end_array();
  return out.take();
}

// Writes one window of the list as an object of key names, rows and the total. The key names are
// collected while the rows are written, so the rows have to be complete before the outer object is
// begun.
std::string probed_files_rows_json(const std::vector<ProbedFile>& files, size_t from, size_t count) {
  JsonText rows(JsonText::Shape::rows);
  rows.begin_array();
  // Both minimums keep the unsigned arithmetic from wrapping. With 12 files, from 10 and count 5,
  // 2 files remain and end is 12. With from 20 the remainder is 0, end equals from and the loop
  // does not run. A huge count is cut to the remainder before it is added.
  const size_t end = from + std::min(count, files.size() - std::min(from, files.size()));
  for (size_t index = from; index < end; ++index) write_json(rows, files[index]);
  rows.end_array();
  // depth 2: a file inside the list; depth 4: a track inside a file's list
  auto names = [](JsonText& out, const std::vector<std::string>& list) {
    out.begin_array();
    for (const auto& name : list) out.value(name);
    out.end_array();
  };
  JsonText out;
  out.begin_object().key("file_keys");
  // Depth counts open brackets: the list is 1, a file 2, its tracks array 3 and a track 4.
  // Wrapping either level in another object or array would shift these numbers.
  names(out, rows.names_at(2));
  out.key("track_keys");
  names(out, rows.names_at(4));
  // The total is the size of the whole list, not of this window, so a caller can tell how many
  // rows lie outside it.
  out.key("files").raw(rows.text()).key("total").value(uint64_t(files.size())).end_object();
  return out.take();
}

// Goes through the text and parses it again, so that the value has the very keys write_json gives.
// It costs a write and a parse for each call.
Json to_json(const ProbedFile& file) {
  JsonText out;
  write_json(out, file);
  return Json::parse(out.text());
}

namespace {

ProbedTrack read_probed_track(const Json& value) {
  using T = ProbedTrack;
  // Built on the first call and shared by later ones, which works because the setters capture
  // nothing and get the record to fill as an argument.
  static const std::vector<Field<T>> fields = {
      {"id", false, [](T& t, const Json& v) { t.id = read_u64(v); }},
      {"uid", false, [](T& t, const Json& v) { t.uid = read_string(v); }},
      {"track_type", false, [](T& t, const Json& v) { t.track_type = read_string(v); }},
      {"language", false, [](T& t, const Json& v) { t.language = read_string(v); }},
      {"language_ietf", true, [](T& t, const Json& v) { t.language_ietf = read_string(v); }},
      {"language_ietf_stored", true, [](T& t, const Json& v) { t.language_ietf_stored = read_string(v); }},
      {"codec", false, [](T& t, const Json& v) { t.codec = read_string(v); }},
      {"name", true, [](T& t, const Json& v) { t.name = read_string(v); }},
      {"hearing_impaired", false, [](T& t, const Json& v) { t.hearing_impaired = read_bool(v); }},
      {"hearing_impaired_stored", false, [](T& t, const Json& v) { t.hearing_impaired_stored = read_bool(v); }},
      {"audio_description", false, [](T& t, const Json& v) { t.text_descriptions = read_bool(v); }},
      {"audio_description_stored", false, [](T& t, const Json& v) { t.text_descriptions_stored = read_bool(v); }},
      {"commentary", false, [](T& t, const Json& v) { t.commentary = read_bool(v); }},
      {"commentary_stored", false, [](T& t, const Json& v) { t.commentary_stored = read_bool(v); }},
      {"forced", false, [](T& t, const Json& v) { t.forced = read_bool(v); }},
      {"forced_stored", false, [](T& t, const Json& v) { t.forced_stored = read_bool(v); }},
      // Plans saved before these flags were read leave them out.
      absent_or("default_track", &T::default_track),
      absent_or("original", &T::original),
      {"bitrate_bps", true, [](T& t, const Json& v) { t.bitrate_bps = read_u64(v); }},
      // Plans saved before sidecars were read leave these out.
      absent_or("sidecar", &T::sidecar),
      absent_or("sidecar_charset", &T::sidecar_charset),
  };
  return read_record(value, "ProbedTrack", fields);
}

ProbedFile read_probed_file_record(const Json& value) {
  using F = ProbedFile;
  // The tracks entry passes read_probed_track to read_sequence, which nests the track table inside
  // this one. A field added to ProbedFile needs an entry here as well as a line in write_json, and
  // absent_or if plans already saved lack it.
  static const std::vector<Field<F>> fields = {
      {"path", false, [](F& f, const Json& v) { f.path = read_string(v); }},
      {"episode_name", false, [](F& f, const Json& v) { f.episode_name = read_string(v); }},
      {"file_size_mb", false, [](F& f, const Json& v) { f.file_size_mb = read_f64(v); }},
      {"duration_ns", true, [](F& f, const Json& v) { f.duration_ns = read_u64(v); }},
      {"tracks", false, [](F& f, const Json& v) { f.tracks = read_sequence<ProbedTrack>(v, read_probed_track); }},
      {"title_tag", true, [](F& f, const Json& v) { f.title_tag = read_string(v); }},
      {"segment_title", true, [](F& f, const Json& v) { f.segment_title = read_string(v); }},
      {"date_released", true, [](F& f, const Json& v) { f.date_released = read_string(v); }},
      {"date_recorded", true, [](F& f, const Json& v) { f.date_recorded = read_string(v); }},
      {"metadata_editable", false, [](F& f, const Json& v) { f.metadata_editable = read_bool(v); }},
      {"tags_fragmented", false, [](F& f, const Json& v) { f.tags_fragmented = read_bool(v); }},
      {"warnings", true, [](F& f, const Json& v) { f.warnings = read_sequence<std::string>(v, read_string); }},
      // Plans saved before links were counted leave it out.
      absent_or("hard_links", &F::hard_links),
  };
  return read_record(value, "ProbedFile", fields);
}

}  // namespace

// Only a ReadFault becomes the string alternative; an exception of another type passes on to the
// caller. A record that fails partway is dropped, so the caller gets either a file that was read
// to its end or a message.
std::variant<ProbedFile, std::string> read_probed_file(const Json& value) {
  try {
    return read_probed_file_record(value);
  } catch (const ReadFault& fault) {
    return fault.message;
  }
}

Json to_json(const FileMessage& m) { return Json{{"path", m.path}, {"message", m.message}}; }

Json to_json(const std::vector<FileMessage>& messages) { return json_array(messages); }

}  // namespace tarnwick
