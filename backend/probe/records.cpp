#include "probe/records.hpp"

#include "core/record_reader.hpp"

namespace tarnwick {

namespace {
template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}
}  // namespace

Json to_json(const ProbedTrack& t) {
  return Json{{"id", t.id},
              {"uid", t.uid},
              {"track_type", t.track_type},
              {"language", t.language},
              {"language_ietf", optional_json(t.language_ietf)},
              {"language_ietf_stored", optional_json(t.language_ietf_stored)},
              {"codec", t.codec},
              {"name", optional_json(t.name)},
              {"hearing_impaired", t.hearing_impaired},
              {"hearing_impaired_stored", t.hearing_impaired_stored},
              {"audio_description", t.audio_description},
              {"audio_description_stored", t.audio_description_stored},
              {"commentary", t.commentary},
              {"commentary_stored", t.commentary_stored},
              {"forced", t.forced},
              {"forced_stored", t.forced_stored},
              {"bitrate_bps", optional_json(t.bitrate_bps)}};
}

Json to_json(const ProbedFile& f) {
  Json tracks = json_array(f.tracks, [](const ProbedTrack& track) { return to_json(track); });
  return Json{{"path", f.path},
              {"episode_name", f.episode_name},
              {"file_size_mb", f.file_size_mb},
              {"duration_ns", optional_json(f.duration_ns)},
              {"tracks", std::move(tracks)},
              {"title_tag", optional_json(f.title_tag)},
              {"segment_title", optional_json(f.segment_title)},
              {"date_released", optional_json(f.date_released)},
              {"date_recorded", optional_json(f.date_recorded)},
              {"metadata_editable", f.metadata_editable},
              {"tags_fragmented", f.tags_fragmented}};
}

namespace {

ProbedTrack read_probed_track(const Json& value) {
  using T = ProbedTrack;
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
      {"audio_description", false, [](T& t, const Json& v) { t.audio_description = read_bool(v); }},
      {"audio_description_stored", false, [](T& t, const Json& v) { t.audio_description_stored = read_bool(v); }},
      {"commentary", false, [](T& t, const Json& v) { t.commentary = read_bool(v); }},
      {"commentary_stored", false, [](T& t, const Json& v) { t.commentary_stored = read_bool(v); }},
      {"forced", false, [](T& t, const Json& v) { t.forced = read_bool(v); }},
      {"forced_stored", false, [](T& t, const Json& v) { t.forced_stored = read_bool(v); }},
      {"bitrate_bps", true, [](T& t, const Json& v) { t.bitrate_bps = read_u64(v); }},
  };
  return read_record(value, "ProbedTrack", fields);
}

ProbedFile read_probed_file_record(const Json& value) {
  using F = ProbedFile;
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
  };
  return read_record(value, "ProbedFile", fields);
}

}  // namespace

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
