#pragma once
// Subtitle and audio files beside a video ("Movie.en.forced.srt"): which
// belong to which video, and what their names say about the track they hold.
// Names are read the way the common media servers read them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct SidecarName {
  std::string track_type;               // "subtitles" or "audio"
  std::optional<std::string> language;  // a tag as usually written: "en", "pt-BR"
  bool forced = false;
  bool hearing_impaired = false;
  bool default_track = false;
  bool commentary = false;
  std::optional<std::string> name;  // the parts that say nothing else, joined by spaces
  bool operator==(const SidecarName&) const = default;
};

// The type of track a file with this extension holds, in any letter case:
// "subtitles" for srt, ass, ssa, vtt, sup and idx (whose .sub holds the
// pictures and is no track of its own), "audio" for ac3, eac3, dts, aac,
// m4a, mka, flac, opus and mp3; none for any other.
std::optional<std::string_view> sidecar_track_type(std::string_view extension);

// What `file_name` says as a sidecar of the video whose stem is `stem`; none
// unless it starts with the stem and a dot and ends in a sidecar's
// extension. The dot-separated parts between give the language (a code, a
// tag or an English name, any case; the first one), the flags (forced or
// foreign; sdh, cc or hi for hearing impaired, where hi with no other
// language is Hindi; default; commentary), and the rest the name.
std::optional<SidecarName> read_sidecar_name(std::string_view stem, std::string_view file_name);

// The names among `names` (one folder's) that are sidecars of `video_name`:
// each read as one of its sidecars and of no other video there whose stem is
// longer ("Movie.en.srt" goes with "Movie.en.mkv" rather than "Movie.mkv").
// In the order of `names`.
std::vector<std::string> sidecars_among(std::string_view video_name, const std::vector<std::string>& names);

// The video among `names` (one folder's) that the file `name` is a sidecar
// of, by the rule above; a VobSub's ".sub" counts as its ".idx". None when it
// is no video's.
std::optional<std::string> video_of_sidecar(std::string_view name, const std::vector<std::string>& names);

}  // namespace tarnwick
