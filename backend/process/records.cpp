#include "process/records.hpp"

namespace tarnwick {

namespace {
Json to_json(const std::vector<RetainedTrack>& tracks) {
  return json_array(tracks, [](const RetainedTrack& t) {
    return Json{{"language", t.language}, {"language_ietf", t.language_ietf ? Json(*t.language_ietf) : Json(nullptr)}};
  });
}
}  // namespace

Json to_json(const ProcessResult& r) {
  return Json{{"episode_name", r.episode_name},
              {"input_path", r.input_path},
              {"input_size_mb", r.input_size_mb},
              {"output_path", r.output_path},
              {"output_size_mb", r.output_size_mb ? Json(*r.output_size_mb) : Json(nullptr)},
              {"status", r.status},
              {"retained_video", to_json(r.retained_video)},
              {"retained_audio", to_json(r.retained_audio)},
              {"retained_subs", to_json(r.retained_subs)}};
}

Json to_json(const MessageLists& lists) {
  return Json{{"errors", tarnwick::to_json(lists.errors)},
              {"warnings", tarnwick::to_json(lists.warnings)}};
}

}  // namespace tarnwick
