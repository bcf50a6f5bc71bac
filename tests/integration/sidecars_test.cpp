// Subtitle and audio files beside a video, found, identified and merged
// through tarnwick-cli; every outcome is checked by identifying the output.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cli/report.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// SubRip text with one event, in the bytes given.
std::string srt_with(const std::string& line) { return "1\r\n00:00:00,100 --> 00:00:00,600\r\n" + line + "\r\n\r\n"; }

// Puts the byte order mark first and then each unit with its low byte in front: U+00FC becomes FC
// 00. Units are copied as they are, so surrogate pairs would survive too.
std::string utf16le_with_bom(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// The event fills the nine fields before Text, so commas in the line given remain part of the
// text. It is shown from 0.1 s to 0.6 s, like the SubRip one.
std::string ass_with(const std::string& line) {
  return "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
         "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
         "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
         "MarginR, MarginV, Encoding\n"
         "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\n\n"
         "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
         "Dialogue: 0,0:00:00.10,0:00:00.60,Default,,0,0,0,,"
         + line + "\n";
}

// A VobSub pair holding one picture of 2 x 2 pixels, shown from 0.1 s on
// for half a second: the index and one MPEG program stream pack.
void make_vobsub(const fs::path& idx, const fs::path& sub) {
  // Appends two bytes, high byte first, as the subtitle packet and the stream lengths need: 36
  // becomes 00 24. Only the low 16 bits fit.
  auto be16 = [](std::string& out, unsigned value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
  };
  // In each byte the high nibble 9 is binary 10 01, a run of two pixels in colour 1. The low
  // nibble only fills the byte, because each line starts on a byte boundary.
  const std::string pixels = "\x90\x90";  // a line of each field: two pixels of colour 1
  // Two 16-bit words, the packet size and this offset, come before the pixels, so the first
  // control block starts at 4 + 2 = 6.
  const unsigned first_control = 4 + pixels.size();
  // start, palette, contrast, the area (0..1, 0..1), where each field's lines start
  const std::string commands = std::string("\x01\x03\x01\x23\x04\xFF\xF0\x05\x00\x00\x01\x00\x00\x01\x06", 15) +
                               std::string("\x00\x04\x00\x05\xFF", 5);
  // The first block is a delay, a link to the next block and 20 command bytes, so the second
  // starts at 6 + 4 + 20 = 30. That one takes 6 bytes, which makes the packet 36 bytes long. Both
  // numbers follow from the command string and change with it.
  const unsigned second_control = first_control + 4 + commands.size();
  std::string spu;
  be16(spu, second_control + 6);
  be16(spu, first_control);
  spu += pixels;
  // A delay of 0 shows the picture at the packet's own time stamp.
  be16(spu, 0);
  be16(spu, second_control);
  spu += commands;
  // 50 x 1024 / 90000 is about 0.57 s after the start.
  be16(spu, 50);  // stop after 50 x 1024 / 90000 s
  // The last block links to itself, which is how a reader knows that no other follows.
  be16(spu, second_control);
  spu += "\x02\xFF";
  const uint64_t pts = 9000;  // 0.1 s
  // The time stamp's 33 bits are split 3, 15 and 15 over five bytes, with a marker bit set at the
  // end of each group. For 9000 the five bytes are 21 00 01 46 51. The 05 before them is their
  // count.
  std::string header = {'\x81', '\x80', '\x05', static_cast<char>(0x21 | ((pts >> 29) & 0x0E)),
                        static_cast<char>((pts >> 22) & 0xFF), static_cast<char>(0x01 | ((pts >> 14) & 0xFE)),
                        static_cast<char>((pts >> 7) & 0xFF), static_cast<char>(0x01 | ((pts << 1) & 0xFE))};
  std::string pes = std::string("\x00\x00\x01\xBD", 4);
  // Counts what follows the length field: 8 header bytes, 1 stream number byte and the 36-byte
  // packet, 45 in all.
  be16(pes, header.size() + 1 + spu.size());
  // 0x20 is the number of the first subtitle stream and matches "index: 0" in the index file.
  pes += header + '\x20' + spu;
  std::string pack = std::string("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8", 14) + pes;
  std::string padding = std::string("\x00\x00\x01\xBE", 4);
  // The pack so far is 14 + 6 + 45 = 65 bytes, and the padding packet has 6 bytes of its own
  // before its data, so 2048 - 65 - 6 = 1977 bytes of fill bring the file to exactly one 2048-byte
  // sector.
  be16(padding, 2048 - pack.size() - 6);
  write_file(sub, pack + padding + std::string(2048 - pack.size() - 6, '\xFF'));
  // The timestamp must agree with the pts above, and filepos is 0 because the only pack starts the
  // file. The language here is en, while the test gives the pair a name with de.
  write_file(idx,
             "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n"
             "palette: 000000, ffffff, 808080, c0c0c0, 000000, 000000, 000000, 000000, 000000, 000000, 000000, 000000, "
             "000000, 000000, 000000, 000000\nlangidx: 0\n\nid: en, index: 0\n"
             "timestamp: 00:00:00:100, filepos: 000000000\n");
}

void make_ac3(const fs::path& path) {
  run_checked({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a",
               "ac3", path.string()});
}

// Builds one entry for set_selections that keeps the listed tracks and edits nothing. The index
// must be the file's position in the probe results, with input_path naming the same file.
Json selection(uint64_t index, const fs::path& input, std::vector<uint64_t> kept) {
  return {{"probe_index", index},       {"input_path", input.string()}, {"episode_stem", nullptr},
          {"title", ""},                {"title_staged", false},        {"date", nullptr},
          {"selected_track_ids", kept}, {"track_edits", Json::array()}};
}

// Every track of the one identified file kept.
std::vector<uint64_t> every_track(const Json& probed) {
  std::vector<uint64_t> ids;
  for (const auto& track : probed["tracks"]) ids.push_back(track["id"]);
  return ids;
}

// The results are asked for only after the wait on channel 1, where probe_files reports, because
// probing goes on after the call is made.
CliRun probe(const Sandbox& box) {
  return run_cli({call("scan", {{"paths", {box.media.path().string()}}}),
                  call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1), call("get_probe_results")},
                 box.data_home.path(), box.cli());
}

// Takes two runs of the program. The first learns the track ids; the second starts with no state,
// so it has to scan and probe again before it can take selections. The indexes carry over because
// both runs scan the same folder with the same content.
CliRun probe_and_keep_all(const Sandbox& box) {
  Json probed = probe(box).reply("get_probe_results");
  Json selections = Json::array();
  for (size_t i = 0; i < probed.size(); ++i)
    selections.push_back(selection(i, probed[i]["path"].get<std::string>(), every_track(probed[i])));
  return run_cli({call("scan", {{"paths", {box.media.path().string()}}}),
                  call("probe_files", {{"onEvent", channel_arg(1)}}), wait_for(1),
                  call("set_selections", {{"selections", selections}}), call("process", {{"onEvent", channel_arg(2)}}),
                  wait_for(2), call("get_process_results"), call("get_results")},
                 box.data_home.path(), box.cli());
}

// The text of subtitle track `id` of `file`, as mkvextract writes it.
std::string subtitle_text(const fs::path& file, uint64_t id, const fs::path& scratch) {
  fs::path out = scratch / ("track" + std::to_string(id) + ".txt");
  // mkvextract takes the track and its target as one argument, such as "3:/folder/track3.txt".
  run_checked({"mkvextract", file.string(), "tracks", std::to_string(id) + ":" + out.string()});
  return read_file(out);
}

// tarnwick-cli `args` to its end; its standard output, and the exit status.
std::pair<std::string, int> run_verb(const Sandbox& box, const std::vector<std::string>& args) {
  // The data, state and cache homes and the temporary folder all point into the sandbox, so a run
  // neither reads nor changes those of the user who starts the tests.
  std::string command = "XDG_DATA_HOME='" + box.data_home.path().string() + "' XDG_STATE_HOME='" +
                        box.state_home().string() + "' XDG_CACHE_HOME='" + box.data_home.path().string() +
                        "' TMPDIR='" + box.temp.path().string() + "' '" TARNWICK_CLI "'";
  // A shell reads the command, so each argument is quoted to arrive whole, spaces included.
  for (const auto& arg : args) command += " " + tarnwick::cli::shell_word(arg);
  // Kept out of the media folder, whose contents the tests list and scan. Each run overwrites it.
  fs::path out = box.data_home / "out";
  int raw = std::system((command + " > '" + out.string() + "' 2>&1").c_str());
  return {read_file(out), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

}  // namespace

TEST(Sidecars, MergedWithTheirLanguagesFlagsNamesAndReadableText) {
  Sandbox box;
  fs::path video = box.media / "Movie (2001).mkv";
  make_media(video, MediaSpec{.audio = {track("eng")}});
  // 0xE9 followed by "t" is not valid UTF-8, so the charset has to be worked out from the bytes.
  // In Windows-1252, 0x92 is a right single quote and 0x80 the euro sign.
  write_file(box.media / "Movie (2001).fr.srt", srt_with("l\x92\xE9t\xE9 \x80 caf\xE9 cr\xE8me"));  // Windows-1252
  write_file(box.media / "Movie (2001).de.forced.srt", utf16le_with_bom(u"1\r\n00:00:00,100 --> 00:00:00,600\r\nGrüße\r\n\r\n"));
  write_file(box.media / "Movie (2001).pt-BR.Signs.ass", ass_with("Ol\xC3\xA1"));
  make_ac3(box.media / "Movie (2001).Commentary.en.ac3");
  make_vobsub(box.media / "Movie (2001).de.sdh.idx", box.media / "Movie (2001).de.sdh.sub");
  // Its stem differs from the video's, so it must not be picked up, though it lies in the same
  // folder.
  write_file(box.media / "Other.en.srt", srt_with("not ours"));

  Json probed = probe(box).reply("get_probe_results");
  ASSERT_EQ(probed.size(), 1u);
  const Json& tracks = probed[0]["tracks"];
  // The video's own two tracks come first, then five sidecars in the order of their file names:
  // Commentary.en, de.forced, de.sdh, fr, pt-BR. The idx and sub files together count as one.
  ASSERT_EQ(tracks.size(), 7u);
  EXPECT_EQ(tracks[2]["sidecar"], (box.media / "Movie (2001).Commentary.en.ac3").string());
  EXPECT_EQ(tracks[2]["track_type"], "audio");
  EXPECT_EQ(tracks[2]["commentary"], true);
  EXPECT_EQ(tracks[3]["sidecar_charset"], nullptr);  // the byte order mark tells mkvmerge
  EXPECT_EQ(tracks[3]["forced"], true);
  EXPECT_EQ(tracks[4]["hearing_impaired"], true);
  EXPECT_EQ(tracks[5]["sidecar_charset"], "WINDOWS-1252");
  EXPECT_EQ(tracks[6]["language_ietf"], "pt-BR");
  EXPECT_EQ(tracks[6]["name"], "Signs");

  CliRun run = probe_and_keep_all(box);
  ASSERT_EQ(run.reply("get_process_results")[0]["status"], "ok") << run.reply("get_results").dump();
  Json merged = identify(video);
  ASSERT_EQ(merged["tracks"].size(), 7u);
  // hearing_impaired comes last and has a default, so only the row that needs it has to give it.
  struct Want {
    std::string type, language;
    bool forced, commentary, default_track;
    std::optional<std::string> name;
    bool hearing_impaired = false;
  };
  // mkvmerge would make every added track a default one.
  std::vector<Want> wants = {{"video", "und", false, false, false, std::nullopt},
                             {"audio", "en", false, false, false, std::nullopt},
                             {"audio", "en", false, true, false, std::nullopt},
                             {"subtitles", "de", true, false, false, std::nullopt},
                             {"subtitles", "de", false, false, false, std::nullopt, true},
                             {"subtitles", "fr", false, false, false, std::nullopt},
                             {"subtitles", "pt-BR", false, false, false, "Signs"}};
  for (size_t i = 0; i < wants.size(); ++i) {
    const Json& p = merged["tracks"][i]["properties"];
    EXPECT_EQ(merged["tracks"][i]["type"], wants[i].type) << i;
    // The video track is left out, so the "und" in the first row is not compared.
    if (i > 0) EXPECT_EQ(p["language_ietf"], wants[i].language) << i;
    // Reads a property that mkvmerge does not report as false, so a missing flag passes where none
    // is wanted.
    EXPECT_EQ(p.value("forced_track", false), wants[i].forced) << i;
    EXPECT_EQ(p.value("flag_commentary", false), wants[i].commentary) << i;
    EXPECT_EQ(p.value("default_track", false), wants[i].default_track) << i;
    EXPECT_EQ(p.value("flag_hearing_impaired", false), wants[i].hearing_impaired) << i;
    if (wants[i].name) EXPECT_EQ(p["track_name"], *wants[i].name) << i;
  }
  // The literal is split before the "e" because a hex escape takes in every hex digit that follows
  // it.
  EXPECT_NE(subtitle_text(video, 3, box.temp.path()).find("Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos);
  // The pair holds a picture and no text, so its codec is checked instead. Its row above wants de,
  // so the language in the file name wins over the en in the index.
  EXPECT_EQ(merged["tracks"][4]["codec"], "VobSub");
  // The bytes must have been converted, not copied: 0x92 has become E2 80 99 and 0x80 has become
  // E2 82 AC.
  EXPECT_NE(subtitle_text(video, 5, box.temp.path()).find("l\xE2\x80\x99\xC3\xA9t\xC3\xA9 \xE2\x82\xAC caf\xC3\xA9 cr\xC3\xA8me"), std::string::npos);
  EXPECT_NE(subtitle_text(video, 6, box.temp.path()).find("Ol\xC3\xA1"), std::string::npos);
  // The sidecars stay beside the video: subtitle downloaders manage them.
  EXPECT_EQ(names_in(box.media.path()),
            (std::vector<std::string>{"Movie (2001).Commentary.en.ac3", "Movie (2001).de.forced.srt",
                                      "Movie (2001).de.sdh.idx", "Movie (2001).de.sdh.sub", "Movie (2001).fr.srt", "Movie (2001).mkv", "Movie (2001).pt-BR.Signs.ass",
                                      "Other.en.srt"}));
}

// The forced estimate counts a sidecar's events as it counts a track's.
TEST(Sidecars, TheSparseOneOfTwoInALanguageIsEstimatedForced) {
  Sandbox box;
  make_media(box.media / "Movie.mkv", MediaSpec{.audio = {track("eng")}, .seconds = 6});
  // Six events against the one below, in the same language over the same six seconds: that
  // contrast is what the estimate works from.
  write_file(box.media / "Movie.en.srt", srt_events(6));
  write_file(box.media / "Movie.Signs.en.srt", srt_events(1));
  Json probed = probe(box).reply("get_probe_results");
  ASSERT_EQ(probed.size(), 1u);
  const Json& tracks = probed[0]["tracks"];
  ASSERT_EQ(tracks.size(), 4u);
  // "Movie.Signs.en.srt" sorts before "Movie.en.srt", as capitals come first, so the sparse file
  // is track 2.
  EXPECT_EQ(tracks[2]["name"], "Signs");
  EXPECT_EQ(tracks[2]["forced"], true);
  // Separates a guess from a fact: forced is true by estimate, while no stored flag says so.
  EXPECT_EQ(tracks[2]["forced_stored"], false);
  EXPECT_EQ(tracks[3]["forced"], false);
}

TEST(Sidecars, OneThatCannotBeReadIsAWarningOnItsVideo) {
  Sandbox box;
  fs::path video = box.media / "Movie.mkv";
  make_media(video, MediaSpec{.audio = {track("eng")}});
  // The length of 24 is given because the text starts with a NUL and would otherwise be empty.
  write_file(box.media / "Movie.en.srt", std::string("\x00\x01\x02 not subtitles at all", 24));
  write_file(box.media / "Movie.fr.srt", srt_with("bonjour"));

  Json probed = probe(box).reply("get_probe_results");
  ASSERT_EQ(probed.size(), 1u);
  // Video, audio and the French sidecar: the unreadable one takes no track number and does not
  // keep the next from being added.
  ASSERT_EQ(probed[0]["tracks"].size(), 3u);
  EXPECT_EQ(probed[0]["tracks"][2]["language"], "fr");
  ASSERT_EQ(probed[0]["warnings"].size(), 1u);
  std::string warning = probed[0]["warnings"][0];
  EXPECT_TRUE(warning.starts_with("sidecar not added: ")) << warning;
  EXPECT_NE(warning.find("Movie.en.srt"), std::string::npos) << warning;

  // The warning must not stop the video from being processed with the tracks that could be read.
  CliRun run = probe_and_keep_all(box);
  EXPECT_EQ(run.reply("get_process_results")[0]["status"], "ok");
  EXPECT_EQ(identify(video)["tracks"].size(), 3u);
}

TEST(Sidecars, AKillDuringTheMergeLeavesVideoAndSidecarsAsTheyWere) {
  Sandbox box;
  fs::path video = box.media / "a.mkv", sidecar = box.media / "a.en.srt";
  // many tiny frames: mkvmerge takes a few seconds, long enough to act
  run_checked({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "color=size=16x16:rate=1000:duration=120", "-c:v", "mpeg4", video.string()});
  write_file(sidecar, srt_with("hello"));
  // Both are read before the run starts, so the checks after the kill compare whole contents and
  // not just names.
  const std::string video_bytes = read_file(video), sidecar_bytes = read_file(sidecar);

  // Declared outside the block because the leftover's name needs the pid after the LiveCli is
  // gone.
  pid_t killed = 0;
  {
    LiveCli cli(box);
    identify_in(cli, box.media.path());
    // The video has no audio, so track 0 is its picture and track 1 the sidecar's subtitle.
    cli.send(call("set_selections", {{"selections", Json::array({selection(0, video, {0, 1})})}}));
    cli.send(call("process", {{"onEvent", channel_arg(2)}}));
    // Progress with nothing done yet shows that processing has begun and the video is not
    // finished. A kill before that could find no temporary file to leave behind.
    ASSERT_FALSE(cli.event_on(2, [](const Json& e) { return e["type"] == "progress" && e["done"] == 0; }).is_null());
    killed = cli.pid();
    cli.kill_hard();
  }
  // The name is built from the video's stem, the pid of the run and a counter that starts at 0.
  std::string leftover = "a.tarnwick-" + std::to_string(killed) + "-0.tmp.mkv";
  // The brackets keep pgrep from matching the shell that runs it: the pattern "[a].tarnwick"
  // matches "a.tarnwick", but not its own text on the command line.
  std::string still_writing = "pgrep -f '[a]" + leftover.substr(1) + "' >/dev/null";
  // Killing tarnwick-cli need not end the mkvmerge it started, so this waits up to 50 x 100 ms,
  // five seconds, for every process that names the temporary file to go.
  for (int i = 0; i < 50 && ::system(still_writing.c_str()) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read_file(video), video_bytes);
  EXPECT_EQ(read_file(sidecar), sidecar_bytes);
  // The half-written file stays under its temporary name, and the video was never replaced by it.
  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"a.en.srt", "a.mkv", leftover}));

  // The next run's scan removes what the dead one left, and nothing else.
  probe(box);
  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"a.en.srt", "a.mkv"}));
}

TEST(Sidecars, HeadlessRulesMergeThoseAskedForAndNeverADuplicate) {
  Sandbox box;
  fs::path video = box.media / "Movie.mkv";
  // The English subtitle inside the file is what makes Movie.en.srt a duplicate.
  // Movie.en.forced.srt is not one, as the track in the file is not forced.
  make_media(video, MediaSpec{.audio = {track("eng")}, .subtitles = {track("eng")}});
  write_file(box.media / "Movie.en.srt", srt_with("the file holds English already"));
  write_file(box.media / "Movie.en.forced.srt", srt_with("signs"));
  write_file(box.media / "Movie.fr.srt", srt_with("bonjour"));
  const std::string folder = box.media.path().string();

  // Without the rule nothing is merged, and the file needs nothing.
  auto [untouched, untouched_status] = run_verb(box, {"plan", "--no-rules-files", folder});
  EXPECT_EQ(untouched_status, 0) << untouched;
  EXPECT_NE(untouched.find("nothing: already as the rules want it"), std::string::npos) << untouched;

  // With en given, each sidecar meets a different fate: the forced one is added, the plain English
  // one is left as a duplicate, and the French one is left because its language was not asked for.
  auto [plan, status] = run_verb(box, {"plan", "--no-rules-files", "--add-sidecars=en", folder});
  EXPECT_EQ(status, 0) << plan;
  EXPECT_NE(plan.find("remux: adds 1 sidecar\n"), std::string::npos) << plan;
  EXPECT_NE(plan.find("  adds subs en forced from \"Movie.en.forced.srt\"\n"), std::string::npos) << plan;
  EXPECT_NE(plan.find("  leaves subs en from \"Movie.en.srt\": the file holds such a track\n"), std::string::npos)
      << plan;
  EXPECT_NE(plan.find("  leaves subs fr from \"Movie.fr.srt\": not in --add-sidecars\n"), std::string::npos) << plan;

  // Without a value the option takes every language, so French is merged as well.
  auto [tidied, tidy_status] = run_verb(box, {"tidy", "--no-rules-files", "--add-sidecars", folder});
  EXPECT_EQ(tidy_status, 0) << tidied;
  Json merged = identify(video);
  // Three tracks from the file plus the forced English and the French sidecar. A sixth would mean
  // that the plain English duplicate got in.
  ASSERT_EQ(merged["tracks"].size(), 5u);
  EXPECT_EQ(merged["tracks"][3]["properties"]["language_ietf"], "en");
  EXPECT_EQ(merged["tracks"][3]["properties"]["forced_track"], true);
  EXPECT_EQ(merged["tracks"][4]["properties"]["language_ietf"], "fr");

  // Merged once: the sidecars left beside it are now duplicates.
  auto [again, again_status] = run_verb(box, {"plan", "--no-rules-files", "--add-sidecars", folder});
  EXPECT_NE(again.find("nothing: already as the rules want it"), std::string::npos) << again;
}
