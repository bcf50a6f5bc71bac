// The command harness end to end: the protocol, the commands' answers and
// errors exactly as a page would receive them.
#include <gtest/gtest.h>

#include <sstream>

#include "core/settings.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// Runs the harness on raw input lines and gives its raw answer.
std::string answer_to(const std::string& input_text) {
  // Each call has a new, empty home, so neither settings nor state carry over from another call.
  TempDir home;
  RawCliRun run = run_harness(input_text, home.path());
  // Bad input is told in the answers, not in the exit status, so 0 is expected even for lines that
  // are not JSON.
  EXPECT_EQ(run.exit_status, 0);
  return run.output;
}

}  // namespace

TEST(Cli, AnswersReadersOfTheSharedState) {
  TempDir home;
  auto run = run_cli({call("get_results"), call("get_process_results"), call("get_probe_results"),
                      call("get_probe_failures"), call("get_streams_pos")},
                     home.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.reply("get_results"), Json::parse(R"({"errors":[],"warnings":[]})"));
  EXPECT_EQ(run.reply("get_process_results"), Json::array());
  EXPECT_EQ(run.reply("get_probe_results"), Json::array());
  EXPECT_EQ(run.reply("get_probe_failures"), Json::array());
  // The new home holds no settings file, and a position that was not stored is answered as null,
  // not as a default pair.
  EXPECT_EQ(run.reply("get_streams_pos"), nullptr);
  // Compared as text, this also fixes the spacing and the order of the keys: "reply" stands before
  // "ok".
  EXPECT_EQ(run.lines.front().dump(), R"({"reply":"get_results","ok":{"errors":[],"warnings":[]}})");
}

TEST(Cli, StreamsPositionComesFromSettingsWhichAreNeverWritten) {
  TempDir home;
  auto settings = home / "org.tarnwick.Tarnwick" / "settings.json";
  // The negative x shows that the sign survives the way from the settings to the answer.
  write_file(settings, R"({"streams_window_x": -40, "streams_window_y": 25})");
  auto run = run_cli({call("get_streams_pos")}, home.path());
  EXPECT_EQ(run.reply("get_streams_pos"), Json::array({-40, 25}));
  // Compared as raw text: even writing the same values back with other spacing would fail here.
  EXPECT_EQ(read_file(settings), R"({"streams_window_x": -40, "streams_window_y": 25})");
}

TEST(Cli, ScanCountsAndRenameAnswers) {
  TempDir home, media;
  write_file(media / "Show s2e3.mkv");
  // Two files are in the folder but the scan must count 1, so this one has to be passed over.
  write_file(media / "extra.txt");
  // The calls are answered in order, one line each, which is why the checks below go by index. The
  // new stem is given without an extension, and ".mkv" is carried over from the old name.
  auto run = run_cli({call("scan", {{"paths", {media.path().string()}}}),
                      call("rename_file", {{"oldPath", (media / "Show s2e3.mkv").string()}, {"newStem", "Pilot"}}),
                      call("scan", {{"paths", Json::array()}})},
                     home.path());
  EXPECT_EQ(run.lines[0].dump(), R"({"reply":"scan","ok":{"count":1}})");
  EXPECT_EQ(run.lines[1]["ok"], (Json{{"path", (media / "Pilot.mkv").string()}, {"episode_name", "Pilot"}}));
  EXPECT_EQ(run.lines[2]["ok"], (Json{{"count", 0}}));
}

TEST(Cli, ErrorsReachThePageAsItWouldSeeThem) {
  TempDir home, media;
  write_file(media / "a.mkv");
  write_file(media / "b.mkv");
  auto run = run_cli(
      {call("rename_file", {{"oldPath", (media / "a.mkv").string()}, {"newStem", "b"}}),
       call("rename_file", {{"oldPath", (media / "a.mkv").string()}}),
       call("rename_file", {{"oldPath", (media / "a.mkv").string()}, {"newStem", ""}}),  // would hide it as ".mkv"
       call("preview_track", {{"inputPath", "x"}, {"trackType", "audio"}, {"vlcIndex", "1"}}),
       call("preview_track", {{"inputPath", "x"}, {"trackType", "audio"}, {"vlcIndex", 3000000000u}}),
       call("scan", {{"paths", "not a list"}}),
       call("scan", {{"paths", {1}}}),
       call("Scan", {{"paths", Json::array()}}),
       call("no_such_command")},
      home.path());
  // An ASSERT, because the checks below index into the nine answers.
  ASSERT_EQ(run.lines.size(), 9u);
  std::vector<Json> errors;
  for (const auto& line : run.lines) errors.push_back(line["err"]);
  // A command that ran and failed gives an object with the key "Other". A call refused for its
  // name or arguments gives a plain string.
  EXPECT_EQ(errors[0], (Json{{"Other", "rename failed: \"b.mkv\" already exists"}}));
  EXPECT_EQ(errors[1], "invalid args `newStem` for command `rename_file`: command rename_file missing required key newStem");
  EXPECT_EQ(errors[2], (Json{{"Other", "rename failed: Invalid argument"}}));
  // Taking out the third error moves the later ones down by one: errors[2] is now the answer to
  // the fourth call, and errors[7] that to the ninth.
  errors.erase(errors.begin() + 2);
  EXPECT_EQ(errors[2], "invalid args `vlcIndex` for command `preview_track`: invalid type: string \"1\", expected i32");
  // 3000000000 is an integer but lies above the i32 maximum of 2147483647, so the value is at
  // fault and not the type, as it was for the string "1".
  EXPECT_EQ(errors[3], "invalid args `vlcIndex` for command `preview_track`: invalid value: integer `3000000000`, expected i32");
  EXPECT_EQ(errors[4], "invalid args `paths` for command `scan`: invalid type: string \"not a list\", expected a sequence");
  EXPECT_EQ(errors[5], "invalid args `paths` for command `scan`: invalid type: integer `1`, expected a string");
  // Command names are matched by exact case, so "Scan" does not reach the scan command.
  EXPECT_EQ(errors[6], "command Scan not found");
  EXPECT_EQ(errors[7], "command no_such_command not found");
  // "x" is what write_file puts in a file when no content is given, so the refused renames neither
  // replaced nor emptied it.
  EXPECT_EQ(read_file(media / "a.mkv"), "x");
}

TEST(Cli, MalformedLinesAreAnsweredAndTheRunGoesOn) {
  // Five lines go in and four answers come out, since the empty line gets none. `[1,2]` is valid
  // JSON but no object, so it is answered like the text that is not JSON. The last call shows that
  // the run goes on.
  EXPECT_EQ(answer_to("not json\n[1,2]\n{\"args\":{}}\n\n{\"cmd\":\"check_vlc\",\"args\":{}}\n"),
            "{\"error\":\"not a JSON object\"}\n{\"error\":\"not a JSON object\"}\n"
            "{\"error\":\"missing \\\"cmd\\\"\"}\n{\"reply\":\"check_vlc\",\"ok\":false}\n");
}

TEST(Cli, HostileLinesGetShortClearAnswers) {
  // nested(3) gives "[[[]]]". Up to the permitted depth this is valid JSON, so the first line
  // fails just for not being an object, which shows that it was parsed and not cut off by the
  // depth limit.
  auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const std::string huge(1'000'000, 'a');
  const std::string prefix(64, 'a');
  const std::string input =
      nested(tarnwick::kMaxJsonDepth) + "\n" +                                      // deep enough, still read
      nested(tarnwick::kMaxJsonDepth + 1) + "\n" +                                  // one level too deep
      "{\"cmd\":\"check_vlc\",\"args\":{\"x\":" + nested(100'000) + "}}\n" +       // deep inside args
      "{\"cmd\":\"check_vlc\xff\",\"args\":{}}\n" +                                 // not UTF-8
      "{\"cmd\":\"preview_track\",\"args\":{\"inputPath\":\"x\",\"trackType\":\"audio\",\"vlcIndex\":\"" + huge +
      "\"}}\n" + "{\"cmd\":\"" + huge + "\"}\n" + "{\"cmd\":\"check_vlc\",\"args\":{}}\n";

  std::istringstream lines(answer_to(input));
  std::vector<Json> answers;
  // Parsing the answers one by one also checks that each is a single line of valid JSON, the one
  // to the line with the invalid byte included.
  for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line));

  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[0], (Json{{"error", "not a JSON object"}}));
  EXPECT_EQ(answers[1], (Json{{"error", "JSON nested deeper than 128 levels"}}));
  EXPECT_EQ(answers[2], (Json{{"error", "JSON nested deeper than 128 levels"}}));
  EXPECT_EQ(answers[3], (Json{{"error", "not valid UTF-8"}}));
  // Of the million characters, the answer repeats 64 and then an ellipsis (U+2026). The unknown
  // command name below is cut the same way.
  EXPECT_EQ(answers[4]["err"], "invalid args `vlcIndex` for command `preview_track`: invalid type: string \"" +
                                   prefix + "\u2026\", expected i32");
  EXPECT_EQ(answers[5]["err"], "command " + prefix + "\u2026 not found");
  EXPECT_EQ(answers[6], (Json{{"reply", "check_vlc"}, {"ok", false}}));
}
