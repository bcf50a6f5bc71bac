#pragma once
// The track a file beside a video holds, as the probe shows it: the
// language, flags and name its file name gives, what mkvmerge found in it,
// and for text subtitles the encoding mkvmerge has to be told.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "probe/identification.hpp"
#include "probe/probed_files.hpp"
#include "probe/sidecar_names.hpp"

namespace tarnwick {

// Text subtitle files are read whole to tell their encoding; none is near
// this size.
constexpr size_t kMaxSidecarTextBytes = 32u << 20;

// Whether files of this extension hold text subtitles (srt, ass, ssa, vtt;
// any case).
bool is_text_subtitle(std::string_view extension);

// Whether files of this extension hold text subtitles whose encoding mkvmerge
// takes from --sub-charset (srt, ass, ssa; any case).
bool takes_sub_charset(std::string_view extension);

// The encoding mkvmerge must be told for a text subtitle file's bytes, as
// iconv names it ("WINDOWS-1252"); none when the text is ASCII or UTF-8, or
// starts with a byte order mark (mkvmerge reads those itself), or the
// encoding cannot be told.
std::optional<std::string> subtitle_charset(std::string_view bytes);

// The number of events in a text subtitle file: the timing lines ("-->") of
// SRT and WebVTT, the "Dialogue:" lines of ASS and SSA. Read on the raw bytes, so any ASCII-compatible encoding counts.
uint64_t subtitle_entries(std::string_view bytes, std::string_view extension);

// The track sidecar `path` adds as track `id` of its video: the first track
// of its name's type in `identification`, with the name's language, flags
// and track name as if the file stored them. The fault, naming the file,
// when the identification holds no such track first, as mkvmerge would then
// add another.
std::variant<ProbedTrack, std::string> sidecar_track(const MkvOutput& identification, const SidecarName& name,
                                                     const std::string& path, uint64_t id);

}  // namespace tarnwick
