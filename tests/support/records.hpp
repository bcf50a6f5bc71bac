#pragma once
// Whole records as the backend's writers write them, for tests that hand a
// reader a record and care about a few of its members: every other member
// comes with the record's start value, so a member added to a table (a new
// track flag) needs no test to spell it out.
#include "core/json.hpp"
#include "probe/probed_files.hpp"
#include "process/choices_and_results.hpp"

namespace testing_support {

// `base` as the writer writes it, with `changes` in place of its members.
tarnwick::Json track_edit_json(const tarnwick::TrackEdit& base, const tarnwick::Json& changes = tarnwick::Json::object());

// A track as a start-value ProbedTrack is written, with `changes` in place.
tarnwick::Json probed_track_json(const tarnwick::Json& changes);

// `file` with each of its tracks put onto a start-value track; read back
// as a record (a fault fails the test).
tarnwick::ProbedFile probed_file_from(const tarnwick::Json& file);

}  // namespace testing_support
