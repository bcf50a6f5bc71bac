/*
 * Shows recorded runs as text or JSON and takes one back. A RunRecord comes from load_run_record
 * or list_run_records; the helpers turn it into lines, from a single track's changes up to a
 * file's report, and run_report joins those for the run. undo_verb hands the record to undo_run
 * and reports what came of it. Helpers that build several lines end each with a newline, which
 * run_report needs to split them.
 */
#include "cli/runs.hpp"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>

#include "cli/progress.hpp"
#include "cli/report.hpp"
#include "core/file_names.hpp"
#include "core/text.hpp"
#include "probe/track_properties.hpp"
#include "process/undo.hpp"

namespace tarnwick::cli {

namespace {

// Exit statuses; undo_verb picks the worst that applies.
constexpr int kAllDone = 0;
constexpr int kWarnings = 1;
constexpr int kErrors = 2;

void say(const std::string& text) { std::cerr << "tarnwick-cli: " << text << '\n'; }

// "2027-01-02 15:21:03" in local time.
std::string local_time(int64_t ms) {
  // Whole seconds: the division drops the milliseconds. The text is 19 characters for a four-digit
  // year and fits the buffer with its ending zero.
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Quoted and escaped as JSON, so a track named none reads "none" with quotes and a missing name
// reads none without.
std::string quoted(const std::optional<std::string>& text) { return text ? Json(*text).dump() : "none"; }

// "2 remux, 1 edit": how many files took each action, in the record's order.
std::string action_counts(const RunRecord& run) {
  // A vector rather than a map keeps the actions in the order they first appear: edit, remux, edit
  // gives "2 edit, 1 remux".
  std::vector<std::pair<std::string, size_t>> counts;
  for (const auto& change : run.files) {
    auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == change.action; });
    if (found == counts.end()) counts.push_back({change.action, 1});
    else ++found->second;
  }
  std::string out;
  for (const auto& [action, count] : counts) out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + action;
  return out;
}

// A run that undid another reads as its verb, " of " and the other run's id. With no files the
// line ends at the count, without a colon.
std::string run_line(const RunRecord& run) {
  std::string what = run.verb + (run.undoes ? " of " + *run.undoes : "");
  std::string line = run.id + "  " + local_time(run.started_ms) + "  " + what + "  " +
                     counted(run.files.size(), "file", "files");
  if (!run.files.empty()) line += ": " + action_counts(run);
  return terminal_safe(line);
}

// Empty when nothing changed; track_changes uses that to leave the flag out.
std::string flag_change(std::string_view label, bool before, bool after) {
  if (before == after) return "";
  return std::string(label) + (after ? " no → yes" : " yes → no");
}

// A flag that was not recorded counts as off, so missing before and false after is no change.
bool flag_of(const RecordedTrack& track, std::string_view name) {
  auto found = track.flags.find(name);
  return found != track.flags.end() && found->second;
}

// "language jpn → eng, forced no → yes": what changed of one kept track.
std::string track_changes(const RecordedTrack& before, const RecordedTrack& after) {
  std::vector<std::string> changes;
  if (before.language != after.language) changes.push_back("language " + before.language + " → " + after.language);
  // Walks track_flags() rather than the flags recorded, so a flag present on one side alone is
  // still compared and the order is the same for each track.
  for (const TrackProperty* flag : track_flags()) {
    auto change = flag_change(label_for(*flag, after.type), flag_of(before, flag->name), flag_of(after, flag->name));
    if (!change.empty()) changes.push_back(change);
  }
  if (before.name != after.name) changes.push_back("name " + quoted(before.name) + " → " + quoted(after.name));
  std::string out;
  for (const auto& c : changes) out += (out.empty() ? "" : ", ") + c;
  return out;
}

std::string track_words(const RecordedTrack& t) {
  return std::to_string(t.id) + " " + (t.type == "subtitles" ? "subs" : t.type) + " " + t.language;
}

std::string order_text(const std::vector<RecordedTrack>& tracks) {
  std::string out;
  for (const auto& t : tracks) out += (out.empty() ? "" : ",") + std::to_string(t.id);
  return out;
}

// Matches tracks by id: an id missing afterwards is a dropped track, a new one an added track, and
// the rest are compared by track_changes. A kept track without changes gets no line.
std::string tracks_lines(const FileChange& change) {
  std::string out;
  // Holds pointers into change.tracks_after, which outlives this map.
  std::map<uint64_t, const RecordedTrack*> after;
  for (const auto& t : change.tracks_after) after[t.id] = &t;
  std::vector<uint64_t> kept_in_old_order;
  for (const auto& t : change.tracks_before) {
    auto found = after.find(t.id);
    if (found == after.end()) {
      out += "  track   " + track_words(t) + ": dropped\n";
      continue;
    }
    kept_in_old_order.push_back(t.id);
    if (auto changes = track_changes(t, *found->second); !changes.empty())
      out += "  track   " + track_words(t) + ": " + changes + "\n";
  }
  std::vector<uint64_t> before_ids;
  for (const auto& t : change.tracks_before) before_ids.push_back(t.id);
  for (const auto& t : change.tracks_after)
    if (std::find(before_ids.begin(), before_ids.end(), t.id) == before_ids.end())
      out += "  track   " + track_words(t) + ": added\n";
  // The order is judged on kept tracks alone, so dropping or adding one does not count as
  // reordering. From 1,2,3,4 to 1,3,4 both lists are 1,3,4 and no line is written; from 1,2,3,4 to
  // 1,4,3 they are 1,3,4 and 1,4,3, and the line shows "1,2,3,4 → 1,4,3".
  std::vector<uint64_t> after_ids;
  for (const auto& t : change.tracks_after)
    if (std::find(kept_in_old_order.begin(), kept_in_old_order.end(), t.id) != kept_in_old_order.end())
      after_ids.push_back(t.id);
  if (after_ids != kept_in_old_order) out += "  order   " + order_text(change.tracks_before) + " → " + order_text(change.tracks_after) + "\n";
  return out;
}

std::string undo_text(const FileChange& change) {
  switch (change.undo) {
    case UndoNeeds::from_trash: return "brings the original back from the Trash, this file to the Trash";
    case UndoNeeds::saved_bytes: return "writes back the bytes the edit overwrote";
    case UndoNeeds::rename_back: return "gives the old name back";
    case UndoNeeds::nothing: break;
  }
  // Reached when there is nothing to undo with: the recorded refusal is given if there is one,
  // else a general reason.
  return "not possible: " + change.undo_refusal.value_or("nothing was kept to undo it with");
}

std::string change_report(const FileChange& change) {
  std::string out = change.action + "  " + change.path_before + "\n";
  if (change.path_after != change.path_before) out += "  path    " + change.path_before + " → " + change.path_after + "\n";
  out += "  size    " + size_text(change.size_before) + " → " + size_text(change.size_after) + "\n";
  out += tracks_lines(change);
  // The place in the Trash is added when it was recorded; without it the line just says the
  // original is there.
  if (change.original == "trash")
    out += "  original in the Trash" + (change.trashed ? ": " + change.trashed->file.string() : std::string()) + "\n";
  if (change.original == "deleted") out += "  original deleted\n";
  out += "  undo    " + undo_text(change) + "\n";
  return out;
}

// `at` is the index in the paths where a run may be named. Without one, the last entry of
// list_run_records() is taken, so that list has to end with the newest run. An empty list is a
// fault, since back() needs an element.
std::variant<RunRecord, std::string> named_or_last(const VerbOptions& o, size_t at) {
  if (o.paths.size() > at) return load_run_record(o.paths[at]);
  auto runs = list_run_records();
  if (runs.empty()) return std::string("no run recorded yet");
  return runs.back();
}

Json run_summary_json(const RunRecord& run) {
  // Looking up an action no file took adds it with 0, so the three counts are present in each
  // summary. "files" counts the whole run, whatever the actions.
  std::map<std::string, size_t> counts;
  for (const auto& change : run.files) ++counts[change.action];
  return Json{{"id", run.id},
              {"started_ms", run.started_ms},
              {"verb", run.verb},
              {"undoes", run.undoes ? Json(*run.undoes) : Json(nullptr)},
              {"files", run.files.size()},
              {"remux", counts["remux"]},
              {"edit", counts["edit"]},
              {"rename", counts["rename"]},
              {"restorable", restorable_files(run)}};
}

}  // namespace

std::string run_report(const RunRecord& run) {
  std::string out = run_line(run) + "\n";
  for (const auto& change : run.files) {
    std::string lines = change_report(change);
    // Splits the report so that terminal_safe gets one line at a time and the newlines are put
    // back after it. change_report has to end in a newline: without one, find would give npos, end
    // + 1 would wrap to 0 and the loop would start over.
    for (size_t start = 0, end; start < lines.size(); start = end + 1) {
      end = lines.find('\n', start);
      out += terminal_safe(lines.substr(start, end - start)) + "\n";
    }
  }
  return out;
}

int runs_verb(const VerbOptions& o) {
  if (!o.paths.empty()) {
    auto loaded = load_run_record(o.paths[1]);
    if (auto* fault = std::get_if<std::string>(&loaded)) {
      say(terminal_safe(*fault));
      return kErrors;
    }
    const auto& run = std::get<RunRecord>(loaded);
    if (o.json) print_line(to_json(run).dump());
    else {
      std::string report = run_report(run);
      // The report ends in a newline, which is cut off because print_line is given lines without
      // one.
      print_line(report.substr(0, report.size() - 1));
    }
    return kAllDone;
  }
  auto runs = list_run_records();
  // With --json, no runs at all gives an empty array rather than the sentence used for a person.
  if (o.json) {
    Json all = Json::array();
    for (const auto& run : runs) all.push_back(run_summary_json(run));
    print_line(all.dump());
    return kAllDone;
  }
  for (const auto& run : runs) print_line(run_line(run));
  if (runs.empty()) print_line("no run recorded yet");
  return kAllDone;
}

int undo_verb(const VerbOptions& o) {
  auto loaded = named_or_last(o, 0);
  if (auto* fault = std::get_if<std::string>(&loaded)) {
    say(terminal_safe(*fault));
    return kErrors;
  }
  const auto& run = std::get<RunRecord>(loaded);
  UndoProduct product = undo_run(run);
  // One refused file makes the status 2 even if others were restored; warnings alone make it 1.
  const int status = !product.refused.empty() ? kErrors : !product.warnings.empty() ? kWarnings : kAllDone;
  if (o.json) {
    print_line(Json{{"run", run.id},
                    {"undo_run", product.run_id ? Json(*product.run_id) : Json(nullptr)},
                    {"restored", to_json(product.restored)},
                    {"warnings", to_json(product.warnings)},
                    {"refused", to_json(product.refused)},
                    {"exit_status", status}}
                   .dump());
    return status;
  }
  for (const auto& m : product.restored) print_line("restored " + shown(m));
  for (const auto& m : product.warnings) print_line("  warning " + shown(m));
  for (const auto& m : product.refused) print_line("refused  " + shown(m));
  std::string summary = "undid " + std::to_string(product.restored.size()) + " of " +
                        counted(run.files.size(), "file", "files") + " of run " + run.id;
  // An undo with a run id was recorded as a run itself, so its id can be given to undo in turn.
  if (product.run_id) summary += "; undo " + *product.run_id + " takes this back";
  print_line(terminal_safe(summary));
  return status;
}

}  // namespace tarnwick::cli
