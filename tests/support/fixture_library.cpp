/*
 * Builds a fixed set of media files once, keeps them on disk for later runs and hands out the
 * folder's path. A cached folder is taken as it stands, so a change to what build_library makes
 * shows up only under a new kLibraryName. The expected result list at the end has to follow the
 * files made here.
 */
#include "support/fixture_library.hpp"

#include <unistd.h>

#include <mutex>

#include "support/files.hpp"
#include "support/media.hpp"

namespace testing_support {

namespace {

// Bump when the library changes, so that cached copies are rebuilt.
constexpr const char* kLibraryName = "library-v1";

fs::path fixture_file(const std::string& name) { return fs::path(TARNWICK_SOURCE_ROOT) / "tests/fixtures" / name; }

// SubRip events at the given seconds, each shown half a second.
std::string srt_at(const std::vector<int>& seconds) {
  std::string text;
  for (size_t i = 0; i < seconds.size(); ++i) text += srt_events(1, seconds[i]).replace(0, 1, std::to_string(i + 1));
  return text;
}

void build_library(const fs::path& root) {
  MediaSpec pilot;
  pilot.audio = {{.language = "eng"}, {.language = "jpn", .name = "Japanese"},
                 {.language = "fre", .name = "Director's Commentary"}};
  pilot.subtitles = {{.language = "en", .name = "English (SDH)", .srt = srt_events(20)},
                     {.language = "en", .name = "Forced", .srt = srt_events(2)}};
  pilot.title = "Segment Pilot";
  pilot.global_tags = {{"TITLE", "Pilot"}, {"DATE_RELEASED", "2020-01-02"}};
  make_media(root / "Show S01E01.mkv", pilot);

  // About 60 s long: English 40 events against "Signs" 4 (ratio 10), French
  // alone with 2 (coverage 6.7): both sparse tracks are estimated forced.
  MediaSpec second;
  second.audio = {{.language = "pt-BR"}};
  second.subtitles = {{.language = "eng", .srt = srt_events(40)},
                      {.language = "eng", .name = "Signs", .srt = srt_at({0, 10, 20, 30})},
                      {.language = "fre", .srt = srt_at({0, 59})}};
  make_media(root / "Show S01E02.mkv", second);

  MediaSpec movie;
  movie.audio = {{.language = "eng"}};
  make_media(root / "Movie (2001).mkv", movie);
  run_checked({"mkvpropedit", "--quiet", (root / "Movie (2001).mkv").string(), "--tags",
               "global:" + fixture_file("global-tags.xml").string(), "--tags",
               "track:a1:" + fixture_file("track-title.xml").string()});

  MediaSpec plain;
  plain.audio = {{}};
  make_media(root / "Season 2" / "Show S02E01.mkv", plain);
  // Plain copies of the Season 2 file, which must exist by now. Their names are the point: a
  // leading dash, quotes, double spaces and non-ASCII letters.
  for (const char* name : {"-dash.mkv", "it's \"quoted\" s1e5.mkv", "two  spaces.mkv", "\u00DCn\u00EFc\u00F6d\u00E9 \u65E5\u672C.mkv"})
    fs::copy_file(root / "Season 2" / "Show S02E01.mkv", root / name);

  MediaSpec clip;
  clip.audio = {{.language = "eng"}, {.language = "spa"}};
  make_media(root / "clip.mp4", clip);

  write_file(root / "broken.mkv", "this is not a media file\n");
}

}  // namespace

const fs::path& fixture_library() {
  static std::once_flag once;
  static fs::path library;
  // call_once covers the threads of this process; between processes the pid in the building
  // folder's name keeps half-built copies apart.
  std::call_once(once, [] {
    fs::path fixtures(TARNWICK_FIXTURES_DIR);
    library = fixtures / kLibraryName;
    if (fs::exists(library)) return;
    // Built aside and moved in whole: a parallel run either wins the rename
    // or finds the finished library.
    fs::path building = fixtures / (std::string(kLibraryName) + ".building-" + std::to_string(::getpid()));
    fs::remove_all(building);
    fs::create_directories(building);
    build_library(building);
    std::error_code ec;
    // Renaming onto a folder that already has files in it fails, so the slower process drops its
    // own copy and uses the one in place.
    fs::rename(building, library, ec);
    if (ec) fs::remove_all(building);
  });
  return library;
}

std::vector<std::string> fixture_library_sorted_results() {
  // Byte order puts "-" before capitals, capitals before small letters and the UTF-8 bytes of "Ü"
  // last; the subfolder's file comes after the whole top folder.
  return {"-dash.mkv",       "Movie (2001).mkv", "Show S01E01.mkv",
          "Show S01E02.mkv", "clip.mp4",         "it's \"quoted\" s1e5.mkv",
          "two  spaces.mkv", "\u00DCn\u00EFc\u00F6d\u00E9 \u65E5\u672C.mkv", "Season 2/Show S02E01.mkv"};
}

}  // namespace testing_support
