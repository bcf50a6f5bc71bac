#pragma once
// The part of `mkvmerge --identify --identification-format json` that the
// probe reads. Unknown keys are skipped; a listed key that is missing, given
// twice or of the wrong type fails the whole document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "probe/track_flags.hpp"

namespace tarnwick {

struct MkvTrackProps {
  uint64_t uid = 0;
  std::string language;
  std::optional<std::string> language_ietf;
  std::optional<std::string> track_name;
  // Each flag of track_flags.hpp, under its key: `bool forced_track`.
#define TARNWICK_IDENTIFIED_FLAG(identified, ...) bool identified = false;
  TARNWICK_TRACK_ROLES(TARNWICK_IDENTIFIED_FLAG)
  TARNWICK_TRACK_OTHER_FLAGS(TARNWICK_IDENTIFIED_FLAG)
#undef TARNWICK_IDENTIFIED_FLAG
  std::optional<std::string> tag_bps;
};

struct MkvTrack {
  uint64_t id = 0;
  std::string type;
  std::optional<std::string> codec;
  MkvTrackProps properties;
};

struct MkvContainerProps {
  std::optional<std::string> title;
  std::optional<uint64_t> duration;
};

struct MkvContainer {
  MkvContainerProps properties;
  std::optional<std::string> type;
};

struct MkvOutput {
  MkvContainer container;
  std::vector<MkvTrack> tracks;
};

// Reads the document, or gives the fault and where it was found:
// "missing field `tracks` at line 1 column 20".
std::variant<MkvOutput, std::string> read_identification(std::string_view text);

}  // namespace tarnwick
