/*
 * Completes partial JSON by laying the given members over a serialised start record.
 * probed_file_from does this for each track, then passes the whole through the real reader.
 */
#include "support/records.hpp"

#include <gtest/gtest.h>

namespace testing_support {

using tarnwick::Json;

namespace {

Json merged(Json base, const Json& changes) {
  // Replaces top-level members whole; nested objects are not merged.
  for (const auto& [key, item] : changes.items()) base[key] = item;
  return base;
}

}  // namespace

Json track_edit_json(const tarnwick::TrackEdit& base, const Json& changes) {
  return merged(tarnwick::to_json(base), changes);
}

Json probed_track_json(const Json& changes) {
  static const Json start = tarnwick::record_json(tarnwick::ProbedTrack{}, tarnwick::probed_track_fields());
  return merged(start, changes);
}

tarnwick::ProbedFile probed_file_from(const Json& file) {
  Json whole = file;
  for (auto& track : whole.at("tracks")) track = probed_track_json(track);
  auto read = tarnwick::read_probed_file(whole);
  // ADD_FAILURE marks the test failed without stopping it, so an empty record is still returned.
  if (auto* fault = std::get_if<std::string>(&read)) {
    ADD_FAILURE() << *fault;
    return {};
  }
  return std::get<tarnwick::ProbedFile>(std::move(read));
}

}  // namespace testing_support
