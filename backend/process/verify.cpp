/*
 * Works out what a finished file should hold and compares that with what mkvmerge reports.
 * expected_remux() and expected_edit() turn a job into an ExpectedContent through one shared
 * builder, and verify_output() identifies the file and hands both to content_mismatch(). Each
 * check returns the first difference as text, or none, so the first text returned ends the
 * verification.
 */
#include "process/verify.hpp"

#include <algorithm>
#include <cstdio>

#include "core/text.hpp"
#include "probe/probe_run.hpp"
#include "process/matroska_layout.hpp"
#include "process/selection.hpp"

namespace tarnwick {

namespace {

// Containers round a duration differently (a frame, a timestamp scale):
// half a second, or 1 % of a long file, is still the same length.
constexpr uint64_t kDurationToleranceNs = 500'000'000;
constexpr uint64_t kDurationTolerancePercent = 1;

std::string seconds_text(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / 1e9);
  return text;
}

// A UID that is missing or does not read as a number becomes 0, which content_mismatch() takes as
// "any track will do".
uint64_t uid_number(const std::string& uid) { return read_unsigned<uint64_t>(uid).value_or(0); }

ExpectedContent expected_tracks(const ProcessJob& job, bool same_uids) {
  ExpectedContent expected;
  for (const ProbedTrack* track : kept_tracks_in_order(job.selection, job.file)) {
    ExpectedTrack want{track->track_type, same_uids ? uid_number(track->uid) : 0};
    // Only flags the user edited are expected; one left alone is not compared, whatever the output
    // says.
    if (const TrackEdit* edit = edit_of(job.selection, track->id))
      for (const TrackProperty* flag : track_flags())
        if (auto value = edit_value(*flag, *edit)) want.flags.push_back({flag, *value == "1"});
    expected.tracks.push_back(want);
  }
  expected.duration_ns = job.file.duration_ns;
  return expected;
}

std::optional<std::string> duration_mismatch(std::optional<uint64_t> found, const ExpectedContent& expected) {
  // With no duration known for the original there is nothing to compare, so any length passes.
  if (!expected.duration_ns) return std::nullopt;
  if (!found) return "no duration, expected " + seconds_text(*expected.duration_ns);
  uint64_t want = *expected.duration_ns;
  // The larger bound holds: 1 % of a 7200 s film allows 72 s, while 1 % of a 20 s clip is 0.2 s,
  // so the half second applies. The two meet at 50 s.
  uint64_t tolerance = std::max(kDurationToleranceNs, want / 100 * kDurationTolerancePercent);
  // Both tests add the tolerance instead of subtracting durations, since an unsigned difference
  // would wrap below zero. With 10 s wanted, 9.4 s is too short: 9.4 + 0.5 < 10.
  bool too_long = !expected.may_end_later && *found > want + tolerance;
  bool too_short = !expected.may_end_earlier && *found + tolerance < want;
  if (!too_long && !too_short) return std::nullopt;
  return "duration " + seconds_text(*found) + ", expected " + seconds_text(want);
}

}  // namespace

ExpectedContent expected_remux(const ProcessJob& job) {
  ExpectedContent expected = expected_tracks(job, false);
  expected.may_end_earlier = drops_tracks(job.selection, job.file);
  expected.may_end_later = adds_sidecars(job.selection, job.file);
  return expected;
}

ExpectedContent expected_edit(const ProcessJob& job) { return expected_tracks(job, true); }

std::optional<std::string> content_mismatch(const MkvOutput& found, const ExpectedContent& expected) {
  // Counts are compared first because the loop below uses one index for both lists.
  if (found.tracks.size() != expected.tracks.size())
    return "expected " + std::to_string(expected.tracks.size()) + " tracks, found " +
           std::to_string(found.tracks.size());
  for (size_t i = 0; i < found.tracks.size(); ++i) {
    const MkvTrack& track = found.tracks[i];
    const ExpectedTrack& want = expected.tracks[i];
    std::string which = "track " + std::to_string(i);
    if (track.type != want.type) return which + " is " + track.type + ", expected " + want.type;
    if (want.uid != 0 && track.properties.uid != want.uid) return which + " is not the original track";
    for (const auto& [flag, on] : want.flags)
      if (track.properties.*flag->identified_flag != on)
        return which + (on ? " lacks the " : " still has the ") + std::string(label_for(*flag, want.type)) + " flag";
  }
  return duration_mismatch(found.container.properties.duration, expected);
}

std::optional<std::string> verify_output(const std::filesystem::path& file, const ExpectedContent& expected,
                                         const std::filesystem::path& mkvmerge,
                                         const std::shared_ptr<ChildJob>& child_job) {
  auto identified = identify_file(file, mkvmerge, child_job);
  // A file that mkvmerge cannot identify gives no content to compare, so its failure is the
  // answer.
  if (auto* failure = std::get_if<std::string>(&identified)) return *failure;
  if (auto mismatch = content_mismatch(std::get<MkvOutput>(identified), expected)) return mismatch;
  // A player follows the seek heads to the header; one that points astray
  // makes the file unplayable there even though mkvmerge reads it.
  return seek_head_fault(file);
}

}  // namespace tarnwick
