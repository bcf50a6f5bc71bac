/*
 * Builds the JSON form of track edits, file selections, run results and message lists, one
 * overload per type, the larger ones calling the smaller. An absent optional takes one of two
 * forms: most keep their key with null, while an edit's default_track and original and a
 * selection's track_order lose the key altogether.
 */
#include "process/records.hpp"

namespace tarnwick {

namespace {
Json to_json(const std::vector<RetainedTrack>& tracks) {
  return json_array(tracks, [](const RetainedTrack& t) {
    return Json{{"language", t.language},
                {"language_ietf", t.language_ietf ? Json(*t.language_ietf) : Json(nullptr)},
                {"default_track", t.default_track}};
  });
}

// Only an absent text becomes null; an empty one stays an empty string, so the two remain
// distinct.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
}  // namespace

// Field order as the reader's table and the pages' builder have it.
// The flags and the order left alone are left out, as the pages leave them.
Json to_json(const TrackEdit& e) {
  Json out{{"track_id", e.track_id},
           {"track_uid", e.track_uid},
           {"language_ietf", optional_text(e.language_ietf)},
           {"forced", e.forced},
           {"hearing_impaired", e.hearing_impaired},
           {"commentary", e.commentary},
           {"text_descriptions", e.text_descriptions},
           {"name", optional_text(e.name)}};
  // Tests presence, not value: an edit that clears the flag holds false and is written as false.
  if (e.default_track) out["default_track"] = *e.default_track;
  if (e.original) out["original"] = *e.original;
  return out;
}

Json to_json(const FileSelection& s) {
  Json edits = Json::array();
  for (const auto& edit : s.track_edits) edits.push_back(to_json(edit));
  Json out{{"probe_index", s.probe_index},
           {"input_path", s.input_path},
           {"episode_stem", optional_text(s.episode_stem)},
           {"title", s.title},
           {"title_staged", s.title_staged},
           {"date", optional_text(s.date)},
           {"selected_track_ids", s.selected_track_ids},
           {"track_edits", std::move(edits)}};
  if (s.track_order) out["track_order"] = *s.track_order;
  return out;
}

// The output size is a number, so it makes its own null instead of going through optional_text.
Json to_json(const ProcessResult& r) {
  return Json{{"episode_name", r.episode_name},
              {"input_path", r.input_path},
              {"input_size_mb", r.input_size_mb},
              {"output_path", r.output_path},
              {"output_size_mb", r.output_size_mb ? Json(*r.output_size_mb) : Json(nullptr)},
              {"status", r.status},
              {"retained_video", to_json(r.retained_video)},
              {"retained_audio", to_json(r.retained_audio)},
              {"retained_subs", to_json(r.retained_subs)},
              {"note", optional_text(r.note)},
              {"message", optional_text(r.message)}};
}

Json to_json(const MessageLists& lists) {
  // The qualified name finds the overloads declared in tarnwick itself and passes over the one in
  // the unnamed namespace.
  return Json{{"errors", tarnwick::to_json(lists.errors)},
              {"warnings", tarnwick::to_json(lists.warnings)}};
}

}  // namespace tarnwick
