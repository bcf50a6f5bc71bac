/*
 * Builds the text a person reads about probed files, plans and finished runs; the functions return
 * strings and print nothing themselves. probe_report and plan_report collect each track as a row
 * of cells, which column_lines aligns, and put title, date and output lines around the table. What
 * happens to a planned file comes from file_action, which the action line, the details, the clash
 * warning and the summary all consult, so they agree with one another. A refused entry is set
 * apart before that and shows no track table. Text from files passes through terminal_safe or JSON
 * quoting in many places before it is shown.
 */
#include "cli/report.hpp"

#include <algorithm>
#include <map>
#include <cstdio>
#include <sstream>

#include "core/file_names.hpp"
#include "core/text.hpp"
#include "probe/track_properties.hpp"
#include "process/edit_in_place.hpp"
#include "process/remux.hpp"
#include "process/selector_rules.hpp"
#include "process/selection.hpp"

namespace tarnwick::cli {

namespace {

namespace fs = std::filesystem;

std::string mb_text(double mb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", mb);
  return text;
}

// The quotes tell a track really named "none" from one without a name.
std::string text_or_none(const std::optional<std::string>& text) { return text ? Json(*text).dump() : "none"; }

std::string short_type(const std::string& type) { return type == "subtitles" ? "subs" : type; }

// The columns a text takes: its characters, not its bytes ("→" is one).
size_t width_of(std::string_view text) {
  // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so the three bytes of "→" count
  // once.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string padded(std::string text, size_t width) {
  // Text already at or over the width comes back whole, never cut.
  if (size_t now = width_of(text); now < width) text.append(width - now, ' ');
  return text;
}

// The rows as indented lines, every column but the last as wide as the
// wider of its `least` width and its widest cell and a space, so no two cells
// run together ("zh-Hant-TW" before a codec); each cell as a terminal may
// show it. A row of one cell is a line of its own, printed as it is.
std::string column_lines(std::vector<std::vector<std::string>> rows, std::vector<size_t> widths) {
  // Cells are made safe before they are measured, since the escaped form may be longer than the
  // original.
  for (auto& row : rows)
    if (row.size() > 1)
      for (auto& cell : row) cell = terminal_safe(cell);
  // Single-cell rows and last cells have no say in the widths. A ten-character "zh-Hant-TW" in a
  // column of least width 7 widens it to 11.
  for (const auto& row : rows)
    for (size_t i = 0; row.size() > 1 && i + 1 < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], width_of(row[i]) + 1);
  std::string out;
  for (const auto& row : rows) {
    if (row.size() == 1) {
      // Such a row must bring its own indent and newline, as sidecar_line does.
      out += row[0];
      continue;
    }
    std::string line = "  ";
    // The last cell goes unpadded, so no line ends in filler spaces.
    for (size_t i = 0; i < row.size(); ++i) line += i + 1 < row.size() && i < widths.size() ? padded(row[i], widths[i]) : row[i];
    out += line + "\n";
  }
  return out;
}

// The language a track carries now, and the one proposed.

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// Lists the roles proposed for the track and marks "(new)" those its stored flags lack. A role
// stored but no longer proposed is not listed. `t.*flag->proposed` reads as t.*(flag->proposed):
// the table holds pointers to members.
std::string roles_text(const ProbedTrack& t) {
  std::vector<std::string> roles;
  for (const TrackProperty* flag : track_flags())
    if (flag->is_role() && t.*flag->proposed)
      roles.push_back(std::string(label_for(*flag, t.track_type)) + (t.*flag->stored ? "" : " (new)"));
  return joined(roles);
}

// "language tag none → fr, forced no → yes, name none → "French [Forced]"".
std::string edit_changes(const ProbedTrack& t, const TrackEdit& e) {
  // Walks the property table, not the edit's fields, so changes come out in table order. A
  // property the edit leaves alone gives no value, and one set to what the file already holds is
  // left out too.
  std::vector<std::string> changes;
  for (const auto& property : track_properties()) {
    auto value = edit_value(property, e);
    if (!value) continue;
    std::string label(label_for(property, t.track_type));
    if (property.is_flag()) {
      // Flag values arrive as text, "1" for yes.
      bool before = t.*property.stored, after = *value == "1";
      if (before != after) changes.push_back(label + (after ? " no → yes" : " yes → no"));
    } else if (property.kind == TrackProperty::Kind::language) {
      // Language tags compare without regard to ASCII case, so "pt-br" over a stored "pt-BR" is no
      // change. A missing tag compares as empty.
      if (to_lower_ascii(*value) != to_lower_ascii(t.language_ietf_stored.value_or("")))
        changes.push_back(label + " " + text_or_none(t.language_ietf_stored) + " → " + *value);
    } else if (*value != t.name.value_or("")) {
      // An empty new name means the name is taken away; on a track that has none it already
      // compared equal above.
      std::string after = value->empty() ? "removed" : text_or_none(value);
      changes.push_back(label + " " + text_or_none(t.name) + " → " + after);
    }
  }
  return joined(changes);
}

// "from "Movie.en.srt"": the file beside the video a track comes from.
std::string sidecar_origin(const ProbedTrack& t) {
  // Dereferences `sidecar`, so the caller must know it holds a value, as probe_report checks
  // first.
  return "from " + Json(std::string(base_name(*t.sidecar))).dump();
}

// "adds subs en forced from "Movie.en.forced.srt"": a sidecar a remux merges,
// with the roles and default flag it gets; "leaves ..." with the reason for
// one it does not.
std::string sidecar_line(const ProbedTrack& t, const FileSelection& s, const std::optional<std::string>& left_because) {
  // May be null when the selection holds no edit for this track; language, roles and name below
  // then fall back to what the probe proposed or read.
  const TrackEdit* edit = edit_of(s, t.id);
  std::string words = short_type(t.track_type) + " " +
                      (edit && edit->language_ietf ? *edit->language_ietf : proposed_language(t));
  // Without an edit, the roles the probe read from the sidecar's name.
  for (const TrackProperty* flag : track_flags())
    if (edit ? flag_after(*flag, t, edit) : t.*flag->proposed)
      words += " " + std::string(label_for(*flag, t.track_type));
  if (left_because) return "  leaves " + words + " " + sidecar_origin(t) + ": " + *left_because + "\n";
  // When there is an edit its name decides alone: one that sets no name shows none, even if the
  // track has one.
  auto name = edit ? edit->name : t.name;
  return "  adds " + words + " " + sidecar_origin(t) + (name ? " named " + Json(*name).dump() : "") + "\n";
}

// A planned track's cells: type, id, language, codec, what becomes of it, why.
std::vector<std::string> track_row(const ProbedTrack& t, const std::string& state, const std::string& detail) {
  // The order must match the width lists given to column_lines. A track without a codec shows its
  // type there, so the cell is not blank.
  return {short_type(t.track_type), std::to_string(t.id), proposed_language(t),
          t.codec.empty() ? t.track_type : t.codec, state, detail};
}

// The tests run from strongest to weakest: a refusal hides whatever the selection holds, and an
// empty selection is reported before file_action is asked.
std::string action_line(const PlannedFile& p, bool allow_header_at_end) {
  const FileSelection& s = p.selection;
  if (p.refused) return "refused: " + *p.refused;
  if (s.selected_track_ids.empty()) return "nothing: no track would be kept";
  switch (file_action(s, p.file)) {
    case FileAction::nothing: return "nothing: already as the rules want it";
    case FileAction::remux: {
      std::string reorders = reorders_tracks(s, p.file) ? "puts the tracks in a new order" : "";
      size_t added = kept_sidecars(s, p.file).size();
      // Sidecars are left out of the count: one not chosen was never in the file, so nothing is
      // dropped. Losing two tracks and gaining one sidecar reads "remux: drops 2 tracks, adds 1
      // sidecar".
      size_t dropped = std::count_if(p.file.tracks.begin(), p.file.tracks.end(),
                                     [&](const ProbedTrack& t) { return !is_sidecar(t) && !keeps_track(s, t.id); });
      std::vector<std::string> what;
      if (dropped) what.push_back("drops " + std::to_string(dropped) + (dropped == 1 ? " track" : " tracks"));
      if (added) what.push_back("adds " + std::to_string(added) + (added == 1 ? " sidecar" : " sidecars"));
      if (!reorders.empty()) what.push_back(reorders);
      // With nothing dropped, added or reordered, the container is given as the reason for the
      // remux.
      if (what.empty()) what.push_back("not a Matroska file");
      std::string text;
      for (const auto& w : what) text += (text.empty() ? "" : ", ") + w;
      return "remux: " + text;
    }
    case FileAction::edit_in_place: {
      std::vector<std::string> what;
      if (!s.track_edits.empty())
        what.push_back(std::to_string(s.track_edits.size()) + (s.track_edits.size() == 1 ? " track" : " tracks"));
      if (s.title_staged) what.push_back("title");
      if (s.date) what.push_back("date");
      std::string text;
      for (const auto& w : what) text += (text.empty() ? "" : ", ") + w;
      // Whether the new header fits in front of the media data shows only
      // once mkvpropedit has written it.
      return "in place: sets " + text + (needs_renaming(s) ? ", then renames" : "") +
             (allow_header_at_end ? "" : "; a remux if the header does not fit");
    }
    case FileAction::rename: return "rename: the episode name";
  }
  return "";
}

// Gives only the lines that apply, so the result may be empty. The caller skips it when the action
// is nothing.
std::string metadata_lines(const PlannedFile& p, FileAction action) {
  const FileSelection& s = p.selection;
  std::string out;
  // A remux always writes the segment title; an edit only a staged one.
  bool writes_title = action == FileAction::remux || (action == FileAction::edit_in_place && s.title_staged);
  // An unstaged title still gets a line in a remux if it differs from the one in the file, because
  // the remux will write it.
  if (writes_title && (s.title_staged || s.title != p.file.segment_title.value_or("")))
    out += "  title   " + text_or_none(p.file.segment_title) + " → " + text_or_none(s.title) + "\n";
  if (reorders_tracks(s, p.file)) {
    // Both lists hold the ids of kept tracks only, first in file order and then in output order,
    // such as "0,1,2 → 0,2,1". Dropped tracks would otherwise look like moves.
    std::string before, after;
    for (const auto& track : p.file.tracks)
      if (keeps_track(s, track.id)) before += (before.empty() ? "" : ",") + std::to_string(track.id);
    for (const ProbedTrack* track : kept_tracks_in_order(s, p.file))
      after += (after.empty() ? "" : ",") + std::to_string(track->id);
    out += "  order   " + before + " → " + after + "\n";
  }
  // The present date is the release date, or the recording date where there is none. An empty
  // staged date means removal.
  if (s.date && action != FileAction::nothing && action != FileAction::rename)
    out += "  date    " + text_or_none(p.file.date_released ? p.file.date_released : p.file.date_recorded) + " → " +
           (s.date->empty() ? "removed" : text_or_none(s.date)) + "\n";
  return out;
}

std::string command_lines(const PlannedFile& p, FileAction action, const ToolPaths& tools) {
  const FileSelection& s = p.selection;
  // Placeholders stand where a run would name its own files. shell_word puts them in single quotes
  // because of the "<" and the space.
  auto tags = writes_tags(s) ? std::optional<fs::path>("<tags file>") : std::nullopt;
  std::vector<std::string> words;
  // Arguments come from remux_arguments and edit_arguments, so a change to those shows here
  // without further work. Other actions have no command line to show.
  if (action == FileAction::remux) {
    words.push_back(tools.mkvmerge.string());
    auto args = remux_arguments(s, p.file, folder_of(s.input_path) / "<temporary output>", tags);
    words.insert(words.end(), args.begin(), args.end());
  } else if (action == FileAction::edit_in_place) {
    words.push_back(tools.mkvpropedit.string());
    auto args = edit_arguments(s, tags);
    words.insert(words.end(), args.begin(), args.end());
  } else {
    return "";
  }
  std::string line = "  $";
  for (const auto& w : words) line += " " + shell_word(w);
  return line + "\n";
}

}  // namespace

std::string counted(size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string shown(const FileMessage& message) {
  return terminal_safe(message.path) + ": " + terminal_safe(message.message);
}

std::string shell_word(const std::string& word) {
  // A control character in single quotes would still reach the terminal.
  if (std::string quoted = terminal_safe(word); quoted != word) return quoted;
  // An empty word is not plain: it becomes '' so that it still counts as an argument. The cast
  // matters because isalnum is undefined for negative char values, which UTF-8 bytes can be.
  bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_./:=,+-@%").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // one and reopens it: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string probe_report(const ProbedFile& file) {
  std::ostringstream out;
  out << terminal_safe(file.path) << "  " << mb_text(file.file_size_mb) << "\n";
  const std::string title = effective_title(file, std::nullopt);
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : file.tracks) {
    // One tag when the stored and proposed languages agree, otherwise both, as in "en → fr".
    std::string language = stored_language(t) == proposed_language(t)
                               ? proposed_language(t)
                               : stored_language(t) + " → " + proposed_language(t);
    std::string detail = roles_text(t);
    if (t.name) detail += (detail.empty() ? "" : "  ") + std::string("name ") + text_or_none(t.name);
    if (needs_sync(file, t, title, {})) detail += "  [needs sync]";
    if (t.sidecar) detail += (detail.empty() ? "" : "  ") + sidecar_origin(t);
    rows.push_back({short_type(t.track_type), std::to_string(t.id), language, t.codec, detail});
  }
  // Four widths for five cells, since the detail comes last and runs free. The language column
  // starts wider than in plan_report because it may hold two tags.
  out << column_lines(rows, {6, 3, 12, 20});
  MetaValue title_now = title_state(file), date_now = date_state(file);
  out << "  title   " << meta_state_name(title_now.state)
      << (title_now.value.empty() ? "" : " " + Json(title_now.value).dump()) << "\n";
  out << "  date    " << meta_state_name(date_now.state)
      << (date_now.value.empty() ? "" : " " + Json(date_now.value).dump()) << "\n";
  if (file_needs_renaming(file)) out << "  rename  → " << output_name(file) << "\n";
  for (const auto& warning : file.warnings) out << "  warning " << warning << "\n";
  return out.str();
}

std::string plan_report(const PlannedFile& p, const TrackRules& rules, const ToolPaths& tools,
                        const PlanReportOptions& options) {
  const FileSelection& s = p.selection;
  // A refused entry counts as nothing to do, whatever its selection says, so only its action line
  // and warnings appear.
  const FileAction action = p.refused ? FileAction::nothing : file_action(s, p.file);
  std::ostringstream out;
  out << terminal_safe(p.file.path) << "\n  " << terminal_safe(action_line(p, options.allow_header_at_end)) << "\n";
  for (const auto& warning : p.warnings) out << "  warning " << terminal_safe(warning) << "\n";
  if (action != FileAction::nothing) {
    const std::string original = original_language(p.file);
    std::vector<std::vector<std::string>> rows;
    // Rows follow the order of the probed tracks, not that of the output; a new order shows in the
    // "order" line instead.
    for (const auto& t : p.file.tracks) {
      if (is_sidecar(t)) {
        bool kept = keeps_track(s, t.id);
        // A duplicate of a track in the file is named ahead of any reason from the rules. The
        // reason is worked out for kept sidecars too, but used only for those left behind.
        auto reason = sidecar_duplicate(p.file, t) ? std::optional<std::string>("the file holds such a track")
                                                   : drop_reason(t, rules, original);
        // The fallback covers a selection that leaves out a sidecar the rules have nothing
        // against.
        rows.push_back({sidecar_line(t, s, kept ? std::nullopt : std::optional(reason.value_or("not chosen")))});
        continue;
      }
      if (!keeps_track(s, t.id)) {
        rows.push_back(track_row(t, "dropped", drop_reason(t, rules, original).value_or("")));
        continue;
      }
      const TrackEdit* edit = edit_of(s, t.id);
      rows.push_back(track_row(t, "kept", edit ? edit_changes(t, *edit) : ""));
    }
    // Five widths for the six cells of track_row, whose last is the detail. Sidecar lines are
    // single cells and pass through untouched.
    out << column_lines(rows, {6, 3, 7, 20, 9});
    out << metadata_lines(p, action);
    std::string name = terminal_safe(fs::path(p.file.path).filename().string());
    std::string output = terminal_safe(output_path(s).filename().string());
    auto estimate = output_size_mb(p.file, s.selected_track_ids);
    // The name appears once if it stays the same, otherwise as old → new.
    out << "  output  " << (output == name ? name : name + " → " + output) << ", "
        << (estimate ? "about " + mb_text(*estimate) : std::string("size unknown")) << " (now "
        << mb_text(p.file.file_size_mb) << ")\n";
    if (options.commands) out << command_lines(p, action, tools);
  }
  return out.str();
}

std::string clash_lines(const Plan& plan) {
  // Keyed by normalized path, so "a/./b.mkv" and "a/b.mkv" meet in one entry. The map sorts the
  // warnings by path, while the files under each keep the plan's order, which tells the reader
  // which is first. The pointers lead into `plan` and must not outlive it.
  std::map<fs::path, std::vector<const PlannedFile*>> by_output;
  // Entries that are refused or have nothing to do write no output, so they cannot clash.
  for (const auto& p : plan.files)
    if (!p.refused && file_action(p.selection, p.file) != FileAction::nothing)
      by_output[output_path(p.selection).lexically_normal()].push_back(&p);
  std::string out;
  for (const auto& [output, files] : by_output) {
    if (files.size() < 2) continue;
    out += "warning " + counted(files.size(), "file", "files") + " would be written as " + terminal_safe(output.string()) +
           "; all but the first are skipped:";
    for (const PlannedFile* p : files) out += "\n  " + terminal_safe(p->file.path);
    out += "\n";
  }
  return out;
}

std::string plan_summary(const Plan& plan) {
  // Indexed by the integer value of FileAction, so the array must grow if an action is added
  // there.
  size_t counts[4] = {0, 0, 0, 0}, refused = 0;
  for (const auto& p : plan.files) {
    if (p.refused) ++refused;
    else ++counts[static_cast<int>(file_action(p.selection, p.file))];
  }
  std::ostringstream out;
  // The leading count takes in refused entries but not failures, which the plan keeps apart. Five
  // files with one refused therefore show four spread over the actions.
  out << counted(plan.files.size(), "file", "files") << ": " << counts[int(FileAction::remux)] << " remux, "
      << counts[int(FileAction::edit_in_place)] << " in place, " << counts[int(FileAction::rename)] << " rename, "
      << counts[int(FileAction::nothing)] << " unchanged";
  if (refused) out << ", " << refused << " refused";
  if (!plan.failures.empty()) out << ", " << plan.failures.size() << " not identified";
  return out.str();
}

std::string result_line(const ProcessResult& r) {
  const bool known = r.status == "ok" || r.status == "warning" || r.status == "stopped" || r.status == "not started";
  // Any status outside the known four prints as "error".
  std::string line = padded(known ? r.status : "error", 8);
  // "not started" is longer than the eight columns and gets no padding, so it needs a space before
  // the path.
  if (line.back() != ' ') line += ' ';
  line += terminal_safe(r.input_path);
  if (r.output_path != r.input_path) line += " → " + terminal_safe(fs::path(r.output_path).filename().string());
  if (r.note) line += " (" + terminal_safe(*r.note) + ")";
  // Why a file is not done, where no error says it.
  if ((r.status == "stopped" || r.status == "not started") && r.message) line += ": " + *r.message;
  return line;
}

std::string run_summary(const ProcessRunProduct& product, uint64_t probe_failures, uint64_t refused,
                        uint64_t plan_warnings) {
  double before = 0, after = 0;
  size_t done = 0;
  for (const auto& r : product.results) {
    // Only finished files enter the sizes, so before and after speak of the same files.
    if (r.status != "ok" && r.status != "warning") continue;
    ++done;
    before += r.input_size_mb;
    // A finished file with no known output size adds 0 to the second sum.
    after += r.output_size_mb.value_or(0);
  }
  std::ostringstream out;
  // Refused and unidentified files are added to the run's own total: a run of 4 with 1 refused and
  // 1 not identified reads "of 6", with one more warning and one more error.
  out << "done " << done << " of " << product.total + refused + probe_failures << ", warnings "
      << product.warnings.size() + refused + plan_warnings << ", errors "
      << product.errors.size() + probe_failures << "; " << mb_text(before) << " before, " << mb_text(after)
      << " after";
  return out.str();
}

}  // namespace tarnwick::cli
