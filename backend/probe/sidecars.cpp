/*
 * Turns a sidecar file's identification into a probed track, and examines the raw bytes of text
 * subtitles for their encoding and number of events. sidecar_track overwrites the identified
 * properties with what the file name says and then calls probed_track, so a sidecar goes through
 * the same language and role rules as a track inside a video. The byte functions work on what they
 * are given and keep no state between calls.
 */
#include "probe/sidecars.hpp"

#include <cctype>
#include <memory>

#include <uchardet.h>

#include "core/text.hpp"
#include "probe/languages.hpp"
#include "probe/track_analysis.hpp"

namespace tarnwick {

namespace {

bool starts_with_byte_order_mark(std::string_view bytes) {
  for (std::string_view mark : {std::string_view("\xEF\xBB\xBF"), std::string_view("\xFF\xFE"),
                                std::string_view("\xFE\xFF")})
    if (bytes.starts_with(mark)) return true;
  return false;
}

uint64_t lines_starting_with(std::string_view bytes, std::string_view start) {
  uint64_t count = 0;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = std::min(bytes.find('\n', at), bytes.size());
    // On a blank line this finds a character of a later line, or none, and the comparison with end
    // then rejects it.
    size_t first = bytes.find_first_not_of(" \t", at);
    if (first < end && bytes.substr(first, end - first).starts_with(start)) ++count;
    at = end + 1;
  }
  return count;
}

// Counts matches that do not overlap. The part must not be empty, or the search would never move
// forward.
uint64_t times_found(std::string_view bytes, std::string_view part) {
  uint64_t count = 0;
  for (size_t at = bytes.find(part); at != std::string_view::npos; at = bytes.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace

bool is_text_subtitle(std::string_view extension) {
  return takes_sub_charset(extension) || to_lower_ascii(extension) == "vtt";
}

bool takes_sub_charset(std::string_view extension) {
  std::string lower = to_lower_ascii(extension);
  return lower == "srt" || lower == "ass" || lower == "ssa";
}

std::optional<std::string> subtitle_charset(std::string_view bytes) {
  if (starts_with_byte_order_mark(bytes) || is_valid_utf8(bytes)) return std::nullopt;
  // The deleter frees the detector on each way out below, the early returns included.
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                                           uchardet_delete);
  if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  // The detector settles on its answer only when told that the data has ended, so this has to
  // precede the question for the charset.
  uchardet_data_end(detector.get());
  std::string found = uchardet_get_charset(detector.get());
  std::string upper = found;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An empty name means that the detector reached no answer.
  if (upper.empty() || upper == "ASCII" || upper == "UTF-8") return std::nullopt;
  return upper;
}

uint64_t subtitle_entries(std::string_view bytes, std::string_view extension) {
  std::string lower = to_lower_ascii(extension);
  if (lower == "ass" || lower == "ssa") return lines_starting_with(bytes, "Dialogue:");
  return times_found(bytes, "-->");
}

std::variant<ProbedTrack, std::string> sidecar_track(const MkvOutput& identification, const SidecarName& name,
                                                     const std::string& path, uint64_t id) {
  const MkvTrack* first = nullptr;
  for (const auto& track : identification.tracks)
    if (track.type == name.track_type) {
      first = &track;
      break;
    }
  std::string shown = "sidecar not added: " + path + " ";
  if (!first) return shown + "holds no " + name.track_type + " track";
  // Ids count from 0, so another id means that something precedes the wanted track: with video as
  // 0 and audio as 1, an audio sidecar is refused.
  if (first->id != 0) return shown + "holds other tracks before its " + name.track_type;

  // A copy, since the identification is the caller's. What is not overwritten below, such as the
  // codec and the bitrate tag, stays as mkvmerge found it.
  MkvTrack stored = *first;
  MkvTrackProps& p = stored.properties;
  p.uid = 0;
  p.language = name.language ? legacy_code(*name.language) : "und";
  p.language_ietf = name.language;
  // probed_track also looks for roles in this name, so a name holding the word "dvs" marks the
  // track as carrying text descriptions though no flag says so.
  p.track_name = name.name;
  p.forced_track = name.forced;
  p.flag_hearing_impaired = name.hearing_impaired;
  p.default_track = name.default_track;
  p.flag_commentary = name.commentary;
  p.flag_original = false;
  // Replaces the id within the sidecar, known to be 0 here, with the one the caller chose for the
  // video's list.
  stored.id = id;
  ProbedTrack track = probed_track(stored);
  track.sidecar = path;
  return track;
}

}  // namespace tarnwick
