#pragma once
// Checking a finished file before it takes the original's place: it must
// hold the tracks the user kept, in order, and last as long as expected.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "probe/identification.hpp"
#include "probe/track_properties.hpp"
#include "process/process_run.hpp"

namespace tarnwick {

struct ExpectedFlag {
  const TrackProperty* flag = nullptr;
  bool on = false;
};

struct ExpectedTrack {
  std::string type;  // "video", "audio", "subtitles"
  uint64_t uid = 0;  // 0: any (a remux may give new ones)
  // The flags the processing wrote, as it wrote them.
  std::vector<ExpectedFlag> flags = {};
};

struct ExpectedContent {
  std::vector<ExpectedTrack> tracks;  // in the output's order
  std::optional<uint64_t> duration_ns;
  bool may_end_earlier = false;  // a dropped track may have been the longest
  bool may_end_later = false;    // an added sidecar may run past the video
};

// A remux output: the kept tracks with the added sidecars among them, not
// longer than the original unless a sidecar was added.
ExpectedContent expected_remux(const ProcessJob& job);

// A file edited in place: every track, the same UIDs, the same duration.
ExpectedContent expected_edit(const ProcessJob& job);

// What differs, in a few words ("expected 3 tracks, found 2"); none when
// the identification matches.
std::optional<std::string> content_mismatch(const MkvOutput& found, const ExpectedContent& expected);

// Identifies `file` with mkvmerge and compares it, then checks that every
// seek head entry points at an element of the id it names; the
// identification's failure or the mismatch, none when the file is as
// expected.
std::optional<std::string> verify_output(const std::filesystem::path& file, const ExpectedContent& expected,
                                         const std::filesystem::path& mkvmerge,
                                         const std::shared_ptr<ChildJob>& child_job);

}  // namespace tarnwick
