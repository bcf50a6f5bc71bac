/*
 * Turns a set of rules into the choices a user could otherwise make track by track, and then into
 * the selection that processing takes. Languages are compared in a normalised form, so a typed
 * code and a track's own tag meet on equal terms. The choices are made first from the probed file
 * and the rules, the refusal check looks at what they would keep, and the selection is built from
 * the same choices. The functions hold no state of their own, and a refusal comes back as text for
 * the caller to act on.
 */
#include "process/plan_rules.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "probe/language_aliases.hpp"

namespace tarnwick {

namespace {

std::string primary_subtag(std::string_view tag) { return std::string(tag.substr(0, tag.find('-'))); }

// A language as the user typed it, lower case, three-letter codes as two,
// and each language by the one code the catalogue knows it by.
std::string normal_wanted(std::string_view text) {
  // Only the primary part is translated and the rest of the tag is put back behind it: "ENG-US"
  // becomes "eng-us", its primary "eng" becomes the two-letter code, and "-us" follows. A code
  // without a two-letter form goes to the catalogue as it is.
  std::string lower = to_lower_ascii(text);
  std::string primary = primary_subtag(lower);
  std::string two = two_letter_code(primary).value_or(primary);
  return std::string(catalogue_code(two)) + lower.substr(primary.size());
}

bool any_wanted(const ProbedTrack& track, const std::vector<std::string>& wanted, std::string_view original) {
  return std::any_of(wanted.begin(), wanted.end(),
                     [&](const std::string& w) { return language_wanted(track, w, original); });
}

bool keeps_any_of_type(const ProbedFile& file, const std::vector<uint64_t>& kept, std::string_view type) {
  return std::any_of(file.tracks.begin(), file.tracks.end(), [&](const ProbedTrack& t) {
    return t.track_type == type && std::find(kept.begin(), kept.end(), t.id) != kept.end();
  });
}

bool has_type(const ProbedFile& file, std::string_view type) {
  return std::any_of(file.tracks.begin(), file.tracks.end(), [&](const ProbedTrack& t) { return t.track_type == type; });
}

}  // namespace

std::string original_language(const ProbedFile& file) {
  // The first audio track in file order decides; a file without audio gives an empty string.
  for (const auto& track : file.tracks)
    if (track.track_type == "audio") return track.language_ietf.value_or(track.language);
  return "";
}

bool language_wanted(const ProbedTrack& track, std::string_view wanted, std::string_view original) {
  std::string want = normal_wanted(wanted == "original" ? original : wanted);
  // A file with no known original language ends here, so "original" matches none of its tracks.
  if (want.empty()) return false;
  // Keyed as the filter chips are: the language tag, else the code.
  std::string key = normal_wanted(track.language_ietf && !track.language_ietf->empty() ? *track.language_ietf
                                                                                       : track.language);
  // Wanting "pt-br" takes a "pt-br" track here but not a plain "pt" one, while wanting "pt" also
  // takes "pt-br" through the primary subtag below.
  if (key == want) return true;
  // "original" of an "en-US" track keeps every English track, like a bare "en".
  if (wanted == "original" || want.find('-') == std::string::npos) return primary_subtag(key) == primary_subtag(want);
  return false;
}

// The first rule that applies gives the reason, so the language test goes before the flags. Tracks
// that are neither audio nor subtitles fall through and are kept.
std::optional<std::string> drop_reason(const ProbedTrack& track, const TrackRules& rules, std::string_view original) {
  if (track.track_type == "audio") {
    if (rules.keep_audio && !any_wanted(track, *rules.keep_audio, original)) return "not in --keep-audio";
    if (rules.drop_commentary && track.commentary) return "commentary";
    if (rules.drop_audio_description && track.audio_description) return "audio description";
  } else if (track.track_type == "subtitles") {
    // Being forced only excuses a subtitle from the language list; the hearing-impaired and
    // commentary rules below still drop it.
    bool forced_kept = rules.keep_forced && track.forced;
    if (rules.keep_subs && !forced_kept && !any_wanted(track, *rules.keep_subs, original)) return "not in --keep-subs";
    if (rules.drop_hearing_impaired && track.hearing_impaired) return "hearing impaired";
    if (rules.drop_commentary && track.commentary) return "commentary";
  }
  return std::nullopt;
}

FileChoices choices_from_rules(const ProbedFile& file, const TrackRules& rules) {
  FileChoices choices;
  const std::string original = original_language(file);
  for (const auto& track : file.tracks)
    if (!drop_reason(track, rules, original)) choices.selected.push_back(track.id);
  if (rules.adopt_title) choices.staged_title = adoptable_title(file);
  if (rules.adopt_date) choices.staged_date = adoptable_date(file);
  // The right-click on every kept chip that needs sync, once the title is set.
  if (rules.sync) {
    // Needs the finished selection and the staged title, so both are settled above: whether a
    // track needs sync is judged against the title the file will have.
    const std::string title = effective_title(file, choices.staged_title);
    for (const auto& track : file.tracks)
      if (std::find(choices.selected.begin(), choices.selected.end(), track.id) != choices.selected.end() &&
          needs_sync(track, title))
        choices.staged.push_back(track.id);
  }
  return choices;
}

std::optional<std::string> refusal(const ProbedFile& file, const FileChoices& choices, const TrackRules& rules) {
  // A file that had no video to begin with is not refused; only losing the last video track
  // counts. Audio works the same way below.
  if (!rules.allow_no_video && has_type(file, "video") && !keeps_any_of_type(file, choices.selected, "video"))
    return "would keep no video track (--allow-no-video allows it)";
  if (!rules.allow_no_audio && has_type(file, "audio") && !keeps_any_of_type(file, choices.selected, "audio"))
    return "would keep no audio track (--allow-no-audio allows it)";
  return std::nullopt;
}

FileSelection selection_from_rules(const ProbedFile& file, uint64_t index, const FileChoices& choices,
                                   const TrackRules& rules) {
  // The selection is built in full, then the edits and the new name are taken out unless their
  // rules ask for them.
  FileSelection selection = build_selection(file, index, choices);
  if (!rules.sync) selection.track_edits.clear();
  if (!rules.rename) selection.episode_stem.reset();
  return selection;
}

}  // namespace tarnwick
