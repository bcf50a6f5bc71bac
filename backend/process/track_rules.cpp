/*
 * Decides for one file which tracks stay and how they are flagged and ordered, in two stages.
 * First the tracks no rule drops become choices, with the adopted title, the adopted date and the
 * sync confirmations. The choices then grow into a selection, to which the default, original and
 * order rules are applied in turn. Helpers pass pointers into the file's track list, so the file
 * must outlive each call, and flag changes go through one edit per track. The refusal check reads
 * the choices, the warnings the finished selection.
 */
#include "process/track_rules.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "probe/track_properties.hpp"
#include "process/selection.hpp"

namespace tarnwick {

namespace {

// False for an empty list, so callers for whom an empty list means every language must test for it
// first.
bool any_wanted(const ProbedTrack& track, const std::vector<std::string>& wanted, std::string_view original) {
  return std::any_of(wanted.begin(), wanted.end(),
                     [&](const std::string& w) { return language_wanted(track, w, original); });
}

// `kept` holds track ids, not positions in the file's track list.
bool keeps_any_of_type(const ProbedFile& file, const std::vector<uint64_t>& kept, std::string_view type) {
  return std::any_of(file.tracks.begin(), file.tracks.end(), [&](const ProbedTrack& t) {
    return t.track_type == type && std::find(kept.begin(), kept.end(), t.id) != kept.end();
  });
}

bool has_type(const ProbedFile& file, std::string_view type) {
  return std::any_of(file.tracks.begin(), file.tracks.end(), [&](const ProbedTrack& t) { return t.track_type == type; });
}

// --sync marks the original language as the window's setting does, only with --mark-original;
// --show-name keeps the show's name before the episode's, as the window's setting does.
SyncRules sync_rules(const TrackRules& rules) {
  return {.mark_original = rules.mark_original, .names = {.rename = true, .keep_show_name = rules.keep_show_name}};
}

}  // namespace

// The first reason found wins, so the language rules are reported ahead of the role rules: a
// commentary track in an unlisted language gives "not in --keep-audio". A sidecar that passes its
// own test still goes through the rules of its type, and tracks of other types, such as video, are
// kept.
std::optional<std::string> drop_reason(const ProbedTrack& track, const TrackRules& rules, std::string_view original) {
  if (track.sidecar) {
    if (!rules.add_sidecars) return "sidecar not added";
    // An empty list takes sidecars of every language, so only a list with entries is matched.
    if (!rules.add_sidecars->empty() && !any_wanted(track, *rules.add_sidecars, original))
      return "not in --add-sidecars";
  }
  if (track.track_type == "audio") {
    if (rules.keep_audio && !any_wanted(track, *rules.keep_audio, original)) return "not in --keep-audio";
    if (rules.drop_commentary && track.commentary) return "commentary";
    if (rules.drop_audio_description && track.text_descriptions) return "audio description";
  } else if (track.track_type == "subtitles") {
    // Being forced lifts only the language test; a forced track marked hearing impaired or
    // commentary can still be dropped below.
    bool forced_kept = rules.keep_forced && track.forced;
    if (rules.keep_subs && !forced_kept && !any_wanted(track, *rules.keep_subs, original)) return "not in --keep-subs";
    if (rules.drop_hearing_impaired && track.hearing_impaired) return "hearing impaired";
    if (rules.drop_commentary && track.commentary) return "commentary";
  }
  return std::nullopt;
}

FileChoices choices_from_rules(const ProbedFile& file, const TrackRules& rules) {
  FileChoices choices;
  // Taken from the whole file, before any track is dropped, so "original" means the same language
  // even when the track that sets it goes.
  const std::string original = original_language(file);
  // A sidecar the file already holds is left out here and not in drop_reason, which therefore
  // gives no reason for it.
  for (const auto& track : file.tracks)
    if (!drop_reason(track, rules, original) && !(track.sidecar && sidecar_duplicate(file, track)))
      choices.selected.push_back(track.id);
  // Staged before the sync step, which compares the tracks against the title this line may have
  // set.
  if (rules.adopt_title) choices.staged_title = adoptable_title(file);
  if (rules.adopt_date) choices.staged_date = adoptable_date(file);
  // The right-click on every kept chip that needs sync, once the title is set.
  if (rules.sync) {
    const std::string title = effective_title(file, choices.staged_title);
    for (const auto& track : file.tracks)
      if (std::find(choices.selected.begin(), choices.selected.end(), track.id) != choices.selected.end() &&
          needs_sync(file, track, title, sync_rules(rules)))
        choices.staged.push_back(track.id);
  }
  return choices;
}

// A type the file never had is no ground for refusal: a file without audio passes, one whose two
// audio tracks are both deselected does not. Video is tested first, so a file losing both types
// reports only the video.
std::optional<std::string> refusal(const ProbedFile& file, const FileChoices& choices, const TrackRules& rules) {
  if (!rules.allow_no_video && has_type(file, "video") && !keeps_any_of_type(file, choices.selected, "video"))
    return "would keep no video track (--allow-no-video allows it)";
  if (!rules.allow_no_audio && has_type(file, "audio") && !keeps_any_of_type(file, choices.selected, "audio"))
    return "would keep no audio track (--allow-no-audio allows it)";
  return std::nullopt;
}

namespace {

// In the file's order, not the selection's, and pointing into `file`.
std::vector<const ProbedTrack*> kept_of_type(const FileSelection& selection, const ProbedFile& file,
                                             std::string_view type) {
  std::vector<const ProbedTrack*> kept;
  for (const auto& track : file.tracks)
    if (track.track_type == type && keeps_track(selection, track.id)) kept.push_back(&track);
  return kept;
}

// The track's edit, made when there is none yet: one that changes nothing
// but what the caller sets on it.
TrackEdit& edit_for(FileSelection& selection, const ProbedTrack& track) {
  // the last edit of the track, as edit_of finds it
  for (auto edit = selection.track_edits.rbegin(); edit != selection.track_edits.rend(); ++edit)
    if (edit->track_id == track.id) return *edit;
  // The new edit goes at the end, out of track order until sort_edits_as_tracks runs. Use the
  // returned reference before adding another edit, which may move the list's elements.
  return selection.track_edits.emplace_back(edit_with_roles(track, false));
}

// A pending edit counts before the file's own flag, but only when it sets the default; an edit for
// something else leaves the file's flag in force.
bool is_default(const FileSelection& selection, const ProbedTrack& track) {
  const TrackEdit* edit = edit_of(selection, track.id);
  return edit && edit->default_track ? *edit->default_track : track.default_track;
}

// Makes `chosen` (none: no track) the only default among `tracks`.
void make_only_default(FileSelection& selection, const std::vector<const ProbedTrack*>& tracks,
                       const ProbedTrack* chosen) {
  // Only tracks whose flag differs get an edit. With three tracks, the first default and the third
  // chosen, the first is set to false, the third to true and the second is left without a new
  // edit. Tracks are compared by address, so `chosen` must come from the same file.
  for (const ProbedTrack* track : tracks) {
    bool wanted = track == chosen;
    if (is_default(selection, *track) != wanted) edit_for(selection, *track).default_track = wanted;
  }
}

// The first of `tracks` in the first of `languages` present; none for "none"
// or when no listed language is there.
const ProbedTrack* first_in(const std::vector<const ProbedTrack*>& tracks, const std::vector<std::string>& languages,
                            std::string_view original) {
  // Languages are the outer loop, so the order of the list beats the order of the tracks: for "fr,
  // en" and tracks en, fr the result is the fr track.
  for (const auto& language : languages)
    for (const ProbedTrack* track : tracks)
      if (language_wanted(*track, language, original)) return track;
  return nullptr;
}

// "none" counts in any letter case but only as the sole entry; in a longer list it is looked up
// like a language.
bool clears(const std::vector<std::string>& languages) {
  return languages.size() == 1 && to_lower_ascii(languages[0]) == "none";
}

// The audio track a player starts with once the rules are applied; else the first kept one.
const ProbedTrack* default_audio_track(const FileSelection& selection, const std::vector<const ProbedTrack*>& audio) {
  for (const ProbedTrack* track : audio)
    if (is_default(selection, *track)) return track;
  return audio.empty() ? nullptr : audio.front();
}

// Audio goes first because the "forced" subtitle rule reads the audio default this may just have
// set.
void apply_default_rules(FileSelection& selection, const ProbedFile& file, const TrackRules& rules,
                         std::string_view original) {
  auto audio = kept_of_type(selection, file, "audio");
  if (rules.default_audio) {
    const ProbedTrack* chosen = clears(*rules.default_audio) ? nullptr : first_in(audio, *rules.default_audio, original);
    // A null `chosen` has two meanings: with "none" it clears the flags, while with no listed
    // language present the flags must stay as they are.
    if (chosen || clears(*rules.default_audio)) make_only_default(selection, audio, chosen);
  }
  if (!rules.default_subs) return;
  auto subtitles = kept_of_type(selection, file, "subtitles");
  const std::vector<std::string>& wanted = *rules.default_subs;
  if (clears(wanted)) return make_only_default(selection, subtitles, nullptr);
  if (wanted.size() == 1 && to_lower_ascii(wanted[0]) == "forced") {
    const ProbedTrack* spoken = default_audio_track(selection, audio);
    const ProbedTrack* chosen = nullptr;
    // The first match is kept. Without a kept audio track nothing matches, and the call below then
    // clears every subtitle default.
    for (const ProbedTrack* track : subtitles)
      if (!chosen && track->forced && spoken &&
          language_wanted(*track, spoken->language_ietf.value_or(spoken->language), original))
        chosen = track;
    return make_only_default(selection, subtitles, chosen);
  }
  if (const ProbedTrack* chosen = first_in(subtitles, wanted, original)) make_only_default(selection, subtitles, chosen);
}

void apply_original_rule(FileSelection& selection, const ProbedFile& file) {
  for (const auto& track : file.tracks)
    if (keeps_track(selection, track.id) && lacks_original_flag(file, track))
      edit_for(selection, track).original = true;
}

// `tracks` with those in `languages` first, in that order; the rest as they were.
std::vector<const ProbedTrack*> languages_first(std::vector<const ProbedTrack*> tracks,
                                                const std::vector<std::string>& languages, std::string_view original) {
  // A placed track is replaced by null in `tracks`, so one that matches two listed languages is
  // placed once, and the second loop adds only those not yet placed.
  std::vector<const ProbedTrack*> ordered;
  for (const auto& language : languages)
    for (auto& track : tracks)
      if (track && language_wanted(*track, language, original)) ordered.push_back(std::exchange(track, nullptr));
  for (const ProbedTrack* track : tracks)
    if (track) ordered.push_back(track);
  return ordered;
}

void apply_order_rules(FileSelection& selection, const ProbedFile& file, const TrackRules& rules,
                       std::string_view original) {
  std::vector<const ProbedTrack*> kept = kept_tracks_in_order(selection, file);
  auto reorder = [&](std::string_view type, const std::optional<std::vector<std::string>>& languages) {
    if (!languages) return;
    std::vector<const ProbedTrack*> of_type;
    for (const ProbedTrack* track : kept)
      if (track->track_type == type) of_type.push_back(track);
    auto ordered = languages_first(of_type, *languages, original);
    // Each type keeps the places it has among the others.
    size_t next = 0;
    // Example: for video, audio A, subtitle, audio B with B's language first, the audio places
    // take B then A, giving video, B, subtitle, A. `ordered` has as many entries as there are such
    // places, so `next` stays in range.
    for (auto& track : kept)
      if (track->track_type == type) track = ordered[next++];
  };
  reorder("audio", rules.order_audio);
  reorder("subtitles", rules.order_subs);
  std::vector<uint64_t> order;
  for (const ProbedTrack* track : kept) order.push_back(track->id);
  selection.track_order = order;
  // The order has to be set before reorders_tracks can judge it; one that moves nothing is dropped
  // again, so the selection asks for no reordering.
  if (!reorders_tracks(selection, file)) selection.track_order.reset();
}

// The edits the rules added, among the others in the file's track order, as the window lists them.
void sort_edits_as_tracks(FileSelection& selection, const ProbedFile& file) {
  // An edit whose track is not in the file gets the end position and sorts last.
  auto place = [&](const TrackEdit& edit) {
    auto track = std::find_if(file.tracks.begin(), file.tracks.end(),
                              [&](const ProbedTrack& t) { return t.id == edit.track_id; });
    return track - file.tracks.begin();
  };
  std::stable_sort(selection.track_edits.begin(), selection.track_edits.end(),
                   [&](const TrackEdit& a, const TrackEdit& b) { return place(a) < place(b); });
}

std::string joined_languages(const std::vector<std::string>& languages) {
  std::string text;
  for (const auto& language : languages) text += (text.empty() ? "" : ", ") + language;
  return text;
}

}  // namespace

// Expects the selection after the default rules, and repeats their lookup over the same kept
// tracks, so a warning matches a rule that changed nothing.
std::vector<std::string> rule_warnings(const ProbedFile& file, const FileSelection& selection, const TrackRules& rules) {
  const std::string original = original_language(file);
  std::vector<std::string> warnings;
  auto check = [&](const char* rule, const char* type, const char* shown_type,
                   const std::optional<std::vector<std::string>>& wanted) {
    // "none" and a lone "forced" name no language to miss: both take effect even when no track is
    // chosen.
    if (!wanted || clears(*wanted) || (wanted->size() == 1 && to_lower_ascii(wanted->front()) == "forced")) return;
    if (first_in(kept_of_type(selection, file, type), *wanted, original)) return;
    warnings.push_back(std::string(rule) + ": no kept " + shown_type + " track is in " + joined_languages(*wanted) +
                       "; the default flags stay as they were");
  };
  check("default-audio", "audio", "audio", rules.default_audio);
  check("default-subs", "subtitles", "subtitle", rules.default_subs);
  return warnings;
}

FileSelection selection_from_rules(const ProbedFile& file, uint64_t index, const FileChoices& choices,
                                   const TrackRules& rules) {
  FileSelection selection = build_selection(file, index, choices, sync_rules(rules));
  // Must come before the default and original rules, whose edits would otherwise be cleared too.
  if (!rules.sync) selection.track_edits.clear();
  if (!rules.rename) selection.episode_stem.reset();
  const std::string original = original_language(file);
  apply_default_rules(selection, file, rules, original);
  if (rules.mark_original) apply_original_rule(selection, file);
  apply_order_rules(selection, file, rules, original);
  sort_edits_as_tracks(selection, file);
  return selection;
}

}  // namespace tarnwick
