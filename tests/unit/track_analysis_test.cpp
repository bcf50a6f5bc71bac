// Language normalization, roles from names and flags, the forced estimate.
#include <gtest/gtest.h>

#include "probe/track_analysis.hpp"

using namespace tarnwick;

namespace {

using Opt = std::optional<std::string>;

MkvTrack subtitle(uint64_t id, uint64_t uid, std::string language, std::string codec) {
  MkvTrack track;
  track.id = id;
  track.type = "subtitles";
  track.codec = std::move(codec);
  track.properties.uid = uid;
  track.properties.language = std::move(language);
  return track;
}

// Marks of the estimate over `tracks`, with the given frame counts per UID.
std::vector<bool> forced_after_estimate(const std::vector<MkvTrack>& tracks, std::optional<uint64_t> duration_ns,
                                        const std::map<uint64_t, uint64_t>& frames) {
  // Each track goes through probed_track first, so marks from names and stored flags are already
  // set when the estimate runs. The estimate finds a frame count in two steps: from track id to
  // UID through id_map, then from UID to count through frames.
  std::vector<ProbedTrack> probed;
  std::map<uint64_t, uint64_t> id_map;
  for (const auto& track : tracks) {
    probed.push_back(probed_track(track));
    id_map[track.id] = track.properties.uid;
  }
  estimate_forced_subtitles(probed, duration_ns, id_map, frames);
  std::vector<bool> forced;
  for (const auto& track : probed) forced.push_back(track.forced);
  return forced;
}

// Durations are in nanoseconds, so 2700 * kSeconds below is 45 minutes.
constexpr uint64_t kSeconds = 1000000000;

}  // namespace

// A known stored code gives the language even when the tag disagrees (jpn with es-419 stays ja),
// while und or an unknown code takes the first part of the tag as it is written (xyz with FR-ca
// gives FR).
TEST(TrackAnalysis, NormalizesLanguages) {
  struct Case {
    std::string language;
    Opt ietf;
    std::string want_language;
    Opt want_ietf;
  };
  // es-ES, pt-PT and zh-CN shrink to the bare language, while es-419, pt-BR and zh-TW keep their
  // region. A private-use part makes the tag fall back to the language, so en-US-x-abc gives en.
  // Codes are looked up in their exact case: eng becomes en, but ENG stays ENG and gets no tag.
  const std::vector<Case> cases = {
      {"eng", std::nullopt, "en", "en"},     {"fre", "fr-CA", "fr", "fr-CA"},   {"spa", "es-ES", "es", "es"},
      {"por", "pt-BR", "pt", "pt-BR"},       {"und", "en-GB", "en", "en-GB"},   {"", std::nullopt, "und", std::nullopt},
      {"xyz", std::nullopt, "xyz", std::nullopt}, {"ENG", std::nullopt, "ENG", std::nullopt},
      {"eng", "EN-US", "en", "EN-US"},       {"eng", "en-US-x-abc", "en", "en"}, {"chi", "zh-Hant-TW", "zh", "zh-Hant-TW"},
      {"xyz", "FR-ca", "FR", "FR-ca"},       {"zho", "zh-hk", "zh", "zh-hk"},   {"ger", std::nullopt, "de", "de"},
      {"deu", std::nullopt, "de", "de"},     {"ukr", std::nullopt, "uk", "uk"}, {"gre", "el", "el", "el"},
      {"nor", std::nullopt, "no", "no"},     {"und", "und", "und", "und"},       {"jpn", "es-419", "ja", "es-419"},
      {"und", std::nullopt, "und", std::nullopt},
      // Every language of the table, by its B or T code; a script is never dropped.
      {"hrv", std::nullopt, "hr", "hr"},     {"slo", std::nullopt, "sk", "sk"},  {"slk", std::nullopt, "sk", "sk"},
      {"fil", std::nullopt, "fil", "fil"},   {"ice", std::nullopt, "is", "is"},  {"nob", std::nullopt, "nb", "nb"},
      {"chi", "zh-Hans", "zh", "zh-Hans"},   {"chi", "zh-Hant", "zh", "zh-Hant"}, {"und", "zh-hant-hk", "zh", "zh-hant-hk"},
      {"spa", "es-419", "es", "es-419"},     {"spa", "ES-419", "es", "ES-419"},  {"spa", "es-ES", "es", "es"},
      {"eng", "en-Latn-US", "en", "en-Latn-US"}, {"srp", "sr-Latn", "sr", "sr-Latn"}, {"por", "pt-PT", "pt", "pt"},
      {"und", "zh-CN", "zh", "zh"},          {"zho", "zh-TW", "zh", "zh-TW"},    {"mul", std::nullopt, "mul", "mul"},
  };
  for (const auto& c : cases) {
    NormalizedLanguage got = normalize_language(c.language, c.ietf);
    EXPECT_EQ(got.language, c.want_language) << c.language << " " << c.ietf.value_or("-");
    EXPECT_EQ(got.language_ietf, c.want_ietf) << c.language << " " << c.ietf.value_or("-");
  }
}

TEST(TrackAnalysis, RolesFromNamesAndStoredFlags) {
  struct Case {
    Opt name;
    Roles want;
  };
  // Some words count only when they stand alone, others anywhere. Highlights does not match, but
  // Hi-Res does, because the hyphen ends the word. Forcedsubs fails for want of such a break,
  // while uncommentary matches on its inner part. A word before it changes nothing, so Non-Forced
  // is marked forced too.
  const std::vector<Case> cases = {
      {"English (SDH)", {true, false, false, false}},
      {"English CC", {true, false, false, false}},
      {"Closed Captions", {true, false, false, false}},
      {"For the Hearing Impaired", {true, false, false, false}},
      {"Highlights", {false, false, false, false}},
      {"Hi-Res Audio", {true, false, false, false}},
      {"Director's Commentary", {false, false, true, false}},
      {"uncommentary", {false, false, true, false}},
      {"English AD", {false, true, false, false}},
      {"DVS", {false, true, false, false}},
      {"Descriptive Audio", {false, true, false, false}},
      {"Narration for the visually impaired", {false, true, false, false}},
      {"Forced Subs", {false, false, false, true}},
      {"Non-Forced", {false, false, false, true}},
      {"Forcedsubs", {false, false, false, false}},
      {"SDH\u00A0forced", {true, false, false, true}},  // a no-break space splits words too
      {"ÉCRAN COMMENTARY", {false, false, true, false}},
      {"", {false, false, false, false}},
  };
  for (const auto& c : cases) {
    MkvTrackProps properties;
    properties.track_name = c.name;
    EXPECT_EQ(classify_roles(properties), c.want) << *c.name;
  }

  // Without a name, the flag alone sets the role. The second check adds a name that matches
  // nothing, so its four marks all come from flags, with flag_commentary still set from the first
  // check.
  MkvTrackProps stored;
  stored.flag_commentary = true;
  EXPECT_EQ(classify_roles(stored), (Roles{false, false, true, false}));
  stored.track_name = "Plain";
  stored.flag_hearing_impaired = stored.flag_text_descriptions = stored.forced_track = true;
  EXPECT_EQ(classify_roles(stored), (Roles{true, true, true, true}));
}

TEST(TrackAnalysis, ProbedTrackCopiesAndDerives) {
  MkvTrack track;
  track.id = 2;
  track.type = "audio";
  track.properties.uid = 18446744073709551615ull;
  track.properties.language = "por";
  track.properties.language_ietf = "pt-BR";
  track.properties.track_name = "Commentary";
  // A bitrate is read whole or not at all. One leading plus is allowed; a minus, a space, a
  // fraction, an exponent or a second plus gives no value. 18446744073709551615 is the top of
  // uint64_t, and one more must give no value instead of wrapping to 0.
  for (const auto& [bps, want] : std::vector<std::pair<Opt, std::optional<uint64_t>>>{
           {"+9000", 9000},
           {"18446744073709551615", 18446744073709551615ull},
           {"18446744073709551616", std::nullopt},
           {"-1", std::nullopt},
           {"12.5", std::nullopt},
           {"1e3", std::nullopt},
           {"", std::nullopt},
           {"+", std::nullopt},
           {"++1", std::nullopt},
           {" 1", std::nullopt},
           {std::nullopt, std::nullopt}}) {
    track.properties.tag_bps = bps;
    EXPECT_EQ(probed_track(track).bitrate_bps, want) << bps.value_or("absent");
  }
  ProbedTrack probed = probed_track(track);
  EXPECT_EQ(probed.uid, "18446744073709551615");
  EXPECT_EQ(probed.language, "pt");
  EXPECT_EQ(probed.language_ietf, "pt-BR");
  EXPECT_EQ(probed.language_ietf_stored, "pt-BR");
  EXPECT_EQ(probed.codec, "");
  EXPECT_EQ(probed.name, "Commentary");
  // The name Commentary sets the role, but the stored mark tells only of the track's own flag,
  // which is not set here.
  EXPECT_TRUE(probed.commentary);
  EXPECT_FALSE(probed.commentary_stored);
}

// A codec without a family gives no value, and the estimate then leaves its track unmarked, as the
// "unknown codec" row of ForcedEstimate shows.
TEST(TrackAnalysis, CodecFamilies) {
  using F = CodecFamily;
  const std::vector<std::pair<std::string, std::optional<F>>> cases = {
      {"HDMV PGS", F::Pgs},     {"PGS", F::Pgs},          {"VobSub", F::Vobsub},  {"DVD subtitles", F::Vobsub},
      {"SubRip/SRT", F::Srt},   {"SubStationAlpha", std::nullopt}, {"ASS", F::Ass},     {"Timed Text", std::nullopt},
      {"AAC", std::nullopt},    {"", std::nullopt},
  };
  for (const auto& [codec, family] : cases) EXPECT_EQ(codec_family(codec), family) << codec;
}

// Subtitle tracks with the same language and codec family form a group. A group of one is judged
// by its frames against the duration, a larger one by the ratio between its two smallest frame
// counts.
TEST(TrackAnalysis, ForcedEstimate) {
  struct Case {
    const char* what;
    std::vector<MkvTrack> tracks;
    std::optional<uint64_t> duration_ns;
    std::map<uint64_t, uint64_t> frames;
    std::vector<bool> want;
  };
  // UIDs are 100 + id, so the frames of srt(0) are listed under 100 and those of srt(1) under 101.
  const auto srt = [](uint64_t id, std::string language = "eng") {
    return subtitle(id, 100 + id, std::move(language), "SubRip/SRT");
  };
  const auto pgs = [](uint64_t id, std::string language = "eng") {
    return subtitle(id, 100 + id, std::move(language), "HDMV PGS");
  };
  MkvTrack named_forced = srt(1);
  named_forced.properties.track_name = "Forced";
  MkvTrack stored_forced = srt(0);
  stored_forced.properties.forced_track = true;
  // The codec stays SubRip/SRT and the row gives it a single frame, so only the type keeps this
  // track from being marked.
  MkvTrack audio = srt(0);
  audio.type = "audio";
  // For a lone track over 2700 seconds, 100 frames are few enough and 150 are not. In a group,
  // 2000 / 200 = 10 and 300 / 100 = 3 mark the smaller track, but 2000 / 800 = 2.5 does not. With
  // 5, 5 and 500 the two smallest give 5 / 5 = 1, so the gap to 500 does not matter. Zero frames
  // mark a lone track, but as the smallest of two they mark nothing.
  const std::vector<Case> cases = {
      {"sparse single track (coverage 7.4)", {srt(0)}, 2700 * kSeconds, {{100, 100}}, {true}},
      {"dense enough single track (11.1)", {srt(0)}, 2700 * kSeconds, {{100, 150}}, {false}},
      {"ratio 10 marks the smaller", {pgs(0), pgs(1)}, 2700 * kSeconds, {{100, 200}, {101, 2000}}, {true, false}},
      {"ratio 2.5 marks nothing", {pgs(0), pgs(1)}, 2700 * kSeconds, {{100, 800}, {101, 2000}}, {false, false}},
      {"ratio exactly 3 marks", {srt(0), srt(1)}, 10 * kSeconds, {{100, 300}, {101, 100}}, {false, true}},
      {"equal counts keep track order; no mark",
       {srt(0), srt(1), srt(2)}, 10 * kSeconds, {{100, 5}, {101, 5}, {102, 500}}, {false, false, false}},
      {"different families are judged alone", {srt(0), pgs(1)}, 2700 * kSeconds, {{100, 100}, {101, 2000}},
       {true, false}},
      {"different languages are judged alone", {srt(0, "eng"), srt(1, "fre")}, 2700 * kSeconds,
       {{100, 100}, {101, 2000}}, {true, false}},
      {"group of one with zero frames", {srt(0)}, 2700 * kSeconds, {{100, 0}}, {true}},
      {"group of two whose smallest is zero", {srt(0), srt(1)}, 2700 * kSeconds, {{100, 0}, {101, 900}},
       {false, false}},
      {"a track already forced takes no part",
       {named_forced, srt(2)}, 2700 * kSeconds, {{101, 10}, {102, 2000}}, {true, false}},
      {"stored forced takes no part", {stored_forced, srt(1)}, 2700 * kSeconds, {{100, 10}, {101, 2000}},
       {true, false}},
      {"no frame count", {srt(0)}, 2700 * kSeconds, {}, {false}},
      {"no duration", {srt(0)}, std::nullopt, {{100, 1}}, {false}},
      {"zero duration", {srt(0)}, 0, {{100, 1}}, {false}},
      {"not a subtitle track", {audio}, 2700 * kSeconds, {{100, 1}}, {false}},
      {"unknown codec", {subtitle(0, 100, "eng", "Timed Text")}, 2700 * kSeconds, {{100, 1}}, {false}},
  };
  for (const auto& c : cases) EXPECT_EQ(forced_after_estimate(c.tracks, c.duration_ns, c.frames), c.want) << c.what;

  // The id map decides which UID a track has: a later track with the same id wins.
  std::vector<ProbedTrack> probed = {probed_track(srt(0))};
  // The track's own UID 100 has 1 frame, which would mark it. The map sends id 0 to UID 555 with
  // 5000 frames instead, so it stays unmarked.
  estimate_forced_subtitles(probed, 2700 * kSeconds, {{0, 555}}, {{100, 1}, {555, 5000}});
  EXPECT_FALSE(probed[0].forced);
  EXPECT_FALSE(probed[0].forced_stored);
}
