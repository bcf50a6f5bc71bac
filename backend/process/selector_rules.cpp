/*
 * Works out what is proposed for an identified file and turns the user's choices into a
 * FileSelection. Small predicates on languages, flags, names and titles feed needs_sync, which
 * finds the tracks to correct, and track_edit, which writes the correction; the two must follow
 * the same rules. build_selection joins them, settling the effective title first because both
 * depend on it. The output name, the size estimate and the title and date states are separate
 * answers drawn from the same probed file. All results come from the arguments and fixed tables,
 * and nothing is remembered between calls.
 */
#include "process/selector_rules.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "probe/language_catalogue.hpp"
#include "probe/languages.hpp"
#include "probe/track_properties.hpp"

namespace tarnwick {

namespace {

// A track's language as the filter chips key it, in matching form: the
// language tag, else the code.
std::string filter_key(const ProbedTrack& track) {
  return matching_form(proposed_language(track));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Without a "-" find gives npos and substr takes the whole text, so "en" stays "en" and
// "zh-Hant-TW" becomes "zh".
std::string primary_subtag(std::string_view tag) { return std::string(tag.substr(0, tag.find('-'))); }

// Only a to z change, whatever the locale; other bytes are copied as they are.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ends_with_mkv(std::string_view name) {
  // The length is tested first because size() - 4 would wrap around for a shorter name.
  return name.size() >= 4 && to_lower_ascii(name.substr(name.size() - 4)) == ".mkv";
}

bool keeps(const std::vector<uint64_t>& ids, uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Two places for one value, and whether they agree.
MetaValue compare(const std::string& first, const std::string& second) {
  // The order of the tests matters. Once both empty is ruled out, equal means one shared text;
  // then a single empty side means the other holds the only value, as "Pilot" and "" give mismatch
  // with "Pilot". What remains is two different texts, with no value to prefer.
  if (first.empty() && second.empty()) return {MetaState::none, ""};
  if (first == second) return {MetaState::ok, first};
  if (first.empty() || second.empty()) return {MetaState::mismatch, first.empty() ? second : first};
  return {MetaState::conflict, ""};
}

}  // namespace

bool is_episode_stem(std::string_view text) {
  // The reading position, shared with the lambda, which moves it past what it accepts. In
  // "S01E04-E05" it goes from 0 to 3, 6, 7 after the dash, and 10, the end.
  size_t at = 0;
  // The letter, either case, and at least one digit.
  auto letter_and_digits = [&](char lower) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, and for the letters asked for
    // here no other character gives the same result.
    if (at >= text.size() || (text[at] | 0x20) != lower) return false;
    const size_t digits = ++at;
    while (at < text.size() && is_digit(text[at])) ++at;
    // False when no digit followed the letter, so "SE02" is refused.
    return at > digits;
  };
  if (!letter_and_digits('s') || !letter_and_digits('e')) return false;
  // The further episodes of a file that holds several, each perhaps after a "-".
  while (at < text.size()) {
    if (text[at] == '-') ++at;
    // A dash with nothing after it fails here, because the lambda refuses to read at the end of
    // the text.
    if (!letter_and_digits('e')) return false;
  }
  return true;
}

std::string language_label(std::string_view code) {
  std::string lower = to_lower_ascii(code);
  // The catalogue's rows without a region label their language.
  for (const CatalogueRow& row : language_catalogue().rows)
    if (row.tag == catalogue_code(lower) && row.tag.find('-') == std::string::npos) return row.label;
  // Only a language's tag code has a label: "fre" stays a code.
  const Language* language = find_language(lower);
  if (language && language->tag == lower && !language->name.empty()) return language->name;
  // A code without a label is still shown, in capitals, so the caller gets a text to display
  // either way.
  return upper_ascii(code);
}

std::optional<std::string> expected_subtitle_name(const ProbedTrack& track) {
  if (!track.language_ietf || track.language_ietf->empty()) return std::nullopt;
  // Hearing impaired wins when a track is both, so a name carries at most one role.
  std::string role = track.hearing_impaired ? " [Hearing Impaired]" : track.forced ? " [Forced]" : "";
  // The language tag only decides whether a name is expected; the label itself comes from the
  // track's language code.
  return language_label(track.language) + role;
}

bool differs_from_stored(const ProbedTrack& t) {
  // This goes one way: a role the file stores but the probe does not propose is no difference. In
  // the expression, -> binds tighter than .*, so the flag's member pointer is fetched first and
  // then applied to the track.
  for (const TrackProperty* flag : track_flags())
    if (flag->is_role() && t.*flag->proposed && !(t.*flag->stored)) return true;
  // Case is ignored and a missing tag equals an empty one, so "en-us" stored against "en-US"
  // proposed is no difference.
  return to_lower_ascii(t.language_ietf.value_or("")) != to_lower_ascii(t.language_ietf_stored.value_or(""));
}

std::string effective_title(const ProbedFile& file, const std::optional<std::string>& staged_title) {
  // A title staged as empty text wins too, and then a video track is expected to have no name.
  if (staged_title) return *staged_title;
  if (file.segment_title) return *file.segment_title;
  if (file.title_tag) return *file.title_tag;
  return file.episode_name;
}

namespace {

// The naming rules alone.
bool breaks_naming_rules(const ProbedTrack& track, const std::string& title) {
  if (differs_from_stored(track)) return true;
  // A track without a name and one with an empty name are judged alike.
  const std::string name = track.name.value_or("");
  if (track.track_type == "video") return name != title;
  if (track.track_type == "audio") return !name.empty();
  if (track.track_type == "subtitles") {
    // A subtitle track without a language tag has no expected name, so whatever name it has breaks
    // no rule.
    auto expected = expected_subtitle_name(track);
    return expected && name != *expected;
  }
  return false;
}

}  // namespace

std::string original_language(const ProbedFile& file) {
  // The first audio track in list order decides; default and original flags are not consulted.
  for (const auto& track : file.tracks)
    if (track.track_type == "audio") return track.language_ietf.value_or(track.language);
  return "";
}

bool language_wanted(const ProbedTrack& track, std::string_view wanted, std::string_view original) {
  std::string range = matching_form(wanted == "original" ? original : wanted);
  // "original" of an "en-US" track keeps every English track, like a bare "en".
  if (wanted == "original") range = primary_subtag(range);
  // Keyed as the filter chips are: the language tag, else the code.
  return range_takes(range, filter_key(track));
}

bool in_original_language(const ProbedFile& file, const ProbedTrack& track) {
  // Video and other types are ruled out here, so lacks_original_flag is false for them and they
  // are not marked as original.
  if (track.track_type != "audio" && track.track_type != "subtitles") return false;
  const std::string original = original_language(file);
  // An undetermined original language: no track is known to be in it.
  return to_lower_ascii(original) != "und" && language_wanted(track, "original", original);
}

bool extra_default(const ProbedFile& file, const ProbedTrack& track) {
  if (!track.default_track) return false;
  // The search ends at the first default of the type and asks whether that is this very track.
  // With audio defaults on tracks 1 and 2, track 1 gives false and track 2 true. Addresses are
  // compared, so `track` must refer to an element of file.tracks; a copy of the first default
  // would count as extra.
  for (const auto& other : file.tracks)
    if (other.track_type == track.track_type && other.default_track) return &other != &track;
  return false;
}

bool lacks_original_flag(const ProbedFile& file, const ProbedTrack& track) {
  return !track.original && in_original_language(file, track);
}

bool needs_sync(const ProbedFile& file, const ProbedTrack& track, const std::string& title, SyncRules rules) {
  // track_edit tests the last two conditions again to decide which flags to write, so a change to
  // them belongs in both places.
  return breaks_naming_rules(track, title) || extra_default(file, track) ||
         (rules.mark_original && lacks_original_flag(file, track));
}

std::string show_name(std::string_view stem) {
  auto mark = episode_mark_at(stem);
  if (!mark) return "";
  std::string show;
  // Runs of separators become one space and leading ones vanish, as nothing is added while the
  // text is empty. "Bright.Harbor.-." becomes "Bright Harbor - ", and the trimming below leaves
  // "Bright Harbor".
  for (char c : stem.substr(0, *mark)) {
    bool space = c == '.' || c == '_' || c == ' ';
    if (!space) show += c;
    else if (!show.empty() && show.back() != ' ') show += ' ';
  }
  auto is_end = [](char c) { return c == ' ' || c == '-'; };
  // The kept part is the range from first up to but not including last. For a text of only spaces
  // and dashes the two meet and the result is empty; dashes inside a name stay.
  size_t first = 0, last = show.size();
  while (first < last && is_end(show[first])) ++first;
  while (last > first && is_end(show[last - 1])) --last;
  return show.substr(first, last - first);
}

std::optional<std::string> proposed_stem(const ProbedFile& file, NameRules names, std::string_view separators) {
  // The whole episode name must be an episode mark; any other text there leaves the file's name
  // alone.
  if (!names.rename || !is_episode_stem(file.episode_name)) return std::nullopt;
  if (!names.keep_show_name) return file.episode_name;
  std::string show = show_name(name_stem(base_name(file.path, separators)));
  return show.empty() ? file.episode_name : show + " " + file.episode_name;
}

bool file_needs_renaming(const ProbedFile& file, std::string_view separators, NameRules names) {
  auto stem = proposed_stem(file, names, separators);
  // The full name is compared, case and extension included: with the stem "S01E02", both
  // "s01e02.mkv" and "S01E02.mp4" need renaming.
  return stem && base_name(file.path, separators) != *stem + ".mkv";
}

std::string output_name(const ProbedFile& file, std::string_view separators, NameRules names) {
  if (auto stem = proposed_stem(file, names, separators)) return *stem + ".mkv";
  std::string base(base_name(file.path, separators));
  // The extension keeps its case, so "film.MKV" stays as it is.
  if (ends_with_mkv(base)) return base;
  // The last extension: a "." and at least one other character at the very end.
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot + 1 < base.size()) return base.substr(0, dot) + ".mkv";
  return base + ".mkv";
}

std::optional<double> output_size_mb(const ProbedFile& file, const std::vector<uint64_t>& selected) {
  auto keeps_all = [&](std::string_view type) {
    // Tracks of other types and sidecars count as kept, so dropping only subtitles still gives the
    // full file size.
    return std::all_of(file.tracks.begin(), file.tracks.end(),
                       [&](const ProbedTrack& t) { return t.track_type != type || t.sidecar || keeps(selected, t.id); });
  };
  // A sidecar left out takes nothing from the file; one added adds what
  // cannot be told here.
  if (keeps_all("video") && keeps_all("audio")) return file.file_size_mb;

  // None as soon as a kept track has no bitrate.
  auto bitrate_sum = [&](std::string_view type) -> std::optional<double> {
    double sum = 0;
    for (const auto& t : file.tracks) {
      if (t.track_type != type || !keeps(selected, t.id)) continue;
      // Leaving the track out of the sum would make the estimate too small, so there is no sum at
      // all.
      if (!t.bitrate_bps) return std::nullopt;
      sum += static_cast<double>(*t.bitrate_bps);
    }
    return sum;
  };
  auto video = bitrate_sum("video");
  auto audio = bitrate_sum("audio");
  // An unknown sum does not equal 0.0, so this catches only two known zeros, as when no video or
  // audio track is kept.
  if (video == 0.0 && audio == 0.0) return std::nullopt;
  if (!video || !audio || !file.duration_ns) return std::nullopt;
  // Bits per second times seconds, then to bytes and to units of 1048576 bytes: 8388608 bit/s over
  // 60 s gives 60. The product is taken in double because 5000000 bit/s times the nanoseconds of
  // two hours, 3.6e19, exceeds a 64-bit integer.
  return (*video + *audio) * static_cast<double>(*file.duration_ns) / 1e9 / 8 / 1048576;
}

MetaValue title_state(const ProbedFile& file) {
  MetaValue compared = compare(file.title_tag.value_or(""), file.segment_title.value_or(""));
  // Only agreement can turn into fragmented, and the value stays with it; a mismatch or conflict
  // keeps its state however the tags are laid out.
  if (compared.state == MetaState::ok && file.tags_fragmented) compared.state = MetaState::fragmented;
  return compared;
}

MetaValue date_state(const ProbedFile& file) {
  return compare(file.date_released.value_or(""), file.date_recorded.value_or(""));
}

std::string_view meta_state_name(MetaState state) {
  // With no default case a compiler can warn when a new state is not named here.
  switch (state) {
    case MetaState::none: return "none";
    case MetaState::ok: return "ok";
    case MetaState::fragmented: return "fragmented";
    case MetaState::mismatch: return "mismatch";
    case MetaState::conflict: return "conflict";
  }
  return "none";
}

std::optional<std::string> adoptable_title(const ProbedFile& file) {
  MetaValue title = title_state(file);
  // Only these two states have one value that is not yet properly in place; a conflict has none to
  // offer.
  if (!file.metadata_editable || (title.state != MetaState::mismatch && title.state != MetaState::fragmented))
    return std::nullopt;
  return title.value;
}

std::optional<std::string> adoptable_date(const ProbedFile& file) {
  MetaValue date = date_state(file);
  if (!file.metadata_editable || date.state != MetaState::mismatch) return std::nullopt;
  return date.value;
}

bool sidecar_duplicate(const ProbedFile& file, const ProbedTrack& sidecar) {
  auto same_roles = [&](const ProbedTrack& own) {
    return std::all_of(track_flags().begin(), track_flags().end(), [&](const TrackProperty* flag) {
      // Flags that are no roles are passed over, and it is the proposed roles that are compared,
      // not the stored ones.
      return !flag->is_role() || own.*flag->proposed == sidecar.*flag->proposed;
    });
  };
  return std::any_of(file.tracks.begin(), file.tracks.end(), [&](const ProbedTrack& own) {
    return !own.sidecar && own.track_type == sidecar.track_type && filter_key(own) == filter_key(sidecar) &&
           same_roles(own);
  });
}

std::vector<uint64_t> proposed_tracks(const ProbedFile& file) {
  std::vector<uint64_t> ids;
  // Sidecars are compared with the file's own tracks, not with each other, so two alike sidecars
  // are both proposed when the file has no such track.
  for (const auto& track : file.tracks)
    if (!track.sidecar || !sidecar_duplicate(file, track)) ids.push_back(track.id);
  return ids;
}

FileChoices untouched_choices(const ProbedFile& file) {
  FileChoices choices;
  // A selection of these ids makes drops_tracks and adds_sidecars both false.
  for (const auto& track : file.tracks)
    if (!track.sidecar) choices.selected.push_back(track.id);
  return choices;
}

TrackEdit track_edit(const ProbedFile& file, const ProbedTrack& track, const std::string& title, SyncRules rules) {
  TrackEdit edit = edit_with_roles(track, true);
  // This is the track's own proposed tag, which selection_fault accepts without looking it up.
  edit.language_ietf = track.language_ietf;
  // The name here may be no value at all, for a track without a language tag, whereas types other
  // than subtitles and video get an empty text.
  if (track.track_type == "subtitles") edit.name = expected_subtitle_name(track);
  else if (track.track_type == "video") edit.name = title;
  else edit.name = "";
  if (extra_default(file, track)) edit.default_track = false;
  if (rules.mark_original && lacks_original_flag(file, track)) edit.original = true;
  return edit;
}

FileSelection build_selection(const ProbedFile& file, uint64_t index, const FileChoices& choices, SyncRules rules) {
  // Worked out once, so the check and the edit of a video track use the same title.
  const std::string title = effective_title(file, choices.staged_title);
  FileSelection selection;
  selection.probe_index = index;
  // Copied unchanged, because selection_fault compares it with the file's path as text.
  selection.input_path = file.path;
  selection.episode_stem = proposed_stem(file, rules.names);
  selection.title = title;
  selection.title_staged = choices.staged_title.has_value();
  selection.date = choices.staged_date;
  selection.selected_track_ids = choices.selected;
  // Only kept tracks get an edit, even if others were staged; selection_fault refuses an edit of a
  // sidecar that is not kept.
  for (const auto& track : file.tracks)
    if (keeps(choices.selected, track.id) && (keeps(choices.staged, track.id) || needs_sync(file, track, title, rules)))
      selection.track_edits.push_back(track_edit(file, track, title, rules));
  return selection;
}

}  // namespace tarnwick
