// What a sidecar's bytes and identification give its track.
#include <gtest/gtest.h>

#include "probe/sidecars.hpp"

using namespace tarnwick;

TEST(SidecarText, EncodingMkvmergeMustBeTold) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> charset;
  };
  // The bytes above 0x7F don't form valid UTF-8. 0x92 and 0x80 are a quote and the euro sign in
  // Windows-1252 but control codes in ISO 8859-1, which tells the two apart.
  const std::string legacy = "1\r\n00:00:01,000 --> 00:00:02,000\r\nl\x92\xE9t\xE9 \x80 caf\xE9 cr\xE8me, d\xE9j\xE0 vu\r\n";
  // Nullopt means mkvmerge needs no hint. The UTF-16 text holds zero bytes, so its length of 6 is
  // given: two for the mark and two for each of the two characters.
  const Case cases[] = {
      {"ASCII", "1\n00:00:01,000 --> 00:00:02,000\nhello\n", std::nullopt},
      {"UTF-8", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xC3\xA9\n", std::nullopt},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" "1\n", std::nullopt},
      {"UTF-16 with a byte order mark", std::string("\xFF\xFE" "1\0\n\0", 6), std::nullopt},
      {"Windows-1252", legacy, "WINDOWS-1252"},
  };
  for (const auto& c : cases) EXPECT_EQ(subtitle_charset(c.bytes), c.charset) << c.what;
}

TEST(SidecarText, EventsCountedPerKind) {
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:03,000 --> 00:00:04,000\nb\n";
  // Only the two Dialogue lines count, the indented one included; the Format and Comment lines
  // don't.
  const std::string ass = "[Events]\nFormat: Layer, Start\nDialogue: 0,0:00:01.00\n  Dialogue: 0,0:00:02.00\nComment: x\n";
  EXPECT_EQ(subtitle_entries(srt, "srt"), 2u);
  // The kind is matched without regard to case, and VTT cues are counted like SRT ones.
  EXPECT_EQ(subtitle_entries(srt, "VTT"), 2u);
  EXPECT_EQ(subtitle_entries(ass, "ass"), 2u);
  EXPECT_EQ(subtitle_entries(ass, "ssa"), 2u);
  EXPECT_TRUE(is_text_subtitle("SRT") && is_text_subtitle("vtt") && !is_text_subtitle("sup") && !is_text_subtitle("idx"));
  // VTT is a text subtitle and still takes no charset, so the two questions can't share one
  // answer.
  EXPECT_TRUE(takes_sub_charset("ass") && !takes_sub_charset("vtt"));
}

TEST(SidecarTrack, TheNamesPropertiesOnTheFirstTrackOfItsType) {
  MkvOutput identified;
  identified.tracks.push_back(MkvTrack{0, "subtitles", "SubRip/SRT", {}});
  SidecarName name{.track_type = "subtitles", .language = "pt-BR", .forced = true, .name = "Signs"};
  // The 7 becomes the track's id, while its uid comes out as "0". The language is split in two:
  // "pt" alone, and the full "pt-BR" as the IETF tag.
  auto made = sidecar_track(identified, name, "/tv/a.pt-BR.forced.Signs.srt", 7);
  // The message is built only when the assertion fails, so the std::get of the fault text never
  // runs on a made track.
  ASSERT_TRUE(std::holds_alternative<ProbedTrack>(made)) << std::get<std::string>(made);
  const ProbedTrack& track = std::get<ProbedTrack>(made);
  EXPECT_EQ(track.id, 7u);
  EXPECT_EQ(track.uid, "0");
  EXPECT_EQ(track.language, "pt");
  EXPECT_EQ(track.language_ietf, "pt-BR");
  EXPECT_TRUE(track.forced && track.forced_stored);
  EXPECT_FALSE(track.default_track);
  EXPECT_EQ(track.name, "Signs");
  EXPECT_EQ(track.sidecar, "/tv/a.pt-BR.forced.Signs.srt");

  // mkvmerge would add some other track than the one the name tells of
  SidecarName audio{.track_type = "audio"};
  EXPECT_EQ(std::get<std::string>(sidecar_track(identified, audio, "/tv/a.mka", 7)),
            "sidecar not added: /tv/a.mka holds no audio track");
  // Here an audio track does exist, but a video track comes before it. That is refused with a
  // message of its own, since the wanted type must come first.
  MkvOutput video_first;
  video_first.tracks = {MkvTrack{0, "video", "AVC", {}}, MkvTrack{1, "audio", "AAC", {}}};
  EXPECT_EQ(std::get<std::string>(sidecar_track(video_first, audio, "/tv/a.mka", 7)),
            "sidecar not added: /tv/a.mka holds other tracks before its audio");
}
