// What probe and plan print for a person: columns that never run together.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "cli/plan.hpp"
#include "cli/report.hpp"

using namespace tarnwick;

namespace {

ProbedTrack track_of(uint64_t id, std::string type, std::string stored, std::string proposed, std::string codec) {
  ProbedTrack t;
  t.id = id;
  t.track_type = std::move(type);
  t.language = "und";
  t.language_ietf_stored = std::move(stored);
  t.language_ietf = std::move(proposed);
  t.codec = std::move(codec);
  return t;
}

// The column (in characters: "→" is one) where `cell` starts in each line
// that holds it after a space.
std::vector<size_t> columns_of(const std::string& report, const std::string& cell) {
  std::vector<size_t> columns;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    std::string line = report.substr(start, end - start);
    // The match begins at the space before the cell, so counting up to at + 1 gives the number of
    // characters that precede the cell. Bytes of the form 10xxxxxx continue a UTF-8 character and
    // are skipped, so the three bytes of an arrow add one.
    if (size_t at = line.find(" " + cell); at != std::string::npos)
      columns.push_back(std::count_if(line.begin(), line.begin() + at + 1, [](char c) { return (c & 0xC0) != 0x80; }));
    // A last line without a newline ends at npos; substr cuts the overlong length to what is left,
    // and setting start to the report's size ends the loop.
    start = end == std::string::npos ? report.size() : end + 1;
  }
  return columns;
}

}  // namespace

TEST(CliReport, ColumnsAreAsWideAsTheirWidestCell) {
  ProbedFile file;
  file.path = "/tv/S01E01.mkv";
  file.episode_name = "S01E01";
  // The widest probe cell, "zh-TW → zh-Hant-TW", is 18 characters but 20 bytes, so padding by
  // bytes would move the codec of a line with an arrow two columns away from the others.
  file.tracks = {track_of(0, "video", "und", "und", "AVC/H.264/MPEG-4p10"),
                 track_of(1, "audio", "zh-TW", "zh-Hant-TW", "E-AC-3 Dolby Digital Plus"),
                 track_of(2, "audio", "sr", "sr-Latn", "AAC"),
                 track_of(3, "subtitles", "sr-Cyrl-RS", "sr-Cyrl-RS", "SubStationAlpha")};
  const std::string probe = cli::probe_report(file);
  TrackRules rules;
  rules.keep_audio = std::vector<std::string>{"zh-Hant"};
  const std::string plan = cli::plan_report(cli::plan_files({file}, {}, rules).files.at(0), rules, {}, {});
  struct Case {
    const char* what;
    // Held by reference, so both report strings must outlive the table of cases.
    const std::string& report;
    std::vector<std::string> languages;  // as the report shows them
  };
  const Case cases[] = {
      {"probe", probe, {"und", "zh-TW → zh-Hant-TW", "sr → sr-Latn", "sr-Cyrl-RS"}},
      {"plan", plan, {"und", "zh-Hant-TW", "sr-Latn", "sr-Cyrl-RS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // each language cell is followed by a space and then its codec, and the codecs line up
    std::vector<size_t> codec_columns;
    for (size_t i = 0; i < file.tracks.size(); ++i) {
      // In the replacement, $& stands for the matched character, so each special character gets a
      // backslash: "sr-Latn" becomes "sr\-Latn". The " +" between the cells demands at least one
      // space even where the language fills its column.
      std::regex cell(std::regex_replace(c.languages[i], std::regex(R"([-.])"), R"(\$&)") + " +" +
                      std::regex_replace(file.tracks[i].codec, std::regex(R"([-/.+])"), R"(\$&)"));
      EXPECT_TRUE(std::regex_search(c.report, cell)) << c.languages[i] << "\n" << c.report;
      auto found = columns_of(c.report, file.tracks[i].codec);
      // Fatal on purpose, since found[0] is read next and must exist.
      ASSERT_EQ(found.size(), 1u) << file.tracks[i].codec << "\n" << c.report;
      codec_columns.push_back(found[0]);
    }
    // Four is the number of tracks: every codec must start in the column of the first one.
    EXPECT_EQ(std::count(codec_columns.begin(), codec_columns.end(), codec_columns[0]), 4) << c.report;
  }
}
