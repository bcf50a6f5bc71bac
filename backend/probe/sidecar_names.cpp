/*
 * Pairs subtitle and audio files with videos by their names alone, without opening them.
 * read_sidecar_name does the matching: it checks the stem and the extension, then has the parts
 * between them sorted into language, flags and a free name. sidecars_among runs it over a folder's
 * names and leaves out those that a video with a longer stem claims too. video_of_sidecar answers
 * the opposite question by asking sidecars_among for one video after another.
 */
#include "probe/sidecar_names.hpp"

#include <algorithm>
#include <array>

#include "core/file_names.hpp"
#include "core/text.hpp"
#include "probe/languages.hpp"

namespace tarnwick {

namespace {

struct SidecarExtension {
  std::string_view extension;
  std::string_view track_type;
};
// Extensions stand in lower case and without a dot, because sidecar_track_type lower-cases its
// argument and then compares for equality.
constexpr std::array<SidecarExtension, 15> kSidecarExtensions{{
    {"srt", "subtitles"}, {"ass", "subtitles"}, {"ssa", "subtitles"}, {"vtt", "subtitles"},
    {"sup", "subtitles"}, {"idx", "subtitles"}, {"ac3", "audio"},     {"eac3", "audio"},
    {"dts", "audio"},     {"aac", "audio"},     {"m4a", "audio"},     {"mka", "audio"},
    {"flac", "audio"},    {"opus", "audio"},    {"mp3", "audio"},
}};

// The parts between "<stem>." and ".<extension>".
std::vector<std::string> middle_parts(std::string_view middle) {
  std::vector<std::string> parts;
  // Empty pieces are skipped, so "en..forced" gives "en" and "forced". The last piece has no dot
  // after it; the minimum puts its end at the size, and at then becomes size + 1, which ends the
  // loop.
  for (size_t at = 0; at <= middle.size();) {
    size_t dot = std::min(middle.find('.', at), middle.size());
    if (dot > at) parts.emplace_back(middle.substr(at, dot - at));
    at = dot + 1;
  }
  return parts;
}

// A part as a flag; false when it is none. "hi" is left to the caller.
bool read_flag(SidecarName& out, std::string_view lower) {
  // Each return assigns and yields true at once, so a part that sets a flag is also reported as
  // used up.
  if (lower == "forced" || lower == "foreign") return out.forced = true;
  if (lower == "sdh" || lower == "cc") return out.hearing_impaired = true;
  if (lower == "default") return out.default_track = true;
  if (lower == "commentary") return out.commentary = true;
  return false;
}

std::optional<std::string> language_of_part(std::string_view part) {
  if (auto tag = written_tag(part)) return tag;
  if (const Language* named = language_named(part)) return named->tag;
  return std::nullopt;
}

void read_parts(SidecarName& out, const std::vector<std::string>& parts) {
  // "hi" can only be settled once the other parts are read, as the language may come after it:
  // "hi.en" is English for the hearing impaired.
  bool hi_seen = false;
  std::vector<std::string> rest;
  for (const auto& part : parts) {
    std::string lower = to_lower_full(part);
    if (lower == "hi") {
      hi_seen = true;
      continue;
    }
    if (read_flag(out, lower)) continue;
    // Only the first language counts. A later part that could be one too goes to the name, in its
    // original letter case.
    if (!out.language)
      if (auto language = language_of_part(part)) {
        out.language = std::move(language);
        continue;
      }
    rest.push_back(part);
  }
  // "hi" names the hearing impaired beside another language, else Hindi
  if (hi_seen && out.language) out.hearing_impaired = true;
  if (hi_seen && !out.language) out.language = "hi";
  for (const auto& part : rest) out.name = out.name ? *out.name + " " + part : part;
}

}  // namespace

std::optional<std::string_view> sidecar_track_type(std::string_view extension) {
  std::string lower = to_lower_ascii(extension);
  for (const auto& known : kSidecarExtensions)
    if (known.extension == lower) return known.track_type;
  return std::nullopt;
}

std::optional<SidecarName> read_sidecar_name(std::string_view stem, std::string_view file_name) {
  // The size test comes first so that the index below is in range and at least one character
  // follows the dot. The stem is compared with letter case.
  if (stem.empty() || file_name.size() <= stem.size() + 1 || !file_name.starts_with(stem) ||
      file_name[stem.size()] != '.')
    return std::nullopt;
  std::string_view after_stem = file_name.substr(stem.size() + 1);
  // For "Movie.en.forced.srt" the rest is "en.forced.srt", its last dot is at 9, and "en.forced"
  // goes to read_parts. For "Movie.srt" there is no dot left and the rest is itself the extension.
  size_t dot = after_stem.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? after_stem : after_stem.substr(dot + 1);
  auto type = sidecar_track_type(extension);
  if (!type) return std::nullopt;
  SidecarName out;
  out.track_type = std::string(*type);
  if (dot != std::string_view::npos) read_parts(out, middle_parts(after_stem.substr(0, dot)));
  return out;
}

std::vector<std::string> sidecars_among(std::string_view video_name, const std::vector<std::string>& names) {
  std::string_view stem = name_stem(video_name);
  std::vector<std::string_view> longer_stems;
  // Another video can claim the same file only if its stem also begins the file's name, so of the
  // longer stems only those that begin with this one matter.
  for (const auto& name : names)
    if (is_wanted_media_name(name) && name_stem(name).size() > stem.size() && name_stem(name).starts_with(stem))
      longer_stems.push_back(name_stem(name));
  std::vector<std::string> found;
  for (const auto& name : names) {
    if (!read_sidecar_name(stem, name)) continue;
    bool closer_video = false;
    for (auto longer : longer_stems) closer_video = closer_video || read_sidecar_name(longer, name).has_value();
    if (!closer_video) found.push_back(name);
  }
  return found;
}

std::optional<std::string> video_of_sidecar(std::string_view name, const std::vector<std::string>& names) {
  std::string sidecar(name);
  // "Movie.en.sub" is looked up as "Movie.en.idx", which must itself be among the names; a .sub
  // without it belongs to no video.
  if (auto dot = sidecar.rfind('.'); dot != std::string::npos && to_lower_ascii(sidecar.substr(dot + 1)) == "sub")
    sidecar = sidecar.substr(0, dot + 1) + "idx";
  if (std::find(names.begin(), names.end(), sidecar) == names.end()) return std::nullopt;
  // The first match in the order of names wins. Two videos with the same stem both claim the
  // sidecar, since only a strictly longer stem displaces a video.
  for (const auto& video : names) {
    if (!is_wanted_media_name(video)) continue;
    auto found = sidecars_among(video, names);
    if (std::find(found.begin(), found.end(), sidecar) != found.end()) return video;
  }
  return std::nullopt;
}

}  // namespace tarnwick
