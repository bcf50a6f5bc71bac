#include "probe/records.hpp"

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
  Json tracks = Json::array();
  for (const auto& track : f.tracks) tracks.push_back(to_json(track));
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

Json to_json(const FileMessage& m) { return Json{{"path", m.path}, {"message", m.message}}; }

Json to_json(const std::vector<FileMessage>& messages) {
  Json out = Json::array();
  for (const auto& m : messages) out.push_back(to_json(m));
  return out;
}

}  // namespace tarnwick
