#pragma once
// Small real media files for the tests, made with ffmpeg and MKVToolNix.
//
//   MediaSpec layout;
//   layout.audio = {{.language = "eng"}, {.language = "ja", .name = "Japanese"}};
//   layout.subtitles = {{.language = "en", .name = "English (SDH)", .srt = srt_events(3)}};
//   make_media(dir / "Show S01E01.mkv", layout);
//   Json id = identify(dir / "Show S01E01.mkv");
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace testing_support {

// One audio or subtitle track. `language` goes to mkvmerge --language as it is
// (ISO 639-2 "eng" or a BCP 47 tag "pt-BR"); empty leaves it undetermined.
struct TrackSpec {
  std::string language{};
  std::optional<std::string> name{};
  bool forced = false;
  bool hearing_impaired = false;
  bool text_descriptions = false;
  bool commentary = false;
  std::optional<bool> default_track{};  // none: as mkvmerge sets it
  // Other flags set on it, by their mkvmerge option ("--original-flag").
  std::vector<std::string> flags_set{};
  std::string srt{};  // subtitles only: the SubRip text (empty: srt_events(2))
};

// A track in `language`, named `name` when given, with no flags.
inline TrackSpec track(std::string language, std::optional<std::string> name = std::nullopt) {
  TrackSpec layout;
  layout.language = std::move(language);
  layout.name = std::move(name);
  return layout;
}

struct MediaSpec {
  bool video = true;
  std::vector<TrackSpec> audio;
  std::vector<TrackSpec> subtitles;
  int seconds = 1;
  std::optional<std::string> title;  // the segment title
  // Simple tags of the file's global tag, written with mkvpropedit
  // (for example {"TITLE", "A"}, {"DATE_RELEASED", "2020-01-02"}).
  std::vector<std::pair<std::string, std::string>> global_tags;
};

// Makes `path`. A ".mkv" is muxed by mkvmerge (so its tracks carry statistics
// tags such as NUMBER_OF_FRAMES), track ids in order video, audio, subtitles.
// A ".mp4" is written by ffmpeg alone (no track names, no flags, no tags;
// three-letter languages only; mkvmerge does not list its mov_text subtitles).
// Throws std::runtime_error when a tool fails.
void make_media(const std::filesystem::path& path, const MediaSpec& layout);

// `count` SubRip events, one per second from 0 s, each shown half a second.
std::string srt_events(int count, int first_second = 0);

// mkvmerge --identify --identification-format json, parsed.
tarnwick::Json identify(const std::filesystem::path& path);

// The languages of the file's audio tracks, in order, as mkvmerge reads them.
std::vector<std::string> audio_languages(const std::filesystem::path& path);

// mkvextract tags; the XML text.
std::string extract_tags(const std::filesystem::path& path);

// Runs `argv` (argv[0] looked up on PATH) and gives its standard output;
// throws std::runtime_error with the standard error text when the exit
// status is not 0.
std::string run_checked(const std::vector<std::string>& argv);

// A tags document holding one global tag with these simple tags.
std::string global_tags_xml(const std::vector<std::pair<std::string, std::string>>& simple_tags);

}  // namespace testing_support
