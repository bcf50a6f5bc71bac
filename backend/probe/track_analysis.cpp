/*
 * Works out what the probe shows of a track from the properties mkvmerge reports. probed_track
 * handles one track, joining the language from normalize_language with the roles from
 * classify_roles and keeping the stored values beside the derived ones. estimate_forced_subtitles
 * is a later pass over the finished list: it groups subtitles by the language and codec set there
 * and marks more of them as forced from their event counts. That pass only ever sets the forced
 * mark and never clears it.
 */
#include "probe/track_analysis.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/text.hpp"
#include "probe/languages.hpp"
#include "probe/track_properties.hpp"

namespace tarnwick {

namespace {

constexpr std::array<const char*, 8> kRegionalTagsKept = {"en-us", "en-gb", "pt-br", "es-mx",
                                                          "es-ar", "es-419", "zh-tw", "zh-hk"};
constexpr std::array<const char*, 4> kCollapsedLanguages = {"en", "pt", "es", "zh"};

// A script subtag right after the language ("zh-Hant", "sr-Latn-RS"): texts
// in two scripts are different texts to their readers.
bool has_script(const std::string& lower_tag) {
  // Expects a lower-case tag. In "zh-hant-tw" the second subtag is "hant", four letters, so it is
  // a script; "419" in "es-419" is too short, and "1996" in "de-1996" is four digits rather than
  // letters.
  size_t dash = lower_tag.find('-');
  if (dash == std::string::npos) return false;
  std::string_view second = std::string_view(lower_tag).substr(dash + 1);
  second = second.substr(0, second.find('-'));
  return second.size() == 4 && std::all_of(second.begin(), second.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// "en-AU" becomes "en", "en-GB" is on the kept list and comes back in its own letter case, and
// "fr-CA" stays because French is not a collapsed language. The script test has to come first, or
// "zh-Hant" would shrink to "zh".
std::string collapse_region(const std::string& tag) {
  std::string lower = to_lower_full(tag);
  if (has_script(lower)) return tag;
  for (const char* kept : kRegionalTagsKept)
    if (lower == kept) return tag;
  for (const char* language : kCollapsedLanguages)
    if (lower.starts_with(std::string(language) + "-")) return language;
  return tag;
}

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The pieces between characters that are neither alphabetic nor numeric.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    int32_t begin = at;
    UChar32 c;
    // Moves at past one whole character and gives a negative value for malformed UTF-8, which then
    // separates words just as punctuation does.
    U8_NEXT(text.data(), at, length, c);
    if (c >= 0 && is_alphanumeric(c)) {
      word.append(text.substr(static_cast<size_t>(begin), static_cast<size_t>(at - begin)));
    } else if (!word.empty()) {
      words.push_back(std::exchange(word, {}));
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Compares whole words, which short marks need: "hi" sought as a substring would turn up in
// "this".
bool any_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> wanted) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return std::find(wanted.begin(), wanted.end(), word) != wanted.end();
  });
}

// Searches the unsplit text, because phrases of several words would never equal a single entry of
// words_of.
bool any_phrase(std::string_view text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

}  // namespace

NormalizedLanguage normalize_language(std::string_view language, const std::optional<std::string>& language_ietf) {
  std::string given = language.empty() ? std::string("und") : std::string(language);
  const Language* known = language_of_three_letters(given);
  std::optional<std::string> mapped = known ? std::optional(known->tag) : std::nullopt;
  // The IETF tag, when given, wins over the one mapped from the three-letter code, but the
  // language returned below still comes from the code if that is known.
  std::optional<std::string> tag = language_ietf ? language_ietf : mapped;
  if (tag) tag = collapse_region(*tag);
  if (mapped) return {*mapped, tag};
  // With an unknown code and the tag "fr-CA" the language is "fr" and the tag stays "fr-CA". A tag
  // without a dash is taken whole.
  if (tag) return {tag->substr(0, tag->find('-')), tag};
  return {given, std::nullopt};
}

Roles classify_roles(const MkvTrackProps& p) {
  // The values are positional, so their order has to follow the members of Roles. The track name
  // can only add roles to these; it never withdraws a stored one.
  Roles roles{p.flag_hearing_impaired, p.flag_text_descriptions, p.flag_commentary, p.forced_track};
  if (!p.track_name) return roles;
  std::string name = to_lower_full(*p.track_name);
  auto words = words_of(name);
  // "English (SDH)" is lower-cased and split into "english" and "sdh", and the second makes it a
  // track for the hearing impaired.
  roles.hearing_impaired = roles.hearing_impaired || any_word(words, {"sdh", "hi", "cc"}) ||
                           any_phrase(name, {"hearing impaired", "closed caption"});
  roles.text_descriptions =
      roles.text_descriptions || any_word(words, {"dvs", "ad"}) ||
      any_phrase(name, {"audio description", "descriptive audio", "visually impaired", "narration"});
  roles.commentary = roles.commentary || any_phrase(name, {"commentary"});
  roles.forced = roles.forced || any_word(words, {"forced"});
  return roles;
}

// Looks for each phrase anywhere in the codec name, in table order, so "SubRip/SRT" is settled by
// "subrip". An empty or unmatched name has no family, and the forced estimate then passes over the
// track.
std::optional<CodecFamily> codec_family(std::string_view codec) {
  static const std::array<std::pair<const char*, CodecFamily>, 8> kFamilies = {{
      {"pgs", CodecFamily::Pgs},
      {"hdmv", CodecFamily::Pgs},
      {"vobsub", CodecFamily::Vobsub},
      {"dvd", CodecFamily::Vobsub},
      {"subrip", CodecFamily::Srt},
      {"srt", CodecFamily::Srt},
      {"ssa", CodecFamily::Ass},
      {"ass", CodecFamily::Ass},
  }};
  std::string lower = to_lower_full(codec);
  for (const auto& [phrase, family] : kFamilies)
    if (lower.find(phrase) != std::string::npos) return family;
  return std::nullopt;
}

ProbedTrack probed_track(const MkvTrack& track) {
  const MkvTrackProps& p = track.properties;
  NormalizedLanguage language = normalize_language(p.language, p.language_ietf);
  Roles roles = classify_roles(p);
  ProbedTrack out;
  out.id = track.id;
  out.uid = std::to_string(p.uid);
  out.track_type = track.type;
  out.language = std::move(language.language);
  out.language_ietf = std::move(language.language_ietf);
  // The tag as the file stores it, while language_ietf above may have lost its region.
  out.language_ietf_stored = p.language_ietf;
  out.codec = track.codec.value_or("");
  out.name = p.track_name;
  // Each entry pairs a member of ProbedTrack with the member of MkvTrackProps it is copied from;
  // the arrow binds before the member access. These are the stored flags, and the lines below set
  // the roles that may also come from the name.
  for (const TrackProperty* flag : track_flags()) out.*flag->stored = p.*flag->identified_flag;
  out.hearing_impaired = roles.hearing_impaired;
  out.text_descriptions = roles.text_descriptions;
  out.commentary = roles.commentary;
  out.forced = roles.forced;
  out.bitrate_bps = p.tag_bps ? read_unsigned<uint64_t>(*p.tag_bps) : std::nullopt;
  return out;
}

void estimate_forced_subtitles(std::vector<ProbedTrack>& tracks, std::optional<uint64_t> duration_ns,
                               const std::map<uint64_t, uint64_t>& id_map,
                               const std::map<uint64_t, uint64_t>& frames) {
  constexpr double kNanosPerSecond = 1000000000.0;
  if (!duration_ns) return;
  const double seconds = static_cast<double>(*duration_ns) / kNanosPerSecond;
  // Keeps the division below from meeting a zero duration.
  if (!(seconds > 0)) return;

  struct Candidate {
    size_t index;
    double events;
  };
  // Keyed by (language, family); every candidate is found before any mark.
  std::map<std::pair<std::string, CodecFamily>, std::vector<Candidate>> groups;
  for (size_t k = 0; k < tracks.size(); ++k) {
    const ProbedTrack& track = tracks[k];
    // Tracks already forced stay out of the groups, so they neither get marked again nor serve as
    // a measure for the others.
    if (track.track_type != "subtitles" || track.forced) continue;
    auto family = codec_family(track.codec);
    if (!family) continue;
    // The count is found in two steps, from track id to UID and from UID to frames. A track
    // missing from either map is left out rather than taken as having no events.
    auto uid = id_map.find(track.id);
    if (uid == id_map.end()) continue;
    auto count = frames.find(uid->second);
    if (count == frames.end()) continue;
    double events = static_cast<double>(count->second);
    // A picture subtitle's frames count half: 1,200 frames make 600 events.
    if (*family == CodecFamily::Pgs || *family == CodecFamily::Vobsub) events *= 0.5;
    groups[{track.language, *family}].push_back({k, events});
  }

  for (auto& [key, members] : groups) {
    if (members.size() == 1) {
      // With nothing to compare against, each event weighs as two seconds of running time. In
      // 7,200 seconds, 300 events cover 8.3 percent and the track is marked; 400 cover 11.1
      // percent and it is not.
      double coverage = (members[0].events + members[0].events) / seconds * 100.0;
      if (coverage < 10.0) tracks[members[0].index].forced = true;
      continue;
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const Candidate& a, const Candidate& b) { return a.events < b.events; });
    const Candidate& fewest = members[0];
    // At most one track of a group is marked, and only when the next one has at least three times
    // its events: 40 beside 130 gives 3.25 and is marked, 40 beside 100 gives 2.5 and is not. A
    // fewest count of zero marks nothing, which also avoids dividing by it.
    if (fewest.events > 0 && members[1].events / fewest.events >= 3.0) tracks[fewest.index].forced = true;
  }
}

}  // namespace tarnwick
