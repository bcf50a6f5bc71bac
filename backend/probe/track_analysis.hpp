#pragma once
// What the probe proposes for each track: the normalized language, the four
// roles, and the forced-subtitle estimate. Pure functions of one file's
// identification and its frame counts.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/identification.hpp"
#include "probe/probed_files.hpp"

namespace tarnwick {

struct NormalizedLanguage {
  std::string language;
  std::optional<std::string> language_ietf;
};

// `language` and `language_ietf` of a track's properties, normalized.
NormalizedLanguage normalize_language(std::string_view language, const std::optional<std::string>& language_ietf);

struct Roles {
  bool hearing_impaired = false;
  bool text_descriptions = false;
  bool commentary = false;
  bool forced = false;
  bool operator==(const Roles&) const = default;
};

// The stored flags, strengthened by keywords in the track name.
Roles classify_roles(const MkvTrackProps& properties);

enum class CodecFamily { Pgs, Vobsub, Srt, Ass };

std::optional<CodecFamily> codec_family(std::string_view codec);

// One ProbedTrack from the identification, before the forced estimate.
ProbedTrack probed_track(const MkvTrack& track);

// Marks as forced the subtitle track that carries few events for the running
// time, or far fewer than its sibling of the same language and codec family.
// `id_map` is track id -> UID, `frames` UID -> NUMBER_OF_FRAMES.
void estimate_forced_subtitles(std::vector<ProbedTrack>& tracks, std::optional<uint64_t> duration_ns,
                               const std::map<uint64_t, uint64_t>& id_map,
                               const std::map<uint64_t, uint64_t>& frames);

}  // namespace tarnwick
